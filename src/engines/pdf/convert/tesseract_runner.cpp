#include "engines/pdf/convert/tesseract_runner.h"

#include <chrono>

#include "core/engine_output.h"
#include "sandbox/limit_failure.h"
#include "sandbox/sidecar.h"
#include "sandbox/tessdata.h"

namespace velk {
namespace fs = std::filesystem;

std::vector<std::string> tesseract_args(const TesseractPage& page, const std::vector<OcrLanguage>& languages,
                                        const fs::path& tessdata, bool also_text) {
  // The page's orientation is found first (a page upside down or on its side
  // is read the right way up); the hOCR page gives each letter's box.
  std::vector<std::string> args = {"--tessdata-dir", tessdata.string(), page.picture.string(), page.base.string(),
                                   "-l", tesseract_languages(ocr_language_codes(languages)), "--dpi", std::to_string(page.dpi),
                                   "--psm", "1", "-c", "hocr_char_boxes=1", "pdf", "hocr"};
  if (also_text) args.emplace_back("txt");
  return args;
}

bool tesseract_picture_signature(std::string_view head) {
  using namespace std::string_view_literals;
  if (head.starts_with("\xFF\xD8\xFF"sv) || head.starts_with("\x89PNG\r\n\x1A\n"sv)) return true;
  if (head.starts_with("II*\0"sv) || head.starts_with("MM\0*"sv)) return true;
  if (head.starts_with("BM"sv) || head.starts_with("GIF87a"sv) || head.starts_with("GIF89a"sv)) return true;
  if (head.size() >= 12 && head.starts_with("RIFF"sv) && head.substr(8, 4) == "WEBP"sv) return true;
  // PNM: "P1" to "P7" followed by white space.
  if (head.size() >= 3 && head[0] == 'P' && head[1] >= '1' && head[1] <= '7' &&
      (head[2] == ' ' || head[2] == '\t' || head[2] == '\n' || head[2] == '\r'))
    return true;
  // JPEG 2000: the JP2 signature box, or a bare codestream.
  return head.starts_with("\0\0\0\x0CjP  \r\n\x87\n"sv) || head.starts_with("\xFF\x4F\xFF\x51"sv);
}

bool tesseract_embeds_directly(std::string_view head) {
  using namespace std::string_view_literals;
  return head.starts_with("\xFF\xD8\xFF"sv) || head.starts_with("\x89PNG\r\n\x1A\n"sv) ||
         head.starts_with("GIF87a"sv) || head.starts_with("GIF89a"sv);
}

Status run_tesseract(const TesseractPage& page, const std::vector<OcrLanguage>& languages, const fs::path& tessdata,
                     bool also_text, std::stop_token stop, const SharedEngineMemory* shared, bool* crowded_out) {
  VELK_TRY_ASSIGN(cmd, sidecar_command(Engine::Tesseract, tesseract_args(page, languages, tessdata, also_text)));
  // Pages are recognised side by side, one process a core: Tesseract's own
  // threads would only compete with the other pages.
  cmd.env.emplace_back("OMP_THREAD_LIMIT", "1");
  cmd.confine.read(page.picture).read(tessdata).write(page.base.parent_path());
  cmd.shared_memory = shared;
  // Its temporary files go with the page's folder.
  cmd.env.emplace_back("TMPDIR", page.base.parent_path().string());
  constexpr std::chrono::seconds kLimit(600);
  RunLimits limits;
  limits.timeout = kLimit;
  limits.stop = stop;
  // Its page goes to files; what it prints is a few lines of why it failed.
  limits.max_out_bytes = kShortAnswer;
  VELK_TRY_ASSIGN(run, run_process(cmd, limits));
  auto& [end, out] = run;
  if (end == RunEnd::Cancelled) return AppError::cancelled();
  if (end == RunEnd::TimedOut) return AppError::message("Tesseract took longer than 10 minutes and was stopped");
  if (end == RunEnd::Stalled) return stall_error("Tesseract");
  fs::path pdf = page.base;
  pdf += ".pdf";
  if (out.exit_code == 0) {
    // Its page, a plain file of its own, is what the next steps read.
    VELK_TRY_ASSIGN(made, EngineOutput::open(pdf));
    if (made) return {};
  }
  if (crowded_out) *crowded_out = out.over_shared_memory;
  if (auto beyond = limit_failure(cmd.limits(), out)) return *beyond;
  // Exit code 0 without the PDF is a failure too (Tesseract says why only in its output).
  std::vector<std::string> lines = output_lines(out.err);
  for (auto& l : output_lines(out.out)) lines.push_back(std::move(l));
  return AppError::message(sidecar_failure_message("Tesseract", lines));
}

}  // namespace velk
