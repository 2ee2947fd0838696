/*
 * Builds qpdf command lines, runs qpdf as a confined sidecar under a 600-second limit, and turns
 * its failures into errors a person can read. Callers either pass an ArgList to run_qpdf, or use
 * qpdf_to_output, which has qpdf write into a temporary file that is then moved to a unique output
 * name. Arguments such as a password go through qpdf_with_arg_file instead: qpdf_decrypt_args
 * builds the text one argument per line, and check_arg_file_path screens the paths placed in it.
 */
#include "engines/pdf/qpdf/qpdf_runner.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <cctype>

#include "core/temp_file.h"
#include "core/work_dir.h"
#include "engines/pdf/helper/password_errors.h"
#include "sandbox/sidecar.h"

namespace velk {
namespace fs = std::filesystem;

namespace {
constexpr std::chrono::seconds kQpdfLimit{600};

// Owner-only: the file may hold a password.
Status write_private_file(const fs::path& file, const std::string& text) {
  // O_EXCL makes the call fail if the file already exists, so the 0600 mode always applies to a
  // file made here.
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return AppError::io(errno);
  size_t done = 0;
  while (done < text.size()) {
    // A write may store fewer bytes than asked, so the loop resumes from `done` until every byte
    // is written.
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // errno is saved before close, which can overwrite it.
      const int err = errno;
      ::close(fd);
      return AppError::io(err);
    }
    done += static_cast<size_t>(n);
  }
  // A failing close is reported too, since a write error can first show up there.
  if (::close(fd) != 0) return AppError::io(errno);
  return {};
}
}  // namespace

ArgList qpdf_quiet_args() { return {"--warning-exit-0", "--no-warn"}; }

ArgList qpdf_merge_args(const std::vector<fs::path>& inputs, const fs::path& output) {
  ArgList a = qpdf_quiet_args();
  a.insert(a.end(), {"--empty", "--pages"});
  for (const auto& in : inputs) a.push_back(in.string());
  a.insert(a.end(), {"--", output.string()});
  return a;
}

int jpeg_quality(PdfCompressLevel level) {
  switch (level) {
    case PdfCompressLevel::High: return 80;
    case PdfCompressLevel::Medium: return 65;
    case PdfCompressLevel::Low: return 45;
  }
  // Reached only for a value outside the three enumerators, such as one made by a cast.
  return 80;
}

ArgList qpdf_compress_args(const fs::path& input, const fs::path& output) {
  ArgList a = qpdf_quiet_args();
  a.insert(a.end(), {"--recompress-flate", "--compression-level=9", "--object-streams=generate", input.string(),
                     output.string()});
  return a;
}

ArgList qpdf_repair_args(const fs::path& input, const fs::path& output) {
  ArgList a = qpdf_quiet_args();
  a.insert(a.end(), {input.string(), output.string()});
  return a;
}

namespace {
std::string arg_file_text(const ArgList& args) {
  std::string text;
  // Each argument ends with a line feed, so {"a", "b"} gives "a\nb\n".
  for (const auto& a : args) text += a + "\n";
  return text;
}
}  // namespace

std::string qpdf_decrypt_args(const fs::path& input, const std::string& password, const fs::path& output) {
  ArgList a = qpdf_quiet_args();
  a.insert(a.end(), {"--password=" + password, "--decrypt", input.string(), output.string()});
  return arg_file_text(a);
}

AppError map_qpdf_error(AppError e) {
  std::string text = e.text();
  // Lowercased so the phrases below match whatever case qpdf uses; the unsigned char parameter
  // keeps tolower defined for bytes above 127.
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  // qpdf was given no password, or (for Unlock) the one the person typed.
  if (text.find("invalid password") != std::string::npos) return password_protected_error();
  for (const char* damaged : {"not a pdf", "unable to find trailer", "can't find pdf header"}) {
    if (text.find(damaged) != std::string::npos) return AppError::unsupported_file("this file is not a valid PDF");
  }
  // A page list that contains itself: qpdf names the file and the object.
  if (text.find("loop detected in /pages") != std::string::npos)
    return AppError::unsupported_file("the list of pages in this PDF is damaged");
  return e;
}

AppError qpdf_refusal(const std::string& detail, const fs::path& file) {
  AppError mapped = map_qpdf_error(AppError::message(detail));
  // A detail that map_qpdf_error recognises keeps that mapping; only an unrecognised message
  // becomes the generic sentence below.
  if (!mapped.is(AppError::Kind::Message)) return mapped;
  const std::string name = path_display(file.filename());
  // A path with no file name part, such as one ending in a separator, gets the sentence without a
  // name.
  if (name.empty()) return AppError::unsupported_file("this file could not be read by qpdf");
  return AppError::unsupported_file(fmt::format("{} could not be read by qpdf", name));
}

Result<std::string> run_qpdf(const ArgList& args, const Confinement& files, std::stop_token stop) {
  VELK_TRY_ASSIGN(cmd, sidecar_command(Engine::Qpdf, args));
  cmd.confine = files;
  // What it writes is sized by the PDFs it reads.
  cmd.confine.inputs = files.reads;
  // It writes its PDFs to files; what it prints is a few lines (what
  // --show-encryption says).
  auto out = run_sidecar_with_timeout(cmd, "qpdf", kQpdfLimit, stop, kShortAnswer);
  if (out) return std::move(out).value();
  AppError e = map_qpdf_error(out.error());
  // qpdf's error lines name the file it refused by its whole path.
  if (e.is(AppError::Kind::Message))
    for (const auto& read : files.reads)
      if (e.detail().find(": " + read.string() + ": ") != std::string::npos) return qpdf_refusal(e.detail(), read);
  return e;
}

Result<fs::path> qpdf_to_output(const fs::path& dir, const OutputStem& name, const Confinement& reads,
                                const std::function<ArgList(const fs::path&)>& build, std::stop_token stop) {
  TempFile temp(dir, name);
  Confinement files = reads;
  // The confinement lets qpdf write only the temporary file, which `build` receives as its output
  // path.
  files.write(temp.path());
  VELK_TRY(run_qpdf(build(temp.path()), files, stop));
  return move_to_unique_output(std::move(temp), dir, name, "pdf");
}

Status qpdf_with_arg_file(const std::string& text, const Confinement& files, std::stop_token stop) {
  VELK_TRY_ASSIGN(work, make_work_dir());
  const fs::path file = work / "args";
  VELK_TRY(write_private_file(file, text));
  Confinement with_file = files;
  with_file.read(file);
  auto result = run_qpdf({"@" + file.string()}, with_file, stop);
  if (!result) return result.error();
  return {};
}

Status check_arg_file_path(const fs::path& p) {
  // Both carriage return and line feed are refused, since either would split one argument across
  // lines.
  if (p.native().find_first_of("\r\n") != std::string::npos)
    return AppError::unsupported_file("file names with line breaks cannot be used here");
  return {};
}

}  // namespace velk
