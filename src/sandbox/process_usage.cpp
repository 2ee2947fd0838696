/*
 * Reads the kernel's per-process text files under /proc to answer the questions the header
 * declares. read_proc copies a small file into a buffer the caller owns and returns a view of it,
 * so each reader keeps its stack buffer alive while it parses; leading_number and next_word pick
 * numbers and words out of those views. group_members, live_processes and group_cpu_ticks share
 * each_process, which parses the stat line of each numeric /proc entry, while the other readers
 * open the status, io, task or fd entries of the pids they are given. A process that vanishes
 * between listing and reading is skipped, not reported as an error.
 */
#include "sandbox/process_usage.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <set>
#include <string>
#include <string_view>

namespace velk {

namespace {

// Reads /proc/<pid>/<file>, a small one, whole into `buf`; nothing once the
// process has gone.
std::optional<std::string_view> read_proc(pid_t pid, const std::string& file, char* buf, size_t size) {
  const std::string path = "/proc/" + std::to_string(pid) + "/" + file;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  size_t used = 0;
  // Reads until the buffer is full or read returns end of file or an error, so a file longer than
  // `size` is cut at `size` bytes.
  while (used < size) {
    const ssize_t n = ::read(fd, buf + used, size - used);
    if (n <= 0) break;
    used += size_t(n);
  }
  ::close(fd);
  // An empty read is treated like a missing process, so callers need only one check.
  if (used == 0) return std::nullopt;
  return std::string_view(buf, used);
}

// Skips spaces and tabs, then parses decimal digits: "  2048 kB" gives 2048. from_chars leaves v
// untouched when no digit comes first or the number overflows, so such text gives 0.
uint64_t leading_number(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  uint64_t v = 0;
  std::from_chars(s.data(), s.data() + s.size(), v);
  return v;
}

// Splits off the next space-separated word of `s`.
std::string_view next_word(std::string_view& s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  // find gives npos when no space remains, and min turns that into the whole rest; once only
  // spaces are left the word is empty, which callers use as the end.
  const size_t end = std::min(s.find(' '), s.size());
  const std::string_view word = s.substr(0, end);
  s.remove_prefix(end);
  return word;
}

struct StatLine {
  bool ended = false;  // a zombie, or dead
  pid_t pgid = 0;
  uint64_t cpu_ticks = 0;  // user and system time, its own and its reaped children's
};

std::optional<StatLine> read_stat(pid_t pid) {
  char buf[1024];
  auto text = read_proc(pid, "stat", buf, sizeof buf);
  if (!text) return std::nullopt;
  // The command name may hold spaces and parentheses: fields follow the last ")".
  const size_t close = text->rfind(')');
  if (close == std::string_view::npos) return std::nullopt;
  std::string_view rest = text->substr(close + 1);
  StatLine line;
  // Fields 3 to 17: state ppid pgrp session tty tpgid flags minflt cminflt
  // majflt cmajflt utime stime cutime cstime.
  for (int field = 3; field <= 17; ++field) {
    const std::string_view word = next_word(rest);
    // A line cut short by the 1024-byte buffer, or a malformed one, runs out of words and is
    // rejected whole.
    if (word.empty()) return std::nullopt;
    if (field == 3) line.ended = word == "Z" || word == "X";
    if (field == 5) line.pgid = pid_t(leading_number(word));
    // Fields 14 to 17 are summed: utime 100, stime 20, cutime 5, cstime 3 give 128 ticks.
    if (field >= 14) line.cpu_ticks += leading_number(word);
  }
  return line;
}

// Every process. Process numbers wrap round (at 32768 on many systems, within
// minutes on a busy one), so a group's later processes may have lower numbers
// than its leader: none can be skipped by its number.
template <class F>
void each_process(F&& f) {
  DIR* dir = ::opendir("/proc");
  if (!dir) return;
  while (const dirent* e = ::readdir(dir)) {
    pid_t pid = 0;
    const std::string_view name(e->d_name);
    auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), pid);
    // Entries such as "self" or "sys" are skipped: the whole name must parse as a number.
    if (ec != std::errc() || end != name.data() + name.size()) continue;
    if (auto line = read_stat(pid)) f(pid, *line);
  }
  ::closedir(dir);
}

}  // namespace

std::optional<ProcessMemory> process_memory(pid_t pid) {
  char buf[8192];
  auto text = read_proc(pid, "status", buf, sizeof buf);
  if (!text) return std::nullopt;
  ProcessMemory m;
  uint64_t anon_kb = 0, shmem_kb = 0, swap_kb = 0, rss_kb = 0;
  bool split = false;  // kernels before 4.5 give the resident size whole
  std::string_view rest = *text;
  while (!rest.empty()) {
    const size_t nl = std::min(rest.find('\n'), rest.size());
    const std::string_view line = rest.substr(0, nl);
    // min keeps remove_prefix within the text when the last line has no newline.
    rest.remove_prefix(std::min(nl + 1, rest.size()));
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    const std::string_view key = line.substr(0, colon), value = line.substr(colon + 1);
    // leading_number keeps only the first number of the line.
    if (key == "NSpgid") m.pgid = pid_t(leading_number(value));
    else if (key == "RssAnon") anon_kb = leading_number(value), split = true;
    else if (key == "RssShmem") shmem_kb = leading_number(value);
    else if (key == "VmSwap") swap_kb = leading_number(value);
    else if (key == "VmRSS") rss_kb = leading_number(value);
    else if (key == "Threads") m.threads = leading_number(value);
  }
  // RssAnon 2000 kB, RssShmem 500 kB and VmSwap 100 kB give (2500 + 100) * 1024 = 2662400 bytes;
  // without the split fields VmRSS is used, which also holds file pages.
  m.bytes = ((split ? anon_kb + shmem_kb : rss_kb) + swap_kb) * 1024;
  m.shared_bytes = shmem_kb * 1024;
  return m;
}

