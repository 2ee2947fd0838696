/*
 * Serves picture files to the editor as base64 data URLs, and saves the PNG the page sends back.
 * That PNG must decode whole. It is written through a temporary file beside the original, moved to
 * a free name, copied to the clipboard and allowed for the page.
 */
#include "app/picture_editor.h"

#include <algorithm>
#include <map>

#include "app/asset_scope.h"
#include "app/clipboard.h"
#include "core/base64.h"
#include "core/file_utils.h"
#include "core/temp_file.h"
#include "engines/capture/selection.h"
#include "engines/picture/image_decode.h"
#include "engines/picture/picture_convert.h"

namespace velk {
namespace fs = std::filesystem;

namespace {
// This compares the eight-byte PNG signature; shorter input fails the size test first.
bool png_signature(const std::string& b) { return b.size() >= 8 && b.compare(0, 8, "\x89PNG\r\n\x1a\n") == 0; }
}  // namespace

Result<std::string> image_data_url(const fs::path& path) {
  VELK_TRY(check_input_file(path));
  static const std::map<std::string, std::string> types{{"png", "image/png"},   {"jpg", "image/jpeg"},
                                                        {"jpeg", "image/jpeg"}, {"webp", "image/webp"},
                                                        {"gif", "image/gif"},   {"bmp", "image/bmp"}};
  // The type is chosen from the extension only; the content is not inspected here.
  auto type = types.find(lower_extension(path));
  if (type == types.end()) return AppError::unsupported_file("the editor opens PNG, JPG, WebP, GIF and BMP pictures");
  std::error_code ec;
  const auto size = fs::file_size(path, ec);
  if (ec) return AppError::io(ec);
  // The size is checked before reading, so an oversized file is never loaded.
  if (size > kEditorMaxBytes) return AppError::unsupported_file("this picture is too large to edit");
  VELK_TRY_ASSIGN(bytes, read_whole_file(path));
  return "data:" + type->second + ";base64," + base64_encode(bytes);
}

Result<fs::path> save_annotated(AppContext& app, const fs::path& original, const std::string& png_base64) {
  VELK_TRY(check_input_file(original));
  const auto damaged = [] { return AppError::invalid_options("the edited picture is damaged"); };
  auto bytes = base64_decode_strict(png_base64);
  if (!bytes) return damaged();
  // Stored under ".png": it must be a PNG, and one that decodes whole.
  if (!png_signature(*bytes)) return damaged();
  auto pic = decode_picture(*bytes, "edited.png");
  if (!pic) return damaged();
  fs::path folder = original.parent_path();
  // A bare file name has an empty parent, so the current folder is used.
  if (folder.empty()) folder = ".";
  const OutputStem stem{file_stem_text(original), " (edited)"};
  TempFile temp(folder, stem);
  VELK_TRY(write_whole_file(temp.path(), *bytes));
  VELK_TRY_ASSIGN(published, move_to_unique_output(std::move(temp), folder, stem, "png"));
  (void)copy_image(app, to_rgba8(*pic));
  if (auto scope = app.state<AssetScope>()) scope->allow_file(published);
  return published;
}

}  // namespace velk
