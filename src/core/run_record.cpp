#include "core/run_record.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "core/child_groups.h"
#include "core/uuid.h"

namespace velk {
namespace fs = std::filesystem;

namespace {

// How a path was noted: '+' a path of our own shapes, '*' a download part,
// 'g' an engine's process group ("<pgid> <start time>", not a path).
using Kind = char;

struct Ledger {
  std::mutex mu;
  std::map<fs::path, Kind> paths;   // engine groups too, under their entries
  std::map<pid_t, unsigned long long> groups;  // pgid -> start time
  int record_fd = -1;  // this run's record, locked for the run's life
};

Ledger& ledger() {
  static Ledger* l = new Ledger();  // used until _Exit: never destroyed
  return *l;
}

bool hex32(std::string_view s) {
  if (s.size() != 32) return false;
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

// ".{stem}.{32 hex}.part"
bool part_file_name(const std::string& name) {
  constexpr std::string_view tail = ".part";
  if (name.size() < 1 + 1 + 32 + tail.size() || name[0] != '.' || !name.ends_with(tail)) return false;
  const size_t hex_at = name.size() - tail.size() - 32;
  return name[hex_at - 1] == '.' && hex32(std::string_view(name).substr(hex_at, 32));
}

bool work_dir_name(const std::string& name) {
  constexpr std::string_view head = "velk-work-";
  return name.starts_with(head) && hex32(std::string_view(name).substr(head.size()));
}

// A download part of a run that is gone, unless a live download holds it.
void remove_download_part(const fs::path& p) {
  const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return;
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0) ::unlink(p.c_str());
  ::close(fd);
}

// The start time of a process in clock ticks since boot (its stat's 22nd
// field), or 0 when it cannot be read: with the pid it names one process for
// good, as pids come round again.
unsigned long long start_time(pid_t pid) {
  std::FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "re");
  if (!f) return 0;
  char buf[1024];
  const size_t n = std::fread(buf, 1, sizeof buf - 1, f);
  std::fclose(f);
  buf[n] = '\0';
  const char* p = std::strrchr(buf, ')');  // the command name may hold anything but ends there
  if (!p) return 0;
  unsigned long long value = 0;
  // After ")": the state is field 3; the start time is field 22.
  for (int field = 2; field < 22 && p; ++field) p = std::strchr(p + 1, ' ');
  if (p) value = std::strtoull(p + 1, nullptr, 10);
  return value;
}

std::string group_entry(pid_t pgid, unsigned long long start) {
  return std::to_string(pgid) + " " + std::to_string(start);
}

// Ends a dead run's engine group from its record entry.
void end_dead_group(const std::string& entry) {
  long long pgid = 0;
  unsigned long long start = 0;
  if (std::sscanf(entry.c_str(), "%lld %llu", &pgid, &start) != 2 || pgid <= 1 || pgid > INT32_MAX) return;
  end_engine_group_of_dead_run(pid_t(pgid), start);
}

// Removes one listed path when it is still ours. `ours_now`: this run's own
// paths at its end, where a download part is held by this run itself.
void remove_listed(const fs::path& p, Kind kind, bool ours_now) {
  if (kind == 'g') return;
  struct stat st{};
  if (!p.is_absolute() || ::lstat(p.c_str(), &st) != 0 || st.st_uid != ::getuid()) return;
  const std::string name = p.filename().string();
  std::error_code ec;
  if (kind == '*') {
    if (!S_ISREG(st.st_mode) || !name.ends_with(".part")) return;
    if (ours_now) fs::remove(p, ec);
    else remove_download_part(p);
  } else if (S_ISREG(st.st_mode) && part_file_name(name)) fs::remove(p, ec);
  else if (S_ISDIR(st.st_mode) && work_dir_name(name)) {
    // An engine killed a moment ago, or a thread of ours, may still write its
    // last file there and make one removal fail: try until the folder is gone.
    for (int tries = 0; tries < 200; ++tries) {
      fs::remove_all(p, ec);
      if (::lstat(p.c_str(), &st) != 0) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
}

// "+path" or "*path" when noted, "-path" when forgotten; NUL-ended, as a file name may
// hold a line break.
void append_record(int fd, char sign, const fs::path& p) {
  const std::string entry = sign + p.string() + '\0';
  (void)!::write(fd, entry.data(), entry.size());
}

}  // namespace

void end_engine_group_of_dead_run(pid_t pgid, unsigned long long start) {
  // A pid is not given out again while a group still uses it, so a group
  // under that number is ours when its leader is gone or is still the one
  // that was noted.
  if (pgid <= 1) return;
  const unsigned long long now = start_time(pgid);
  if (now != 0 && now != start) return;
  if (::kill(-pgid, SIGKILL) != 0) return;
  // Until its members are gone, which a SIGKILL makes short: they may be
  // writing into the folders removed next.
  for (int tries = 0; tries < 400 && ::kill(-pgid, 0) == 0; ++tries)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

bool sweep_run_record(const fs::path& record) {
  const int fd = ::open(record.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  struct stat st{};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::getuid() ||
      ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return false;
  }
  std::string text;
  char buf[8192];
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) text.append(buf, size_t(n));
  std::map<fs::path, Kind> left;
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\0', start);
    if (end == std::string::npos) break;  // a torn last entry names nothing whole
    const fs::path p = text.substr(start + 1, end - start - 1);
    if (text[start] == '+' || text[start] == '*' || text[start] == 'g') left[p] = text[start];
    else left.erase(p);
    start = end + 1;
  }
  for (const auto& [p, kind] : left)
    if (kind == 'g') end_dead_group(p.string());
  for (const auto& [p, kind] : left) remove_listed(p, kind, false);
  ::unlink(record.c_str());
  ::close(fd);
  return true;
}

fs::path open_run_record(const fs::path& dir) {
  auto& l = ledger();
  std::lock_guard lock(l.mu);
  if (l.record_fd >= 0 || dir.empty()) return {};
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return {};
  const std::string own = std::to_string(::getpid()) + "-" + uuid_v4_simple() + ".run";
  const fs::path record = dir / own;
  const int fd = ::open(record.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return {};
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    ::unlink(record.c_str());
    return {};
  }
  l.record_fd = fd;
  for (const auto& [p, kind] : l.paths) append_record(fd, kind, p);
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name != own && name.ends_with(".run")) sweep_run_record(it->path());
  }
  return record;
}

