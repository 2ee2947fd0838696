// Split: every range of the document from one reading of it. A helper opens
// the input once with libqpdf, reports its page count, takes the list of
// ranges and of the hidden part files to write them to on its standard
// input, and writes the ranges in order; the program publishes each part
// as soon as the helper reports it written. A cancel kills the helper.
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFAcroFormDocumentHelper.hh>
#include <qpdf/QPDFObjGen.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageLabelDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <deque>
#include <exception>
#include <fmt/format.h>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/temp_file.h"
#include "core/work_dir.h"
#include "engines/pdf/page_ranges.h"
#include "engines/pdf/pdf_operations.h"
#include "engines/pdf/pdf_outline.h"
#include "engines/pdf/pdfium_helper_tasks.h"
#include "engines/pdf/qpdf_library.h"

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

// Whether pages share resource dictionaries (inherited from the page tree,
// the same dictionary on several pages or form XObjects): then each page's
// dictionary names what other pages draw, and without pruning it every part
// would carry the resources of the whole document.
bool pages_share_resources(QPDF& pdf) {
  std::set<QPDFObjGen> seen_nodes, seen_resources;
  // The tree's inner nodes, which getAllPages leaves out.
  std::deque<QPDFObjectHandle> tree{pdf.getRoot().getKey("/Pages")};
  while (!tree.empty()) {
    QPDFObjectHandle node = tree.front();
    tree.pop_front();
    if (!node.isDictionary() || (node.isIndirect() && !seen_nodes.insert(node.getObjGen()).second)) continue;
    QPDFObjectHandle kids = node.getKey("/Kids");
    if (!kids.isArray()) continue;
    if (node.hasKey("/Resources")) return true;
    for (int i = 0, n = kids.getArrayNItems(); i < n; ++i) tree.push_back(kids.getArrayItem(i));
  }
  seen_nodes.clear();
  // The pages and the form XObjects they draw.
  std::deque<QPDFObjectHandle> todo(pdf.getAllPages().begin(), pdf.getAllPages().end());
  while (!todo.empty()) {
    QPDFObjectHandle node = todo.front();
    todo.pop_front();
    if (node.isIndirect() && !seen_nodes.insert(node.getObjGen()).second) continue;
    QPDFObjectHandle dict = node.isStream() ? node.getDict() : node;
    if (!dict.isDictionary()) continue;
    QPDFObjectHandle resources = dict.getKey("/Resources");
    if (resources.isIndirect() && !seen_resources.insert(resources.getObjGen()).second) return true;
    if (!resources.isDictionary()) continue;
    QPDFObjectHandle xobjects = resources.getKey("/XObject");
    if (xobjects.isIndirect() && !seen_resources.insert(xobjects.getObjGen()).second) return true;
    if (!xobjects.isDictionary()) continue;
    for (const auto& key : xobjects.getKeys()) {
      QPDFObjectHandle x = xobjects.getKey(key);
      if (x.isFormXObject()) todo.push_back(x);
    }
  }
  return false;
}

// Pages `range` of the input as a document of their own, written to `path`: the
// form fields of its pages come along, the page labels keep their numbers,
// and the bookmarks that lead to its pages lead there in the part.
void write_part(const std::vector<QPDFObjectHandle>& pages, const PDFVersion& version,
                QPDFAcroFormDocumentHelper& form, QPDFPageLabelDocumentHelper& labels,
                const std::vector<OutlineItem>& outline, const SplitPart& part) {
  QPDF out;
  out.emptyPDF();
  out.setSuppressWarnings(true);
  std::optional<QPDFAcroFormDocumentHelper> out_form;
  if (form.hasAcroForm()) out_form.emplace(out);
  for (uint32_t p = part.range.first; p <= part.range.last; ++p) {
    const QPDFObjectHandle& page = pages[p - 1];
    out.addPage(page, false);
    if (out_form) out_form->fixCopiedAnnotations(out.getAllPages().back(), page, form);
  }
  if (labels.hasPageLabels()) {
    std::vector<QPDFObjectHandle> nums;
    labels.getLabelsForPageRange(part.range.first - 1, part.range.last - 1, 0, nums);
    QPDFObjectHandle dict = QPDFObjectHandle::newDictionary();
    dict.replaceKey("/Nums", QPDFObjectHandle::newArray(nums));
    out.getRoot().replaceKey("/PageLabels", dict);
  }
  if (!outline.empty()) {
    const std::vector<QPDFObjectHandle>& own = out.getAllPages();
    write_outline(out, map_outline(outline, [&](size_t p, QPDFObjectHandle dest) {
                    if (p + 1 < part.range.first || p + 1 > part.range.last) return QPDFObjectHandle::newNull();
                    return outline_dest_on_page(dest, own[p + 1 - part.range.first]);
                  }));
  }
  QPDFWriter writer(out, part.path.c_str());
  writer.setMinimumPDFVersion(version);
  writer.write();
}

}  // namespace

Status qpdf_split_body(const HelperArgs& args, FrameWriter& out) {
  VELK_TRY_ASSIGN(input, args.path("input"));
  QPDF pdf;
  std::vector<QPDFObjectHandle> pages;
  VELK_TRY(qpdf_guarded([&] {
    qpdf_open_quietly(pdf, input);
    pages = pdf.getAllPages();
  }));
  out.page_count(int(pages.size()));
  VELK_TRY_ASSIGN(text, read_all(STDIN_FILENO));
  VELK_TRY_ASSIGN(parts, parse_split_list(text, pages.size()));
  return qpdf_guarded([&] {
    if (pages_share_resources(pdf)) QPDFPageDocumentHelper(pdf).removeUnreferencedResources();
    QPDFAcroFormDocumentHelper form(pdf);
    QPDFPageLabelDocumentHelper labels(pdf);
    // At least the input's version: its pages may use what that version
    // brought. Read once: libqpdf parses the header text on every call.
    const PDFVersion version = pdf.getVersionAsPDFVersion();
    // A damaged outline costs the parts their bookmarks, not the split.
    std::vector<OutlineItem> outline;
    try {
      outline = read_outline(pdf);
    } catch (const std::exception&) {
    }
    for (size_t i = 0; i < parts.size(); ++i) {
      write_part(pages, version, form, labels, outline, parts[i]);
      out.item(uint32_t(i), {});
    }
  });
}

Result<JobOutputs> run_split(const PdfRun& run, const pdfop::Split& op) {
  std::vector<PageRange> ranges;
  std::vector<OutputStem> names;
  std::vector<TempFile> parts;
  JobOutputs outputs;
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
    VELK_TRY_ASSIGN(out, move_to_unique_output(std::move(parts[item.index]), run.output_dir, names[item.index], "pdf"));
    outputs.push_back(std::move(out));
    if (run.progress) run.progress(double(outputs.size()) / double(ranges.size()));
    return {};
  };
  WorkerTask task{"qpdf_split", {{"input", run.first().string()}}};
  task.writes.push_back(work.path());
  VELK_TRY(run_qpdf_helper(std::move(task), cb));
  if (outputs.size() != ranges.size() || ranges.empty()) return damaged_answer_error();
  return outputs;
}

}  // namespace velk
