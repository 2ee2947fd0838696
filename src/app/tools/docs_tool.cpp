// The documents tool: one conversion per input; a PDF input takes the PDF
// engine's conversions.
#include "app/tool_engines.h"
#include "engines/docs/doc_options.h"
#include "engines/docs/docs_job.h"
#include "engines/pdf/pdf_conversions.h"
#include "engines/pdf/pdf_to_office.h"

namespace velk {
namespace {

// Passes the format and `extracted` on to the PDF engine, with the input, folder, stem, progress
// and stop token wrapped in one PdfRun.
Result<JobOutputs> pdf_tables(const std::filesystem::path& pdf, const std::filesystem::path& output_dir,
                              const std::string& stem, DocFormat format, const ProgressFn& progress,
                              double extracted, std::stop_token stop) {
  return pdf_tables_to_file(PdfRun{{pdf}, output_dir, stem, progress, std::move(stop)}, format, extracted);
}

// The PDF engine's conversions, handed to the docs job for PDF inputs; the single runner and the
// batch both use this one table.
constexpr DocPdfSteps kPdfSteps{&pdf_to_office, &pdf_to_office_all, &pdf_tables};

Result<JobOutputs> run_docs(const DocOptions& options, JobContext& ctx) {
  return run_docs_job(options, kPdfSteps, ctx);
}

Result<ToolPlan> plan_docs(const velk::Json& options) {
  VELK_TRY_ASSIGN(docs, parse_doc_options(options));
  ToolPlan plan;
  plan.shown_options = options;
  // This copy is made before `docs` is moved into the runner, so the batching lambdas hold their
  // own options.
  auto shared = std::make_shared<const DocOptions>(docs);
  plan.runner = bind_options(std::move(docs), &run_docs);
  // Office documents share LibreOffice's starts.
  plan.batching = JobBatching{
      [shared](const std::vector<std::filesystem::path>& inputs) {
        // Only a job of one input, and one that docs_job_shares_libreoffice accepts, joins a
        // batch.
        return inputs.size() == 1 && docs_job_shares_libreoffice(*shared, inputs.front());
      },
      [shared](std::span<BatchMember> members) { run_docs_batch(*shared, kPdfSteps, members); }};
  return plan;
}

}  // namespace

extern const ToolEngine kDocsTool{"docs", &plan_docs, &doc_options_schema};

}  // namespace velk