namespace {
// Notes (a kind) or forgets (-) a path, in memory and in the record.
void change_leftover(char sign, const fs::path& path) {
  std::error_code ec;
  fs::path abs = fs::absolute(path, ec);
  if (ec) abs = path;
  auto& l = ledger();
  std::lock_guard lock(l.mu);
  const bool changed = sign == '-' ? l.paths.erase(abs) > 0 : l.paths.try_emplace(abs, sign).second;
  if (changed && l.record_fd >= 0) append_record(l.record_fd, sign, abs);
}

// Notes or forgets an engine group's entry, which is no path to make absolute.
unsigned long long change_group(char sign, pid_t pgid) {
  const unsigned long long start = sign == '-' ? 0 : start_time(pgid);
  auto& l = ledger();
  std::lock_guard lock(l.mu);
  if (sign == '-') {
    auto it = l.groups.find(pgid);
    if (it == l.groups.end()) return 0;
    const fs::path entry = group_entry(it->first, it->second);
    l.groups.erase(it);
    l.paths.erase(entry);
    if (l.record_fd >= 0) append_record(l.record_fd, '-', entry);
    return 0;
  }
  const fs::path entry = group_entry(pgid, start);
  l.groups[pgid] = start;
  if (l.paths.try_emplace(entry, 'g').second && l.record_fd >= 0) append_record(l.record_fd, 'g', entry);
  return start;
}
}  // namespace

unsigned long long record_engine_group(pid_t pgid) { return change_group('g', pgid); }

void unrecord_engine_group(pid_t pgid) { change_group('-', pgid); }

void note_leftover(const fs::path& path) { change_leftover('+', path); }

void note_download_part(const fs::path& path) { change_leftover('*', path); }

void forget_leftover(const fs::path& path) { change_leftover('-', path); }

void end_engines_and_leftovers() {
  end_child_groups();
  auto& l = ledger();
  l.mu.lock();  // never unlocked: nothing new is noted before the process ends
  for (const auto& [p, kind] : l.paths) remove_listed(p, kind, true);
  // The record stays: what a thread still writes in these last moments is
  // swept by the next run.
}

void end_run(int status) {
  end_engines_and_leftovers();
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(status);
}


}  // namespace velk
