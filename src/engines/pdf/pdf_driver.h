#pragma once
// The body of every "pdf" job: runs the chosen operation's steps, publishes
// each output from a hidden temporary file and answers the published paths.
#include <filesystem>
#include <functional>
#include <span>
#include <stop_token>
#include <string>
#include <vector>

#include "core/temp_file.h"
#include "engines/pdf/options/pdf_options.h"
#include "jobs/job_batch.h"
#include "jobs/job_context.h"
#include "jobs/progress_relay.h"

namespace velk {

// What every operation's steps share.
struct PdfRun {
  std::vector<std::filesystem::path> inputs;
  std::filesystem::path output_dir;
  std::string stem;  // of the first input; names the outputs
  ProgressFn progress;
  std::stop_token stop;
  // Tells the done job's notes (JobContext::add_note).
  std::function<void(std::string)> note;

  const std::filesystem::path& first() const { return inputs.front(); }
  void tell(std::string sentence) const {
    if (note) note(std::move(sentence));
  }
  Status check_cancel() const {
    if (stop.stop_requested()) return AppError::cancelled();
    return {};
  }
  // The stop request as a helper task asks for it.
  std::function<bool()> cancelled() const {
    return [stop = stop] { return stop.stop_requested(); };
  }
};

// A PDF job: runs the operation on the job's inputs.
Result<JobOutputs> run_pdf_job(const PdfOptions& options, JobContext& ctx);

// Whether the PDF job of these options ends in a LibreOffice conversion it
// can share with the others of its submission (a PDF to Word, ODT or RTF).
bool pdf_job_shares_libreoffice(const PdfOptions& options);

// Such jobs done together, each finished as soon as its own file is.
void run_pdf_batch(const PdfOptions& options, std::span<BatchMember> members);

// `note` hears the notes of a run that succeeds (JobContext::add_note).
Result<JobOutputs> run_pdf_operation(const std::vector<std::filesystem::path>& inputs,
                                     const std::filesystem::path& output_dir, const PdfOptions& options,
                                     ProgressFn progress, std::stop_token stop,
                                     std::function<void(std::string)> note = {});

// A hidden temporary output for `name` in `dir`; creates no file.
inline TempFile temp_output_path(const std::filesystem::path& dir, const OutputStem& name) {
  return TempFile(dir, name);
}

}  // namespace velk
