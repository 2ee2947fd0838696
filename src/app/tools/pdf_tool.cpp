// The PDF tool: one operation per submission, merge-like ones over all inputs.
#include <variant>

#include "app/tool_engines.h"
#include "engines/pdf/pdf_driver.h"
#include "engines/pdf/options/pdf_options.h"

namespace velk {
namespace {

// The job list never shows the password of a protect or unlock job.
velk::Json shown_pdf_options(const PdfOptions& pdf, const velk::Json& options) {
  if (!std::holds_alternative<pdfop::Protect>(pdf) && !std::holds_alternative<pdfop::Unlock>(pdf)) return options;
  velk::Json masked = options;
  if (auto pw = masked.find("password"); pw != masked.end()) *pw = "********";
  return masked;
}

Result<ToolPlan> plan_pdf(const velk::Json& options) {
  VELK_TRY_ASSIGN(pdf, parse_pdf_options(options));
  ToolPlan plan;
  plan.one_job_for_all = pdf_takes_all_inputs(pdf);
  const auto op = pdf_operation(pdf);
  if (op == PdfOperation::Summarize || op == PdfOperation::Translate) plan.models.push_back(ModelId::Assistant);
  plan.shown_options = shown_pdf_options(pdf, options);
  if (!plan.one_job_for_all && pdf_job_shares_libreoffice(pdf)) {
    // PDFs to Word, ODT or RTF share LibreOffice's starts.
    auto shared = std::make_shared<const PdfOptions>(pdf);
    plan.batching = JobBatching{[](const std::vector<std::filesystem::path>& inputs) { return inputs.size() == 1; },
                                [shared](std::span<BatchMember> members) { run_pdf_batch(*shared, members); }};
  }
  plan.runner = bind_options(std::move(pdf), &run_pdf_job);
  return plan;
}

}  // namespace

extern const ToolEngine kPdfTool{"pdf", &plan_pdf, &pdf_options_schema};

}  // namespace velk
