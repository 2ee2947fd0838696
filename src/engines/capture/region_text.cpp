/*
 * Reads the text of a captured picture region with Tesseract. A short picture is enlarged first,
 * then written as a PNG into a fresh work folder and read by a confined sidecar whose answer is
 * capped by the pixel count. English is the default language.
 */
#include "engines/capture/region_text.h"

#include <fmt/format.h>

#include "core/file_utils.h"
#include "core/text_rules.h"
#include "core/work_dir.h"
#include "engines/picture/image_encode.h"
#include "engines/picture/image_resample.h"
#include "sandbox/engine_limits.h"
#include "sandbox/sidecar.h"
#include "sandbox/tessdata.h"

namespace velk {
namespace fs = std::filesystem;

// Under 401 rows is tripled, up to 1200 doubled, taller kept: a 300-row region is read at 900
// rows.
uint32_t ocr_enlargement(uint32_t height) { return height < 401 ? 3 : height <= 1200 ? 2 : 1; }

std::vector<std::string> ocr_region(const fs::path& image, const std::vector<std::string>& languages,
                                    const fs::path& tessdata) {
  return {"--tessdata-dir", tessdata.string(), image.string(), "stdout", "-l", tesseract_languages(languages),
          "--dpi", "300"};
}


Result<std::string> read_region_text(const Picture& rgba, std::vector<std::string> languages) {
  if (languages.empty()) languages = {"eng"};
  VELK_TRY_ASSIGN(tessdata, tessdata_dir(languages));
  VELK_TRY_ASSIGN(work, make_work_dir());
  const uint32_t k = ocr_enlargement(rgba.height);
  // Resampling happens only when k is above 1; an encoding failure is reported as a failed screen
  // capture.
  auto png = k == 1 ? encode_png(rgba) : encode_png(resize_catmull_rom(rgba, rgba.width * k, rgba.height * k));
  if (!png) return AppError::message(fmt::format("screen capture failed: {}", png.error().text()));
  const fs::path region = work / "region.png";
  if (auto w = write_whole_file(region, *png); !w) return w.error();
  VELK_TRY_ASSIGN(cmd, sidecar_command(Engine::Tesseract, ocr_region(region, languages, tessdata)));
  // Its temporary files go with the work folder.
  cmd.confine.read(region).read(tessdata).write(work.path());
  cmd.env.emplace_back("TMPDIR", work.path().string());
  // Its text: no more than a byte for each pixel it read (a letter takes
  // many), whatever the picture.
  const size_t pixels = size_t(rgba.width) * k * rgba.height * k;
  // Tesseract gets 600 seconds; a 200 x 100 region enlarged three times allows kShortAnswer plus
  // 180000 bytes.
  VELK_TRY_ASSIGN(out, run_sidecar_with_timeout(cmd, "Tesseract", std::chrono::seconds(600), {},
                                                kShortAnswer + pixels));
  return std::string(trim_ascii_space(lossy_utf8(out)));
}

}  // namespace velk
