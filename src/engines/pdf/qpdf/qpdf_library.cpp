#include "engines/pdf/qpdf/qpdf_library.h"

#include <fmt/format.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFExc.hh>

#include <exception>
#include <memory>
#include <stdexcept>
#include <string>
#include <system_error>

#include "engines/pdf/helper/pdfium_helper_tasks.h"
#include "engines/pdf/qpdf/qpdf_input_file.h"
#include "engines/pdf/qpdf/qpdf_runner.h"
#include "sandbox/engine_limits.h"

namespace velk {
namespace fs = std::filesystem;

namespace {

// The qpdf program's own limit for a small file, and a minute more for every
// 100 MB read: copying the streams of large files is most of the work.
constexpr std::chrono::seconds kQpdfHelperBase{600};
constexpr std::chrono::seconds kQpdfHelperPerStep{60};
constexpr uintmax_t kQpdfHelperStep = 100ull << 20;

// libqpdf's words for stream data that stopped before its length.
bool data_ended_early(const std::string& text) { return text.find("unexpected EOF") != std::string::npos; }

// Thrown out of a body when a source's data ended early; names the file.
class DataEndedEarly : public std::runtime_error {
 public:
  explicit DataEndedEarly(std::string file) : std::runtime_error("data ended early"), file(std::move(file)) {}
  std::string file;
};

// The size of every file a task reads, by the declaration of its arguments.
uintmax_t bytes_read(const WorkerTask& task) {
  uintmax_t total = 0;
  auto add = [&](const fs::path& p) {
    std::error_code ec;
    const uintmax_t n = fs::file_size(p, ec);
    if (!ec) total += n;
  };
  if (const HelperTask* declared = find_helper_task(task.name)) {
    for (const auto& [key, value] : task.args) {
      const HelperPathArg* arg = declared_path(declared->paths, key);
      if (arg && arg->use == PathUse::Reads && !(arg->list && arg->key == key)) add(value);
    }
  }
  for (const auto& p : task.reads) add(p);
  return total;
}

}  // namespace

Status qpdf_guarded(const std::function<void()>& body) {
  try {
    body();
    return {};
  } catch (const DataEndedEarly& e) {
    return AppError::unsupported_file(
        fmt::format("{} ends before all of its data, so it cannot be copied whole", path_display(fs::path(e.file).filename())));
  } catch (const QPDFExc& e) {
    return qpdf_refusal(e.getMessageDetail(), e.getFilename());
  } catch (const std::exception& e) {
    return qpdf_refusal(e.what(), {});
  }
}

std::shared_ptr<QpdfInputFile> qpdf_open_quietly(QPDF& pdf, const fs::path& input, bool keep_open) {
  pdf.setSuppressWarnings(true);
  auto file = std::make_shared<QpdfInputFile>(input, keep_open);
  pdf.processInputSource(file);
  return file;
}

void qpdf_check_stream_data(QPDF& written) {
  // Warnings about copied streams are the written document's; libqpdf
  // keeps them even when it does not print them.
  for (const QPDFExc& w : written.getWarnings())
    if (data_ended_early(w.getMessageDetail())) throw DataEndedEarly(w.getFilename());
}

Status qpdf_check_unchanged(const QpdfInputFile& file) {
  if (!file.changed()) return {};
  return changed_while_read_error(file.path());
}

std::chrono::milliseconds qpdf_time_limit(uintmax_t bytes) {
  const auto steps = (bytes + kQpdfHelperStep - 1) / kQpdfHelperStep;
  return helper_time_limit(kQpdfHelperBase + kQpdfHelperPerStep * steps);
}

std::chrono::milliseconds qpdf_time_limit_from(const fs::path& given) {
  std::error_code ec;
  const uintmax_t bytes = fs::file_size(given, ec);
  return qpdf_time_limit(output_limit(ec ? 0 : bytes));
}

Result<velk::Json> run_qpdf_helper(WorkerTask task, const std::function<bool()>& cancelled) {
  WorkerCallbacks cb;
  cb.cancelled = cancelled;
  return run_qpdf_helper(std::move(task), cb);
}

Result<velk::Json> run_qpdf_helper(WorkerTask task, const WorkerCallbacks& cb) {
  // A task whose files an engine wrote sets its own, from what the person gave.
  if (!task.limit) task.limit = qpdf_time_limit(bytes_read(task));
  task.stuck = AppError::unsupported_file("qpdf could not process this file");
  VELK_TRY_ASSIGN(answers, run_pdfium_worker(task, cb));
  if (answers.empty()) return damaged_answer_error();
  return std::move(answers.front());
}

}  // namespace velk
