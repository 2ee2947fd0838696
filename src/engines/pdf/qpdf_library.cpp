/*
 * Gives the libqpdf steps in the helper their shared handling: a body's std::exception becomes a
 * mapped error with a "qpdf failed: " prefix, documents are read through a QpdfInputFile with
 * warnings suppressed, and helper tasks get the qpdf time limit and an unsupported-file error for
 * a stuck helper.
 */
#include "engines/pdf/qpdf_library.h"

#include <qpdf/QPDF.hh>

#include <exception>
#include <memory>
#include <string>

#include "engines/pdf/qpdf_input_file.h"
#include "engines/pdf/qpdf_runner.h"

namespace velk {

namespace {
// The qpdf program's own limit: the same work takes no longer in a helper.
constexpr std::chrono::seconds kQpdfHelperLimit{600};
}  // namespace

Status qpdf_guarded(const std::function<void()>& body) {
  try {
    body();
    return {};
  } catch (const std::exception& e) {
    return map_qpdf_error(AppError::message(std::string("qpdf failed: ") + e.what()));
  }
}

void qpdf_open_quietly(QPDF& pdf, const std::filesystem::path& input, bool keep_open) {
  pdf.setSuppressWarnings(true);
  pdf.processInputSource(std::make_shared<QpdfInputFile>(input, keep_open));
}

Result<velk::Json> run_qpdf_helper(WorkerTask task, const std::function<bool()>& cancelled) {
  WorkerCallbacks cb;
  cb.cancelled = cancelled;
  // Only cancellation is passed; the other callbacks stay unset.
  return run_qpdf_helper(std::move(task), cb);
}

Result<velk::Json> run_qpdf_helper(WorkerTask task, const WorkerCallbacks& cb) {
  task.limit = helper_time_limit(kQpdfHelperLimit);
  task.stuck = AppError::unsupported_file("qpdf could not process this file");
  VELK_TRY_ASSIGN(answers, run_pdfium_worker(task, cb));
  // A helper that ends without any answer counts as damaged; past the first, answers are dropped.
  if (answers.empty()) return damaged_answer_error();
  return std::move(answers.front());
}

}  // namespace velk
