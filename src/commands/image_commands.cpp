// The image tools' commands: "image_data_url", the picture loader of the crop
// editor and the picture editor.

#include <algorithm>
#include <cctype>
#include <fstream>

#include "commands/command_table.h"
#include "core/file_utils.h"
#include "core/json.h"
#include "engines/pdf/page_thumbnails.h"

namespace velk {
namespace fs = std::filesystem;

namespace {

// Files larger than this are refused before any byte is read, because the whole file is held in
// memory and then grows by about a third as base64.
constexpr uintmax_t kMaxDataUrlFile = 62914560;  // 60 MiB

// Maps an extension such as "png" or "jpeg" to the media type written into the data URL. Any other
// extension gives null, which image_data_url turns into an unsupported-file error.
const char* media_type(const std::string& ext) {
  if (ext == "png") return "image/png";
  if (ext == "jpg" || ext == "jpeg") return "image/jpeg";
  if (ext == "webp") return "image/webp";
  if (ext == "gif") return "image/gif";
  if (ext == "bmp") return "image/bmp";
  return nullptr;
}

// Checks the file, its type and its size in that order, reads the file whole and answers
// "data:<type>;base64,<bytes>". A read that returns fewer bytes than the size taken just before is
// an I/O error, not a cut-off picture.
Result<velk::Json> image_data_url(const fs::path& path) {
  VELK_TRY(check_input_file(path));
  const char* type = media_type(lower_extension(path));
  if (!type) return AppError::unsupported_file("the editor opens PNG, JPG, WebP, GIF and BMP pictures");
  std::error_code ec;
  const uintmax_t size = fs::file_size(path, ec);
  if (ec) return AppError::io(ec);
  if (size > kMaxDataUrlFile) return AppError::unsupported_file("this picture is too large to edit");
  std::ifstream in(path, std::ios::binary);
  if (!in) return AppError::io(errno ? errno : EIO);
  std::string bytes(size_t(size), '\0');
  in.read(bytes.data(), std::streamsize(size));
  if (in.gcount() != std::streamsize(size)) return AppError::io(errno ? errno : EIO);
  return velk::Json(std::string("data:") + type + ";base64," + base64_encode(bytes));
}

}  // namespace

void register_image_commands(CommandTable& t) {
  // The command takes only the "path" argument and answers the data URL as a JSON string.
  t.add("image_data_url", CommandKind::Sync, [](const CommandArgs& args, AppContext&) -> Result<velk::Json> {
    VELK_TRY_ASSIGN(path, args.path("path"));
    return image_data_url(path);
  });
}

}  // namespace velk
