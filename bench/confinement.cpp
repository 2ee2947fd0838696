// What confining engines costs. /bin/true started 300 times confined and 300
// times unconfined, taking turns: the wall time per start. The Landlock
// ruleset's preparation alone, and the parent's share of the engine's view.
// Then typical jobs with the real engines (an ffmpeg encode, a qpdf
// compression, a LibreOffice conversion when it is installed), 7 times each
// way: the medians, and the difference as a share of the job.
//
//   velk-bench-confine BUILD_DIR WORK_DIR
// WORK_DIR holds clip.mp4 (3 s, 640x360, H.264), book.pdf (~50 pages) and
// letter.rtf, as bench/confinement.sh makes them.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "sandbox/child_process.h"
#include "sandbox/confinement.h"
#include "sandbox/engine_table.h"
#include "sandbox/engine_view.h"
#include "support/test_support.h"

namespace {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

double quantile(std::vector<double> v, double q) {
  std::sort(v.begin(), v.end());
  return v[size_t(q * double(v.size() - 1) + 0.5)];
}
double median(const std::vector<double>& v) { return quantile(v, 0.5); }

// One run; false (with what the engine said) when it did not succeed.
bool run_once(const velk::ProcessCommand& cmd, double& ms) {
  const auto t0 = Clock::now();
  auto ran = velk::run_process(cmd);
  ms = ms_since(t0);
  if (!ran || ran->first != velk::RunEnd::Exited || ran->second.exit_code != 0) {
    std::fprintf(stderr, "%s failed (%s): %s\n", cmd.program.c_str(), cmd.confine.confined ? "confined" : "unconfined",
                 ran ? ran->second.err.c_str() : ran.error().text().c_str());
    return false;
  }
  return true;
}

// A job: `make` gives the command for a fresh run folder; `check` says the
// output is there (an engine denied its output may still exit 0).
struct Job {
  std::string name;
  std::function<velk::ProcessCommand(const fs::path& run, bool confined)> make;
  fs::path output;  // relative to the run folder
};

bool fresh_folder(const fs::path& dir) {
  std::error_code ec;
  fs::remove_all(dir, ec);
  fs::create_directories(dir / "out", ec);
  fs::create_directories(dir / "tmp", ec);
  return !ec;
}

bool time_job(const Job& job, const fs::path& work) {
  const fs::path run = work / "run";
  std::vector<double> confined, unconfined;
  // One of each first, not counted: the engine's files come into the cache.
  for (int round = -1; round < 7; ++round) {
    // Who goes first changes each round, so neither always runs on a warmer machine.
    for (const bool c : {round % 2 == 0, round % 2 != 0}) {
      if (!fresh_folder(run)) return false;
      const auto cmd = job.make(run, c);
      double ms = 0;
      if (!run_once(cmd, ms)) return false;
      std::error_code ec;
      if (fs::file_size(run / job.output, ec) == 0 || ec) {
        std::fprintf(stderr, "%s (%s) made no %s\n", job.name.c_str(), c ? "confined" : "unconfined",
                     job.output.c_str());
        return false;
      }
      if (round >= 0) (c ? confined : unconfined).push_back(ms);
    }
  }
  const double mc = median(confined), mu = median(unconfined);
  std::printf("%-34s confined %8.1f ms  unconfined %8.1f ms  ratio %.3f  difference %+7.1f ms (%+.2f %% of the job)\n",
              job.name.c_str(), mc, mu, mc / mu, mc - mu, 100 * (mc - mu) / mu);
  std::error_code ec;
  fs::remove_all(run, ec);
  return true;
}

std::optional<fs::path> find_soffice() {
  for (const char* p : {"/usr/bin/soffice", "/usr/lib/libreoffice/program/soffice"})
    if (::access(p, X_OK) == 0) return fs::path(p);
  return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: velk-bench-confine BUILD_DIR WORK_DIR\n");
    return 2;
  }
  const fs::path build = fs::absolute(argv[1]);
  const fs::path work = fs::absolute(argv[2]);
  const fs::path clip = work / "clip.mp4", book = work / "book.pdf", letter = work / "letter.rtf";

  const auto& support = velk::confinement_support();
  std::printf("confinement support: Landlock ABI %d, network namespace %s\n", support.landlock_abi,
              support.network_namespace ? "yes" : "no");

  // As a real job's: one input to read, a work folder to write.
  const fs::path true_dir = work / "true-run";
  fs::create_directories(true_dir);
  velk::Confinement job_confine;
  job_confine.read(clip).write(true_dir);
  job_confine.installation = velk::engine_entry(velk::Engine::Ffmpeg).installation;

  {
    constexpr int kReps = 300;
    std::vector<double> rules_true, rules_ffmpeg, rules_pandoc;
    for (int i = 0; i < kReps; ++i) {
      for (const auto& [program, out] : {std::pair{fs::path("/bin/true"), &rules_true},
                                         std::pair{build / "ffmpeg", &rules_ffmpeg},
                                         std::pair{build / "pandoc" / "pandoc", &rules_pandoc}}) {
        const auto t0 = Clock::now();
        auto rs = velk::make_landlock_ruleset(job_confine, program);
        out->push_back(ms_since(t0));
        if (!rs) {
          std::fprintf(stderr, "no ruleset: %s\n", rs.error().text().c_str());
          return 1;
        }
      }
    }
    std::printf("make_landlock_ruleset, median of %d: %.3f ms for /bin/true, %.3f ms for %s, %.3f ms for %s\n",
                kReps, median(rules_true), median(rules_ffmpeg), (build / "ffmpeg").c_str(), median(rules_pandoc),
                (build / "pandoc" / "pandoc").c_str());
  }

