// velk-pdf-toolkit: the desktop program.
#include "shell/run.h"

int main(int argc, char** argv) { velk::shell::run(argc, argv); }
