// velk-options-schema DIR: writes each tool's options schema into DIR
// ("pdf.schema.json", ...), where the page's build turns them into types.
// A file whose text is already right is left alone, so the page's build
// sees no change; a new text replaces the old one whole.
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "app/option_schemas.h"
#include "core/file_utils.h"

namespace fs = std::filesystem;

namespace {

velk::Status write_if_changed(const fs::path& path, const std::string& text) {
  if (auto old = velk::read_whole_file(path); old && *old == text) return {};
  const fs::path part = path.string() + ".part";
  if (auto w = velk::write_whole_file(part, text); !w) {
    std::error_code ec;
    fs::remove(part, ec);
    return w;
  }
  std::error_code ec;
  fs::rename(part, path, ec);
  if (ec) {
    const auto err = velk::AppError::io(ec);
    fs::remove(part, ec);
    return err;
  }
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: velk-options-schema DIR\n");
    return 2;
  }
  const fs::path dir = argv[1];
  std::error_code ec;
  fs::create_directories(dir, ec);
  for (const auto& schema : velk::option_schemas()) {
    const fs::path path = dir / velk::option_schema_file(schema.tool);
    auto text = velk::option_schema_text(schema);
    velk::Status written = text ? write_if_changed(path, *text) : velk::Status(text.error());
    if (!written) {
      std::fprintf(stderr, "%s: %s\n", path.c_str(), written.error().text().c_str());
      return 1;
    }
  }
  return 0;
}
