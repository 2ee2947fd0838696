// Split: every range of the document from one reading of it. A helper opens
// the input once with libqpdf, reports its page count, takes the list of
// ranges and of the hidden part files to write them to on its standard
// input, and writes the ranges in order; the program publishes each part
// as soon as the helper reports it written. A cancel kills the helper.
#include <qpdf/QPDF.hh>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <fmt/format.h>
#include <string>
#include <vector>

#include "core/published_outputs.h"
#include "core/temp_file.h"
#include "core/work_dir.h"
#include "engines/pdf/options/page_ranges.h"
#include "engines/pdf/pdf_operations.h"
#include "engines/pdf/qpdf/pdf_page_map.h"
#include "engines/pdf/helper/pdfium_helper_tasks.h"
#include "engines/pdf/qpdf/qpdf_input_file.h"
#include "engines/pdf/qpdf/qpdf_library.h"

namespace velk {

namespace {

// One entry of the list the helper reads: the range and its part file.
struct SplitPart {
  PageRange range;
  std::string path;
};

// "<first> <last> <path>" and a NUL for each part: a path holds no NUL.
std::string split_list_text(const std::vector<PageRange>& ranges, const std::vector<TempFile>& parts) {
  std::string text;
  for (size_t i = 0; i < ranges.size(); ++i) {
    text += fmt::format("{} {} ", ranges[i].first, ranges[i].last);
    text += parts[i].path().native();
    text.push_back('\0');
  }
  return text;
}

// The list as the helper reads it; every range within the `pages` pages.
Result<std::vector<SplitPart>> parse_split_list(std::string_view text, size_t pages) {
  const auto damaged = AppError::message("the list of page ranges is damaged");
  auto number = [](std::string_view& s, uint32_t& v) {
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || end == s.data() + s.size() || *end != ' ') return false;
    s.remove_prefix(size_t(end - s.data()) + 1);
    return true;
  };
  std::vector<SplitPart> parts;
  while (!text.empty()) {
    const size_t end = text.find('\0');
    if (end == std::string_view::npos) return damaged;
    std::string_view entry = text.substr(0, end);
    text.remove_prefix(end + 1);
    SplitPart part;
    if (!number(entry, part.range.first) || !number(entry, part.range.last) || entry.empty()) return damaged;
    if (part.range.first == 0 || part.range.first > part.range.last || part.range.last > pages) return damaged;
    part.path = std::string(entry);
    parts.push_back(std::move(part));
  }
  return parts;
}

Result<std::string> read_all(int fd) {
  std::string text;
  char buf[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return AppError::io(errno);
    if (n == 0) return text;
    text.append(buf, size_t(n));
  }
}

}  // namespace

Status qpdf_split_body(const HelperArgs& args, FrameWriter& out) {
  VELK_TRY_ASSIGN(input, args.path("input"));
  QPDF pdf;
  size_t count = 0;
  std::shared_ptr<QpdfInputFile> file;
  VELK_TRY(qpdf_guarded([&] {
    file = qpdf_open_quietly(pdf, input);
    count = pdf.getAllPages().size();
  }));
  out.page_count(int(count));
  VELK_TRY_ASSIGN(text, read_all(STDIN_FILENO));
  VELK_TRY_ASSIGN(parts, parse_split_list(text, count));
  auto written = qpdf_guarded([&] {
    PageSource source(pdf, true);
    const std::vector<PageSource*> sources{&source};
    for (size_t i = 0; i < parts.size(); ++i) {
      std::vector<PageCopy> copies;
      for (uint32_t p = parts[i].range.first; p <= parts[i].range.last; ++p) copies.emplace_back(0, p - 1);
      write_pages(sources, copies, parts[i].path);
      out.item(uint32_t(i), {});
    }
  });
  // A file changed under the reading explains what libqpdf found of it.
  VELK_TRY(qpdf_check_unchanged(*file));
  return written;
}

Result<JobOutputs> run_split(const PdfRun& run, const pdfop::Split& op) {
  std::vector<PageRange> ranges;
  std::vector<OutputStem> names;
  std::vector<TempFile> parts;
  PublishedOutputs outputs(run.cancelled());  // taken back when a later part fails
  // The helper may write only here; each part is renamed out of it when done.
  VELK_TRY_ASSIGN(work, make_work_dir_in(run.output_dir));
  WorkerCallbacks cb;
  cb.cancelled = run.cancelled();
  cb.on_count = [&](int count) -> Status {
    // A document without pages would otherwise "succeed" with no output at all.
    if (count <= 0) return AppError::unsupported_file("this PDF has no pages");
    VELK_TRY_ASSIGN(r, parse_page_ranges(op.mode, uint32_t(count)));
    ranges = std::move(r);
    return {};
  };
  cb.input = [&](int) -> Result<std::string> {
    names.reserve(ranges.size());
    parts.reserve(ranges.size());
    for (const auto& r : ranges) {
      names.emplace_back(run.stem, fmt::format(" (pages {})", range_label(r)));
      parts.push_back(temp_output_path(work.path(), names.back()));
    }
    return split_list_text(ranges, parts);
  };
  cb.on_item = [&](const WorkerItem& item) -> Status {
    // Parts come written in range order, each once.
    if (item.index != outputs.size() || item.index >= parts.size()) return damaged_answer_error();
    VELK_TRY(run.check_cancel());
    VELK_TRY(outputs.publish(std::move(parts[item.index]), run.output_dir, names[item.index], "pdf"));
    if (run.progress) run.progress(double(outputs.size()) / double(ranges.size()));
    return {};
  };
  WorkerTask task{"qpdf_split", {{"input", run.first().string()}}};
  task.writes.push_back(work.path());
  VELK_TRY(run_qpdf_helper(std::move(task), cb));
  if (outputs.size() != ranges.size() || ranges.empty()) return damaged_answer_error();
  return std::move(outputs).keep();
}

}  // namespace velk
