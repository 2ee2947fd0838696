// What the redaction's final check costs beside the whole job, in one run: a
// text document of 300 and 1,200 pages (forty lines a page) with the word on
// every fiftieth page. The job (build/velk-pdfium's "redact", as the program
// runs it) is timed whole; its check is timed again on the job's own output
// in this process: as the job runs it (the file read through libqpdf, the
// text of the pages whose content the scrub changed read through PDFium) and
// as it ran before (the text of every copied page read a second time).
//
//   velk-bench-redaction-check WORK_DIR
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "engines/pdf/edit/page_redact.h"
#include "engines/pdf/edit/redaction_check.h"
#include "engines/pdf/edit/redaction_terms.h"

namespace {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

constexpr int kEvery = 50;  // the word's pages

// Written through libqpdf: Helvetica text, forty lines a page.
void write_pdf(const fs::path& path, int pages) {
  QPDF pdf;
  pdf.emptyPDF();
  QPDFObjectHandle font = pdf.makeIndirectObject(QPDFObjectHandle::parse(
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"));
  for (int p = 0; p < pages; ++p) {
    std::string text = "BT /F1 10 Tf 14 TL 60 740 Td";
    for (int line = 0; line < 40; ++line)
      text += " (Line " + std::to_string(line + 1) + " of page " + std::to_string(p + 1) +
              (p % kEvery == 0 && line == 20 ? ": the marigold report" : ": nothing to hide in this sentence") +
              ", and a few more words to read.) Tj T*";
    text += " ET";
    QPDFObjectHandle page = QPDFObjectHandle::parse("<< /Type /Page /MediaBox [0 0 612 792] /Resources << /Font << >> >> >>");
    page.getKey("/Resources").getKey("/Font").replaceKey("/F1", font);
    page.replaceKey("/Contents", QPDFObjectHandle::newStream(&pdf, text));
    QPDFPageDocumentHelper(pdf).addPage(QPDFPageObjectHelper(pdf.makeIndirectObject(page)), false);
  }
  QPDFWriter writer(pdf, path.c_str());
  writer.write();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: velk-bench-redaction-check WORK_DIR\n");
    return 2;
  }
  const fs::path work = argv[1];
  const std::vector<std::string> terms{"marigold"};
  const velk::RedactionTerms search(terms);
  std::printf("%6s %9s %12s %12s %13s %12s\n", "pages", "job ms", "check ms", "share", "before ms", "before share");
  for (int pages : {300, 1200}) {
    const fs::path in = work / ("doc" + std::to_string(pages) + ".pdf");
    const fs::path out = work / ("doc" + std::to_string(pages) + " redacted.pdf");
    write_pdf(in, pages);
    const auto t0 = Clock::now();
    auto hits = velk::redact_pages_task(in, out, terms);
    const double job = ms_since(t0);
    if (!hits) {
      std::fprintf(stderr, "redaction failed: %s\n", hits.error().text().c_str());
      return 1;
    }
    std::vector<size_t> copied;
    for (int p = 0; p < pages; ++p)
      if (p % kEvery != 0) copied.push_back(size_t(p));
    // The check as the job runs it: no copied page's content changed.
    auto t1 = Clock::now();
    if (!velk::check_redacted_file(out, {}, search)) return 1;
    const double now = ms_since(t1);
    t1 = Clock::now();
    if (!velk::check_redacted_file(out, copied, search)) return 1;
    const double before = ms_since(t1);
    // The job before held the old check in place of the new one.
    const double job_before = job - now + before;
    std::printf("%6d %9.0f %12.0f %11.0f%% %13.0f %11.0f%%\n", pages, job, now, 100 * now / job, before,
                100 * before / job_before);
  }
  return 0;
}
