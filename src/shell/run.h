#pragma once
// The program's start: single instance, configuration, window event loop.
namespace velk::shell {

// Never returns: the process ends with the event loop's status, 0 for a
// second launch, 101 when start-up fails.
[[noreturn]] void run(int argc, char** argv);

}  // namespace velk::shell
