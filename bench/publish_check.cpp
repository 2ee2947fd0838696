// What the publish step's look at a finished file costs, beside what making
// the file costs, in one run: a PDF of many pages (its cross-reference table
// is read whole, 33 of its objects looked at) and a video (its boxes or
// elements walked), each at two sizes ten times apart. The job stands for
// the engine's own work on the same file: qpdf rewriting the PDF, ffmpeg
// copying the video's streams into a new file.
//
//   velk-bench-publish WORK_DIR BUILD_DIR
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/whole_file.h"

namespace {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

std::string quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

double run_ms(const std::string& cmd) {
  const auto t0 = Clock::now();
  if (std::system(cmd.c_str()) != 0) {
    std::fprintf(stderr, "failed: %s\n", cmd.c_str());
    std::exit(1);
  }
  return ms_since(t0);
}

// A PDF of `pages` text pages: 2 objects a page, a classic table.
void write_pdf(const fs::path& path, int pages) {
  std::string out = "%PDF-1.4\n";
  std::vector<size_t> at;
  auto obj = [&](const std::string& body) {
    at.push_back(out.size());
    out += std::to_string(at.size()) + " 0 obj\n" + body + "\nendobj\n";
  };
  std::string kids;
  for (int p = 0; p < pages; ++p) kids += std::to_string(4 + 2 * p) + " 0 R ";
  obj("<< /Type /Catalog /Pages 2 0 R >>");
  obj("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>");
  obj("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  for (int p = 0; p < pages; ++p) {
    const std::string text = "BT /F1 24 Tf 72 720 Td (Page " + std::to_string(p + 1) + ") Tj ET";
    obj("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> /Contents " +
        std::to_string(5 + 2 * p) + " 0 R >>");
    obj("<< /Length " + std::to_string(text.size()) + " >>\nstream\n" + text + "\nendstream");
  }
  const size_t xref = out.size();
  out += "xref\n0 " + std::to_string(at.size() + 1) + "\n0000000000 65535 f \n";
  char line[32];
  for (size_t off : at) {
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", off);
    out += line;
  }
  out += "trailer\n<< /Size " + std::to_string(at.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  std::ofstream(path, std::ios::binary) << out;
}

// Median of 9 looks; the file is in the page cache, as an output just written is.
double check_ms(const fs::path& file, const char* ext) {
  std::vector<double> runs;
  for (int i = 0; i < 9; ++i) {
    const auto t0 = Clock::now();
    if (velk::file_end_state(file, ext) != velk::FileEnd::Whole) {
      std::fprintf(stderr, "not whole: %s\n", file.c_str());
      std::exit(1);
    }
    runs.push_back(ms_since(t0));
  }
  std::sort(runs.begin(), runs.end());
  return runs[runs.size() / 2];
}

void row(const char* what, const fs::path& file, double job, double check) {
  std::printf("%-34s %9.1f MB %10.1f ms %10.3f ms %8.3f %%\n", what, double(fs::file_size(file)) / 1e6, job, check,
              100.0 * check / job);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: velk-bench-publish WORK_DIR BUILD_DIR\n");
    return 2;
  }
  const fs::path work = argv[1], build = argv[2];
  fs::create_directories(work);
  const std::string qpdf = quote((build / "qpdf").string()), ffmpeg = quote((build / "ffmpeg").string());
  std::printf("%-34s %12s %13s %13s %10s\n", "output", "size", "job", "check", "check/job");
  for (int pages : {5000, 50000}) {
    const fs::path in = work / ("in" + std::to_string(pages) + ".pdf");
    const fs::path classic = work / ("classic" + std::to_string(pages) + ".pdf");
    const fs::path streams = work / ("streams" + std::to_string(pages) + ".pdf");
    write_pdf(in, pages);
    const double classic_job = run_ms(qpdf + " " + quote(in.string()) + " " + quote(classic.string()));
    const double streams_job = run_ms(qpdf + " --object-streams=generate " + quote(in.string()) + " " +
                                      quote(streams.string()));
    row(("PDF, table, " + std::to_string(pages) + " pages").c_str(), classic, classic_job, check_ms(classic, "pdf"));
    row(("PDF, xref stream, " + std::to_string(pages) + " pages").c_str(), streams, streams_job,
        check_ms(streams, "pdf"));
  }
  for (int seconds : {6, 60}) {
    const fs::path in = work / ("in" + std::to_string(seconds) + ".mkv");
    run_ms(ffmpeg + " -v error -y -f lavfi -i testsrc2=s=1280x720:r=30:d=" + std::to_string(seconds) +
           " -f lavfi -i sine=d=" + std::to_string(seconds) + " -c:v libx264 -preset ultrafast -qp 12 -c:a aac " +
           quote(in.string()));
    for (const char* ext : {"mp4", "mkv"}) {
      const fs::path out = work / ("copy" + std::to_string(seconds) + "." + ext);
      const double job = run_ms(ffmpeg + " -v error -y -i " + quote(in.string()) + " -c copy " + quote(out.string()));
      row((std::string("video ") + ext + ", " + std::to_string(seconds) + " s 720p").c_str(), out, job,
          check_ms(out, ext));
    }
  }
  return 0;
}