std::vector<pid_t> process_children(pid_t pid) {
  std::vector<pid_t> kids;
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  DIR* dir = ::opendir(tasks.c_str());
  if (!dir) return kids;
  char buf[4096];
  while (const dirent* e = ::readdir(dir)) {
    // Skips "." and "..", leaving one entry per thread, each with its own children file.
    if (e->d_name[0] == '.') continue;
    auto text = read_proc(pid, "task/" + std::string(e->d_name) + "/children", buf, sizeof buf);
    if (!text) continue;
    std::string_view rest = *text;
    for (std::string_view word = next_word(rest); !word.empty(); word = next_word(rest))
      if (const auto kid = pid_t(leading_number(word)); kid > 0) kids.push_back(kid);
  }
  ::closedir(dir);
  return kids;
}

std::vector<std::pair<pid_t, pid_t>> group_members(const std::vector<pid_t>& pgids) {
  std::vector<std::pair<pid_t, pid_t>> found;
  // Returns without scanning all of /proc when there is nothing to match.
  if (pgids.empty()) return found;
  each_process([&](pid_t pid, const StatLine& line) {
    if (std::find(pgids.begin(), pgids.end(), line.pgid) != pgids.end()) found.emplace_back(pid, line.pgid);
  });
  return found;
}

std::vector<pid_t> live_processes() {
  std::vector<pid_t> live;
  each_process([&](pid_t pid, const StatLine& line) {
    if (!line.ended) live.push_back(pid);
  });
  return live;
}

std::optional<uint64_t> written_bytes(pid_t pid) {
  char buf[512];
  const auto text = read_proc(pid, "io", buf, sizeof buf);
  const size_t at = text ? text->find("wchar:") : std::string_view::npos;
  if (at == std::string_view::npos) return std::nullopt;
  // 6 is the length of "wchar:".
  return leading_number(text->substr(at + 6));
}

uint64_t shared_memory_held(const std::vector<pid_t>& pids) {
  std::set<std::pair<dev_t, ino_t>> seen;
  uint64_t held = 0;
  for (const pid_t pid : pids) {
    const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
    DIR* dir = ::opendir(fds.c_str());
    if (!dir) continue;
    while (const dirent* e = ::readdir(dir)) {
      if (e->d_name[0] == '.') continue;
      const std::string fd = fds + "/" + e->d_name;
      char target[64];
      // readlink writes no terminating NUL and returns -1 on failure, which becomes an empty view
      // and fails both prefix checks below.
      const ssize_t n = ::readlink(fd.c_str(), target, sizeof target);
      const std::string_view to(target, n > 0 ? size_t(n) : 0);
      if (!to.starts_with("/memfd:") && !to.starts_with("/dev/shm/")) continue;
      struct stat st{};
      // stat follows the descriptor's link to the object itself, which must be a regular file.
      if (::stat(fd.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
      // Keying by device and inode counts a memfd once even when several descriptors or processes
      // hold it; st_blocks is in 512-byte units, so only the room actually allocated counts, and a
      // sparse 10 MB file with one 4 KiB page touched adds 4096.
      if (seen.emplace(st.st_dev, st.st_ino).second) held += uint64_t(st.st_blocks) * 512;
    }
    ::closedir(dir);
  }
  return held;
}

uint64_t tasks_of_user(uid_t uid) {
  uint64_t tasks = 0;
  DIR* dir = ::opendir("/proc");
  if (!dir) return 0;
  char buf[8192];
  // The kernel counts a user's tasks per user namespace: only those of ours.
  const auto user_space = [](const std::string& pid) {
    char link[64] = {};
    // One byte of the buffer is left unused; an unreadable link gives an empty string.
    const ssize_t n = ::readlink(("/proc/" + pid + "/ns/user").c_str(), link, sizeof link - 1);
    return n > 0 ? std::string(link, size_t(n)) : std::string();
  };
  const std::string own_space = user_space("self");
  while (const dirent* e = ::readdir(dir)) {
    pid_t pid = 0;
    const std::string_view name(e->d_name);
    auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), pid);
    if (ec != std::errc() || end != name.data() + name.size()) continue;
    const auto text = read_proc(pid, "status", buf, sizeof buf);
    if (!text) continue;
    // The leading newline makes each search match only at the start of a line.
    const size_t at_uid = text->find("\nUid:"), at_threads = text->find("\nThreads:");
    if (at_uid == std::string_view::npos || at_threads == std::string_view::npos) continue;
    // 5 skips "\nUid:"; the first number on that line is the real user id.
    if (leading_number(text->substr(at_uid + 5)) != uint64_t(uid)) continue;
    if (user_space(std::string(name)) != own_space) continue;
    // 9 skips "\nThreads:"; a process whose count reads as 0 still counts as one task.
    tasks += std::max<uint64_t>(1, leading_number(text->substr(at_threads + 9)));
  }
  ::closedir(dir);
  return tasks;
}

uint64_t group_cpu_ticks(pid_t leader) {
  uint64_t ticks = 0;
  each_process([&](pid_t, const StatLine& line) {
    // Matches each process whose group id equals the leader's pid, adding what read_stat summed
    // for it.
    if (line.pgid == leader) ticks += line.cpu_ticks;
  });
  return ticks;
}

}  // namespace velk
