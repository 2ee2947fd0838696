// "fromImages": the image engine makes one PDF of all the pictures.
#include <nlohmann/json.hpp>

#include "engines/image/image_job.h"
#include "engines/image/image_options.h"
#include "engines/pdf/pdf_operations.h"

namespace velk {

Result<JobOutputs> run_from_images(const PdfRun& run) {
  velk::Json raw = velk::Json::object();
  raw["format"] = "pdf";
  raw["pdfMode"] = "combined";
  raw["quality"] = 90;
  VELK_TRY_ASSIGN(options, parse_image_options(raw));
  return relay_progress<JobOutputs>(
      [inputs = run.inputs, dir = run.output_dir, options, stop = run.stop](const ProgressFn& sender) {
        return run_image_job(
            inputs, dir, options, [&sender](float f) { sender(f); }, [stop] { return stop.stop_requested(); });
      },
      run.progress, 1.0, run.stop);
}

}  // namespace velk
