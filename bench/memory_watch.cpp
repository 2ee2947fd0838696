// What following engines' memory costs. An AV1 encode (ffmpeg with hundreds
// of threads) runs through run_process with ffmpeg's memory limit and without
// one, alternately, 5 times each: the medians and their ratio, and the watch
// thread's own processor time per second it followed the encode. Then 3 and
// 30 idle engine groups followed at once: the thread's time per group and
// second, which should not grow with the number of groups.
//
//   velk-bench-memwatch FFMPEG CLIP
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "sandbox/child_process.h"
#include "sandbox/engine_table.h"
#include "sandbox/process_usage.h"
#include "support/test_support.h"

namespace {
using Clock = std::chrono::steady_clock;

// The time the watch thread has run, in seconds (schedstat counts it in
// nanoseconds, where stat's clock ticks are too coarse for it).
double watcher_cpu_seconds() {
  DIR* dir = ::opendir("/proc/self/task");
  double seconds = 0;
  while (const dirent* e = dir ? ::readdir(dir) : nullptr) {
    const std::string task = std::string("/proc/self/task/") + e->d_name;
    std::ifstream comm(task + "/comm");
    std::string name;
    if (!std::getline(comm, name) || name != "velk-memwatch") continue;
    std::ifstream schedstat(task + "/schedstat");
    double ns = 0;
    if (schedstat >> ns) seconds = ns / 1e9;
  }
  if (dir) ::closedir(dir);
  return seconds;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: velk-bench-memwatch FFMPEG CLIP\n");
    return 2;
  }
  const std::vector<std::string> encode_args{"-nostdin", "-v",  "error", "-y",  "-i", argv[2], "-c:v", "libsvtav1",
                                             "-preset",  "8",   "-crf",  "35", "-an", "-f",    "null", "-"};
  std::vector<double> bare, watched;
  double watched_cpu = 0;
  for (int round = 0; round < 5; ++round) {
    for (const bool watch : {false, true}) {
      // Watched as the product's ffmpeg is, or not at all.
      velk::ProcessCommand encode =
          watch ? velk::ProcessCommand(velk::Engine::Ffmpeg, argv[1], encode_args)
                : velk::test::NotAnEngine::command(argv[1], encode_args);
      encode.confine = velk::Confinement::none();
      encode.confine.input(argv[2]);
      const double cpu0 = watcher_cpu_seconds();
      const auto t0 = Clock::now();
      auto ran = velk::run_process(encode);
      const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
      if (!ran || ran->second.exit_code != 0) {
        std::fprintf(stderr, "the encode failed: %s\n", ran ? ran->second.err.c_str() : ran.error().text().c_str());
        return 1;
      }
      (watch ? watched : bare).push_back(seconds);
      if (watch) watched_cpu += watcher_cpu_seconds() - cpu0;
    }
  }
  double watched_total = 0;
  for (double s : watched) watched_total += s;
  std::printf("AV1 encode, median of 5: bare %.2f s, watched %.2f s, ratio %.3f\n", median(bare), median(watched),
              median(watched) / median(bare));
  std::printf("watch thread while following it: %.1f ms a second (%.3f%% of one core)\n",
              1000 * watched_cpu / watched_total, 100 * watched_cpu / watched_total);

  {
    // One process's sample, as the thread takes it: its memory and its children.
    const auto sleeper = velk::test::NotAnEngine::command("/bin/sleep", {"30"});
    auto child = velk::ChildProcess::spawn(sleeper);
    if (!child) return 1;
    constexpr int kReads = 20000;
    const auto t0 = Clock::now();
    for (int i = 0; i < kReads; ++i) {
      (void)velk::process_memory(child->pid());
      (void)velk::process_children(child->pid());
    }
    const auto t1 = Clock::now();
    (void)velk::group_members({child->pid()});
    const auto t2 = Clock::now();
    std::printf("one process sampled in %.1f us; the search of /proc for a group's strays %.2f ms\n",
                std::chrono::duration<double, std::micro>(t1 - t0).count() / kReads,
                std::chrono::duration<double, std::milli>(t2 - t1).count());
    child->kill_group();
    child->wait();
  }

  for (const int groups : {3, 30}) {
    std::vector<velk::ChildProcess> idle;
    const double cpu0 = watcher_cpu_seconds();
    const auto t0 = Clock::now();
    for (int i = 0; i < groups; ++i) {
      const velk::ProcessCommand sleeper(velk::Engine::Qpdf, "/bin/sleep", {"5"});
      auto child = velk::ChildProcess::spawn(sleeper);
      if (!child) {
        std::fprintf(stderr, "could not start: %s\n", child.error().text().c_str());
        return 1;
      }
      idle.push_back(std::move(*child));
    }
    for (auto& c : idle) c.wait();
    const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    const double cpu = watcher_cpu_seconds() - cpu0;
    std::printf("%2d idle groups for %.1f s: %.1f us per group and second (%.3f%% of one core in all)\n", groups,
                seconds, 1e6 * cpu / (groups * seconds), 100 * cpu / seconds);
  }
  // A run's written bytes are counted in its work folder too: the watch's
  // time for one idle engine whose folder holds 10 files and 100,000.
  for (const int files : {10, 100000}) {
    char made[] = "/tmp/velk-bench-folder-XXXXXX";
    if (!::mkdtemp(made)) return 1;
    const std::filesystem::path work = made;
    for (int i = 0; i < files; ++i) std::ofstream(work / ("f" + std::to_string(i))) << "x";
    velk::ProcessCommand sleeper(velk::Engine::Qpdf, "/bin/sleep", {"20"});
    sleeper.confine.write(work);
    const double cpu0 = watcher_cpu_seconds();
    const auto t0 = Clock::now();
    auto child = velk::ChildProcess::spawn(sleeper);
    if (!child) {
      std::fprintf(stderr, "could not start: %s\n", child.error().text().c_str());
      return 1;
    }
    child->wait();
    const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    const double cpu = watcher_cpu_seconds() - cpu0;
    std::printf("one engine, %6d files in its work folder: %.2f s of the watch's time a minute\n", files,
                60 * cpu / seconds);
    std::filesystem::remove_all(work);
  }
  return 0;
}