  {
    // The parent's share of an engine's own view; the child's (its mounts)
    // is in the starts below.
    constexpr int kReps = 300;
    std::vector<double> views;
    for (int i = 0; i < kReps; ++i) {
      const auto t0 = Clock::now();
      velk::EngineView view;
      view.prepare(job_confine, build / "ffmpeg", true);
      views.push_back(ms_since(t0));
    }
    std::printf("EngineView::prepare, median of %d: %.3f ms for %s\n", kReps, median(views), (build / "ffmpeg").c_str());
  }

  {
    constexpr int kStarts = 300;
    std::vector<double> confined, unconfined;
    // A few of each first, not counted.
    for (int i = -5; i < kStarts; ++i) {
      for (const bool c : {i % 2 == 0, i % 2 != 0}) {
        auto tru = c ? velk::ProcessCommand(velk::Engine::Qpdf, "/bin/true")
                     : velk::test::NotAnEngine::command("/bin/true");
        if (c) tru.confine = job_confine;
        double ms = 0;
        if (!run_once(tru, ms)) return 1;
        if (i >= 0) (c ? confined : unconfined).push_back(ms);
      }
    }
    std::printf("/bin/true through run_process, %d starts each:\n", kStarts);
    std::printf("  confined    median %6.2f ms  p90 %6.2f ms\n", median(confined), quantile(confined, 0.9));
    std::printf("  unconfined  median %6.2f ms  p90 %6.2f ms\n", median(unconfined), quantile(unconfined, 0.9));
    std::printf("  difference  median %+6.2f ms  p90 %+6.2f ms\n", median(confined) - median(unconfined),
                quantile(confined, 0.9) - quantile(unconfined, 0.9));
  }

  std::vector<Job> jobs;
  {
    // VP9 as the product encodes WebM, else H.264.
    const auto list = velk::test::NotAnEngine::command(build / "ffmpeg", {"-hide_banner", "-encoders"});
    auto ran = velk::run_process(list);
    const bool vp9 = ran && ran->second.out.find(" libvpx-vp9 ") != std::string::npos;
    std::vector<std::string> codec =
        vp9 ? std::vector<std::string>{"-c:v", "libvpx-vp9", "-pix_fmt", "yuv420p", "-row-mt", "1", "-deadline",
                                       "good", "-cpu-used", "4", "-crf", "33", "-b:v", "0"}
            : std::vector<std::string>{"-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p"};
    const std::string out_name = vp9 ? "out/clip.webm" : "out/clip.mp4";
    jobs.push_back({vp9 ? "ffmpeg 3 s 640x360 H.264 to VP9 WebM" : "ffmpeg 3 s 640x360 to H.264 MP4",
                    [=](const fs::path& run, bool confined) {
                      std::vector<std::string> args{"-nostdin", "-v", "error", "-y", "-i", clip.string()};
                      args.insert(args.end(), codec.begin(), codec.end());
                      args.insert(args.end(), {"-an", (run / out_name).string()});
                      auto cmd = confined ? velk::ProcessCommand(velk::Engine::Ffmpeg, build / "ffmpeg", args)
                                          : velk::test::NotAnEngine::command(build / "ffmpeg", args);
                      cmd.working_dir = run;
                      if (confined) cmd.confine.read(clip);
                      return cmd;
                    },
                    out_name});
  }
  jobs.push_back({"qpdf compress ~50-page PDF",
                  [=](const fs::path& run, bool confined) {
                    const std::vector<std::string> args{"--warning-exit-0",       "--no-warn",
                                                        "--recompress-flate",     "--compression-level=9",
                                                        "--object-streams=generate", book.string(),
                                                        (run / "out/book.pdf").string()};
                    auto cmd = confined ? velk::ProcessCommand(velk::Engine::Qpdf, build / "qpdf", args)
                                        : velk::test::NotAnEngine::command(build / "qpdf", args);
                    cmd.working_dir = run;
                    if (confined) cmd.confine.read(book);
                    return cmd;
                  },
                  "out/book.pdf"});
  if (auto soffice = find_soffice()) {
    jobs.push_back({"soffice RTF to PDF (fresh profile)",
                    [=](const fs::path& run, bool confined) {
                      const std::vector<std::string> args{
                          "-env:UserInstallation=file://" + (run / "profile").string(),
                          "--headless", "--norestore", "--nolockcheck", "--nodefault", "--convert-to", "pdf",
                          "--outdir", (run / "out").string(), letter.string()};
                      auto cmd = confined ? velk::ProcessCommand(velk::Engine::LibreOffice, *soffice, args)
                                          : velk::test::NotAnEngine::command(*soffice, args);
                      cmd.working_dir = run;
                      cmd.env = {{"TMPDIR", (run / "tmp").string()}, {"GSETTINGS_BACKEND", "memory"}};
                      if (!confined) return cmd;
                      // As the product confines it: the document and the installation; the rest is its row's.
                      std::error_code ec;
                      cmd.confine.input(letter);
                      if (auto real = fs::canonical(*soffice, ec); !ec)
                        cmd.confine.read(real.parent_path().parent_path());
                      return cmd;
                    },
                    "out/letter.pdf"});
  } else {
    std::printf("no soffice: the LibreOffice job is left out\n");
  }

  std::printf("typical jobs, median of 7 each way:\n");
  for (const auto& job : jobs)
    if (!time_job(job, work)) return 1;
  return 0;
}
