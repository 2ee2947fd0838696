#include "engines/pdf/pdf_to_office.h"

#include "core/file_utils.h"
#include "core/work_dir.h"
#include "engines/office/libreoffice.h"
#include "engines/office/odt_pages.h"
#include "engines/pdf/page/page_text.h"
#include "engines/pdf/pdf_driver.h"
#include "engines/pdf/qpdf/qpdf_runner.h"

namespace velk {
namespace fs = std::filesystem;

namespace {

// One line with CR LF and lone CR made LF.
std::string normalise_line_ends(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      out += '\n';
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

// A PDF without text is refused: as a scan when its pages are pictures.
Status refuse_without_text(const TextCheck& check) {
  if (check.has_text) return {};
  if (check.pictures) return scanned_pdf_error();
  return AppError::unsupported_file(
      "this PDF has no text to convert: its pages hold no characters (text drawn as shapes, or typed only into "
      "form fields, is not read).");
}

Status scan_check(const fs::path& pdf, std::stop_token stop) {
  auto check = relay_progress<TextCheck>([pdf](const ProgressFn&) { return pdf_has_text_task(pdf); }, {}, 1.0, stop);
  if (!check) return check.error();
  return refuse_without_text(*check);
}

// The scan check, with every page's size for a target whose pages are laid
// out again; a page PDFium cannot load takes the size of the one before it.
Result<std::vector<PageSize>> scan_check_with_sizes(const fs::path& pdf, std::stop_token stop) {
  auto read = relay_progress<TextAndSizes>([pdf](const ProgressFn&) { return pdf_text_and_sizes_task(pdf); }, {},
                                           1.0, stop);
  if (!read) return read.error();
  VELK_TRY(refuse_without_text(read->check));
  std::vector<PageSize> pages;
  PageSize last{595.28, 841.89};  // A4
  for (const auto& [width, height] : read->page_sizes) {
    if (width > 0 && height > 0) last = PageSize{width, height};
    pages.push_back(last);
  }
  return pages;
}

Status page_text_export(const fs::path& pdf, const fs::path& destination, DocFormat target, std::stop_token stop) {
  auto texts = relay_progress<std::vector<std::string>>([pdf, stop](const ProgressFn&) { return page_texts(pdf, stop); }, {}, 1.0,
                                                        stop);
  if (!texts) return texts.error();
  std::string text = pages_to_plain_text(*texts);
  if (target == DocFormat::Md) text = plain_text_to_markdown(text);
  return write_whole_file(destination, text);
}

// LibreOffice opens neither an encrypted PDF, even one that needs no
// password, nor one with bytes before its header, which qpdf and PDFium read:
// such a file is first rewritten plainly by qpdf into the work folder.
Result<fs::path> pdf_libreoffice_opens(const fs::path& pdf, const fs::path& work, std::stop_token stop) {
  VELK_TRY_ASSIGN(head, read_file_head(pdf, 5));
  if (head == "%PDF-") {
    ArgList show = qpdf_quiet_args();
    show.insert(show.end(), {"--show-encryption", pdf.string()});
    auto shown = run_qpdf(show, Confinement{}.read(pdf), stop);
    if (!shown || shown->find("File is not encrypted") != std::string::npos) return pdf;
  }
  const fs::path plain = work / "plain.pdf";
  ArgList rewrite = qpdf_quiet_args();
  rewrite.insert(rewrite.end(), {"--decrypt", pdf.string(), plain.string()});
  if (run_qpdf(rewrite, Confinement{}.read(pdf).write(plain), stop)) return plain;
  if (stop.stop_requested()) return AppError::cancelled();
  return pdf;  // LibreOffice is given the chance and the last word
}

AppError unread_pdf_error() {
  return AppError::message(
      "LibreOffice could not read this PDF. It may be damaged or password-protected (unlock it first).");
}

// soffice's output for `given` converted to `ext` in `out`, when it made one.
Result<fs::path> produced_file(const fs::path& out, const fs::path& given, std::string_view ext) {
  // soffice exits 0 whatever happened: the file is the only sign of success.
  fs::path produced = out / (file_stem_text(given) + "." + std::string(ext));
  if (!fs::is_regular_file(produced)) return unread_pdf_error();
  return produced;
}

// What one PDF needs before LibreOffice: its page sizes, a copy LibreOffice
// opens, in a work folder of its own.
struct PdfExport {
  size_t job;
  WorkDir work;
  std::vector<PageSize> pages;
};

}  // namespace

// Word and RTF go through OpenDocument, whose export keeps the PDF's pages,
// with each page's shapes hung on a paragraph that starts that page (see
// odt_pages.h): LibreOffice's own Word and RTF exports of the import stack
// the pages on one.
void pdf_to_office_all(const fs::path& soffice, std::span<const OfficeFileJob> jobs, DocFormat target,
                       const std::function<void(size_t, Status)>& done) {
  const bool by_page = target != DocFormat::Odt;
  std::vector<PdfExport> ready;
  std::vector<SofficeDoc> docs;
  for (size_t i = 0; i < jobs.size(); ++i) {
    auto prepared = [&]() -> Status {
      std::vector<PageSize> pages;
      if (by_page) {
        VELK_TRY_ASSIGN(sizes, scan_check_with_sizes(jobs[i].input, jobs[i].stop));
        pages = std::move(sizes);
      } else {
        VELK_TRY(scan_check(jobs[i].input, jobs[i].stop));
      }
      VELK_TRY_ASSIGN(work, make_work_dir());
      VELK_TRY_ASSIGN(opens, pdf_libreoffice_opens(jobs[i].input, work.path(), jobs[i].stop));
      VELK_TRY_ASSIGN(given, soffice_input(opens, work.path()));
      docs.push_back(SofficeDoc{given, jobs[i].stop});
      ready.push_back(PdfExport{i, std::move(work), std::move(pages)});
      return {};
    }();
    if (!prepared) done(i, prepared.error());
  }
  if (ready.empty()) return;
  auto batch = make_work_dir();
  if (!batch) {
    for (const auto& r : ready) done(r.job, batch.error());
    return;
  }
  const auto deliver = [&](size_t job, const fs::path& produced) {
    std::error_code ec;
    fs::copy_file(produced, jobs[job].destination, fs::copy_options::overwrite_existing, ec);
    done(job, ec ? Status(AppError::io(ec)) : Status());
  };
  // The import, then, for Word and RTF, the pages anchored and the export.
  std::vector<size_t> exported;  // indexes into `ready`
  std::vector<SofficeDoc> odts;
  const auto reached = [&](size_t job, double fraction) {
    if (jobs[job].progress) jobs[job].progress(fraction);
  };
  soffice_convert_all(soffice, docs, by_page ? "odt" : soffice_target(target), "writer_pdf_import",
                      by_page ? "odt" : doc_format_name(target), batch->path() / "import",
                      [&](size_t k, const SofficeOutcome& outcome) {
                        const size_t job = ready[k].job;
                        const auto produced = [&]() -> Result<fs::path> {
                          if (!outcome) return outcome.error();
                          if (!*outcome) return unread_pdf_error();
                          if (by_page) VELK_TRY(anchor_odt_pages(**outcome, ready[k].pages));
                          return **outcome;
                        }();
                        if (!produced) done(job, produced.error());
                        else if (!by_page) deliver(job, *produced);
                        else {
                          exported.push_back(k);
                          odts.push_back(SofficeDoc{*produced, jobs[job].stop});
                        }
                      },
                      [&](size_t k) { reached(ready[k].job, by_page ? 0.3 : 0.5); });
  if (odts.empty()) return;
  soffice_convert_all(soffice, odts, soffice_target(target), std::nullopt, doc_format_name(target),
                      batch->path() / "export", [&](size_t n, const SofficeOutcome& outcome) {
                        const size_t job = ready[exported[n]].job;
                        if (!outcome) return done(job, outcome.error());
                        if (!*outcome)
                          return done(job, AppError::message(target == DocFormat::Docx
                                                                 ? "LibreOffice could not write this PDF as a Word "
                                                                   "document."
                                                                 : "LibreOffice could not write this PDF as RTF."));
                        deliver(job, **outcome);
                      },
                      [&](size_t n) { reached(ready[exported[n]].job, 0.7); });
}

namespace {

Status libreoffice_export(const fs::path& soffice, const fs::path& pdf, const fs::path& destination,
                          DocFormat target, std::stop_token stop) {
  const OfficeFileJob job{pdf, destination, std::move(stop)};
  Status result;
  pdf_to_office_all(soffice, std::span<const OfficeFileJob>(&job, 1), target,
                    [&result](size_t, Status s) { result = std::move(s); });
  return result;
}

}  // namespace

AppError scanned_pdf_error() {
  return AppError::unsupported_file(
      "this PDF is a scan (pictures of pages, no text). Make it searchable first with PDF Toolkit \u2192 Make "
      "searchable (OCR), then convert it.");
}

bool office_target_needs_libreoffice(DocFormat target) {
  return target == DocFormat::Docx || target == DocFormat::Odt || target == DocFormat::Rtf;
}

Status pdf_to_office(const std::optional<fs::path>& soffice, const fs::path& pdf, const fs::path& destination,
                     DocFormat target, std::stop_token stop) {
  if (!office_target_needs_libreoffice(target)) {
    VELK_TRY(scan_check(pdf, stop));
    return page_text_export(pdf, destination, target, stop);
  }
  // A scan is refused as such, LibreOffice or not.
  if (!soffice) {
    VELK_TRY(scan_check(pdf, stop));
  }
  VELK_TRY_ASSIGN(program, needs_libreoffice_error(soffice));
  return libreoffice_export(program, pdf, destination, target, stop);
}

std::string pages_to_plain_text(const std::vector<std::string>& pages) {
  std::string out;
  for (size_t i = 0; i < pages.size(); ++i) {
    std::string page = normalise_line_ends(pages[i]);
    while (!page.empty() && page.back() == '\n') page.pop_back();
    if (i) out += "\n\n";
    out += page;
  }
  if (!out.empty()) out += '\n';
  return out;
}

std::string plain_text_to_markdown(const std::string& text) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  size_t line_start = 0;
  while (line_start < text.size()) {
    size_t end = text.find('\n', line_start);
    if (end == std::string::npos) end = text.size();
    const std::string_view line(text.data() + line_start, end - line_start);
    // What a line begins with, after its indent, can make it a list, a
    // heading underline or a numbered item.
    size_t lead = 0;
    while (lead < line.size() && (line[lead] == ' ' || line[lead] == '\t')) ++lead;
    size_t marker = std::string_view::npos;
    if (lead < line.size() && (line[lead] == '+' || line[lead] == '-' || line[lead] == '=')) {
      marker = lead;
    } else {
      size_t d = lead;
      while (d < line.size() && line[d] >= '0' && line[d] <= '9') ++d;
      if (d > lead && d < line.size() && line[d] == '.') marker = d;
    }
    for (size_t i = 0; i < line.size(); ++i) {
      const char c = line[i];
      if (i == marker || std::string_view("\\`*_[]<>#|").find(c) != std::string_view::npos) out += '\\';
      out += c;
    }
    if (end < text.size()) out += '\n';
    line_start = end + 1;
  }
  return out;
}

}  // namespace velk
