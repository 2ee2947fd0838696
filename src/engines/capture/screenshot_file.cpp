/*
 * Picks the screenshot folder and saves a picture there as a PNG named after the local time.
 * save_screenshot creates the folder, encodes, writes the bytes to a temporary file in that folder
 * and only then moves it to a free final name, so the final name is taken only once the whole PNG
 * is written.
 */
#include "engines/capture/screenshot_file.h"

#include <fmt/format.h>

#include <ctime>

#include "core/app_dirs.h"
#include "core/file_utils.h"
#include "core/temp_file.h"
#include "engines/picture/image_encode.h"

namespace velk {
namespace fs = std::filesystem;

// Each fallback applies only when the lookup before it returned an empty path.
fs::path screenshot_dir(const std::optional<fs::path>& configured) {
  if (configured) return *configured;
  fs::path base = user_special_dir("XDG_PICTURES_DIR", "Pictures");
  if (base.empty()) base = home_dir();
  if (base.empty()) base = ".";
  return base / "Velk Screenshots";
}

Result<fs::path> save_screenshot(const Picture& pic, const fs::path& dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return AppError::io(ec);
  auto png = encode_png(pic);
  if (!png) return AppError::message(fmt::format("screen capture failed: {}", png.error().text()));
  // "%Y-%m-%d %H-%M-%S" yields 19 characters plus the terminator, well inside 32; hyphens stand in
  // the time part instead of colons.
  char stamp[32];
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  // localtime_r fills the caller's struct rather than the shared static buffer std::localtime
  // returns, so concurrent saves do not overwrite each other's time.
  localtime_r(&now, &local);
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H-%M-%S", &local);
  const std::string name = std::string("Screenshot ") + stamp;
  TempFile temp(dir, name);
  VELK_TRY(write_whole_file(temp.path(), *png));
  return move_to_unique_output(std::move(temp), dir, name, "png");
}

}  // namespace velk
