// Decodes each file of a list as the text routes do and writes what it
// reads, as UTF-8, beside the others in an output folder: what
// bench/text_encodings.py compares with what the files say. Built by that
// script from the sources of any revision, so older decoders can be read
// on the same files.
//
//   text_decode LIST OUT_DIR   (LIST: one "NAME<TAB>plain|markup" a line)
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>

#include "text/text_file.h"

namespace velk {
// The decoder reads the bytes it is given; files come from here.
Result<std::string> read_whole_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}
}  // namespace velk

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: text_decode LIST OUT_DIR\n";
    return 2;
  }
  const std::filesystem::path list = argv[1], out = argv[2];
  const std::filesystem::path dir = list.parent_path();
  std::ifstream names(list);
  for (std::string line; std::getline(names, line);) {
    const size_t tab = line.find('\t');
    const std::string name = line.substr(0, tab);
    const bool markup = tab != std::string::npos && line.substr(tab + 1) == "markup";
    std::ifstream in(dir / name, std::ios::binary);
    std::string bytes(std::istreambuf_iterator<char>(in), {});
#ifdef VELK_TEXT_KIND
    const std::string text =
        velk::decode_text(std::move(bytes), markup ? velk::TextKind::Markup : velk::TextKind::Plain).text;
#else
    (void)markup;
    const std::string text = velk::decode_text_bytes(std::move(bytes));
#endif
    std::ofstream(out / name, std::ios::binary) << text;
  }
  return 0;
}
