#include "sandbox/run_group.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string_view>

namespace velk {

namespace {

// Where this process's groups are, per hierarchy: the unified one, and the
// pids and memory controllers of the older one where they are mounted apart.
struct Hierarchies {
  std::string unified;          // this process's group there, empty if none
  bool unified_pids = false;    // the controllers its new groups get
  bool unified_memory = false;
  std::string pids;
  std::string memory;
};

std::string read_small(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  std::string text;
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buf, size_t(n));
    if (text.size() > (1u << 20)) break;
  }
  ::close(fd);
  return text;
}

bool write_small(const std::string& path, std::string_view value) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::write(fd, value.data(), value.size()) == ssize_t(value.size());
  ::close(fd);
  return ok;
}

// Whether `word` is one of the words of `list`, split at `sep` or a line end.
bool has_word(std::string_view list, std::string_view word, char sep) {
  while (!list.empty()) {
    const size_t end = std::min(list.find_first_of(std::string{sep, '\n'}), list.size());
    if (list.substr(0, end) == word) return true;
    list.remove_prefix(std::min(end + 1, list.size()));
  }
  return false;
}

// The value of `key` in a "key value" file (cgroup.events, pids.events,
// memory.oom_control); 0 when absent.
uint64_t keyed_value(const std::string& text, std::string_view key) {
  std::istringstream lines(text);
  std::string k;
  uint64_t v = 0;
  while (lines >> k >> v)
    if (k == key) return v;
  return 0;
}

// Where the program settled in a group its service manager delegated to it
// (a transient scope), it lives in a leaf of that group, as no group with
// processes of its own can hand controllers down: the scope is then the
// base of its runs' groups, each beside that leaf.
constexpr std::string_view kProgramLeaf = "program";

bool is_own_scope(std::string_view path) {
  const std::string_view name = path.substr(path.rfind('/') + 1);
  return name.starts_with("app-velk-") && name.ends_with(".scope");
}

std::string base_of(const std::string& own) {
  const size_t slash = own.rfind('/');
  if (slash == std::string::npos || std::string_view(own).substr(slash + 1) != kProgramLeaf) return own;
  const std::string parent = own.substr(0, slash);
  return is_own_scope(parent) ? parent : own;
}

// Each hierarchy this process is in, by the folder of its group there and
// whether it is the unified one.
template <class F>
void each_own_group(F&& on_group) {
  std::string unified_own, pids_own, memory_own;
  bool unified_listed = false;
  std::istringstream own(read_small("/proc/self/cgroup"));
  for (std::string line; std::getline(own, line);) {
    const size_t a = line.find(':'), b = a == std::string::npos ? a : line.find(':', a + 1);
    if (b == std::string::npos) continue;
    const std::string_view controllers = std::string_view(line).substr(a + 1, b - a - 1);
    const std::string path = line.substr(b + 1);
    if (line.compare(0, a, "0") == 0 && controllers.empty()) unified_own = path, unified_listed = true;
    if (has_word(controllers, "pids", ',')) pids_own = path;
    if (has_word(controllers, "memory", ',')) memory_own = path;
  }
  std::istringstream mounts(read_small("/proc/self/mounts"));
  bool unified_seen = false;
  for (std::string line; std::getline(mounts, line);) {
    std::istringstream fields(line);
    std::string dev, dir, type, options;
    if (!(fields >> dev >> dir >> type >> options)) continue;
    if (type == "cgroup2" && unified_listed && !unified_seen) unified_seen = true, on_group(dir + unified_own, "");
    if (type == "cgroup" && has_word(options, "pids", ',') && !pids_own.empty()) on_group(dir + pids_own, "pids");
    if (type == "cgroup" && has_word(options, "memory", ',') && !memory_own.empty()) on_group(dir + memory_own, "memory");
  }
}

Hierarchies find_hierarchies() {
  Hierarchies h;
  each_own_group([&h](const std::string& own, std::string_view controller) {
    std::string& base = controller.empty() ? h.unified : controller == "pids" ? h.pids : h.memory;
    base = base_of(own);
    // A person's delegated scope may reach into some of the older
    // hierarchy's controllers and not others: one it may make no group in
    // serves no run, and the watch keeps what it would have.
    if (!controller.empty() && ::access(base.c_str(), W_OK) != 0) base.clear();
  });
  if (!h.unified.empty()) {
    // The unified hierarchy's controllers reach a new group when its parent
    // hands them down; ask for them where the system lets the program.
    const std::string down = h.unified + "/cgroup.subtree_control";
    const std::string there = read_small(h.unified + "/cgroup.controllers");
    for (const char* c : {"pids", "memory"})
      if (has_word(there, c, ' ') && !has_word(read_small(down), c, ' ')) write_small(down, std::string("+") + c);
    const std::string handed = read_small(down);
    h.unified_pids = has_word(handed, "pids", ' ');
    h.unified_memory = has_word(handed, "memory", ' ');
  }
  // The older hierarchy's controllers serve only where the unified one lacks them.
  if (h.unified_pids) h.pids.clear();
  if (h.unified_memory) h.memory.clear();
  return h;
}

const Hierarchies& hierarchies() {
  static const Hierarchies h = find_hierarchies();
  return h;
}

// Once a group could not be made, no later start tries again.
std::atomic<bool> g_refused{false};
std::atomic<bool> g_tried{false};
std::atomic<uint64_t> g_next{0};

// Every group of the program's kind ("velk-<pid>-<n>") in each hierarchy,
// by its folder and name: also those nested in a shared memory group, each
// before the group it is in (a folder is removed only once it holds none).
using OnGroup = std::function<void(const std::string& dir, const std::string& name)>;

void each_group_below(const std::string& base, const OnGroup& on_group) {
  std::vector<std::string> names;
  if (DIR* dir = ::opendir(base.c_str())) {
    while (const dirent* e = ::readdir(dir)) {
      const std::string name(e->d_name);
      if (name.starts_with("velk-") && e->d_type == DT_DIR) names.push_back(name);
    }
    ::closedir(dir);
  }
  for (const std::string& name : names) {
    each_group_below(base + "/" + name, on_group);
    on_group(base + "/" + name, name);
  }
}

void each_engine_group(const Hierarchies& h, const OnGroup& on_group) {
  for (const std::string& base : {h.unified, h.pids, h.memory})
    if (!base.empty()) each_group_below(base, on_group);
}

// Groups a program left when it was killed outright, empty once its
// engines ended (the run's guard ends them): removed when this one makes
// its first. One that still holds a process stays.
void remove_left_groups(const Hierarchies& h) {
  each_engine_group(h, [](const std::string& dir, const std::string& name) {
    pid_t owner = 0;
    std::from_chars(name.data() + 5, name.data() + name.size(), owner);
    if (owner <= 0 || owner == ::getpid() || ::kill(owner, 0) == 0 || errno != ESRCH) return;
    ::rmdir(dir.c_str());
  });
}

// Left groups are swept once, before the program's first.
void sweep_left_groups(const Hierarchies& h) {
  static std::once_flag swept;
  std::call_once(swept, [&h] { remove_left_groups(h); });
}

std::string new_group_name() {
  return "velk-" + std::to_string(::getpid()) + "-" + std::to_string(g_next.fetch_add(1));
}

// Bounds the memory of the group `dir` to `bytes`, swapped pages too where
// the system counts them.
bool bound_memory(const std::string& dir, bool unified, uint64_t bytes) {
  if (unified) {
    if (!write_small(dir + "/memory.max", std::to_string(bytes))) return false;
    write_small(dir + "/memory.swap.max", "0");
    return true;
  }
  if (!write_small(dir + "/memory.limit_in_bytes", std::to_string(bytes))) return false;
  write_small(dir + "/memory.memsw.limit_in_bytes", std::to_string(bytes));
  return true;
}

bool groups_off_for_tests() {
  const char* v = std::getenv("VELK_ENGINE_GROUPS");
  return v && std::string_view(v) == "0";
}

}  // namespace

std::shared_ptr<const MemoryGroup> MemoryGroup::make(uint64_t memory_bytes) {
  if (!memory_bytes || groups_off_for_tests() || g_refused.load()) return nullptr;
  const Hierarchies& h = hierarchies();
  const std::string& base = h.unified_memory ? h.unified : h.memory;
  if (base.empty()) return nullptr;
  sweep_left_groups(h);
  std::shared_ptr<MemoryGroup> g(new MemoryGroup());
  const std::string dir = base + "/" + new_group_name();
  if (::mkdir(dir.c_str(), 0755) != 0) return nullptr;
  g->dir_ = dir;
  if (h.unified_memory) {
    // The runs' groups are made in it: it hands them the controllers it has.
    const std::string there = read_small(dir + "/cgroup.controllers");
    std::string down;
    for (const char* c : {"pids", "memory"})
      if (has_word(there, c, ' ')) down += std::string(down.empty() ? "+" : " +") + c;
    if (!write_small(dir + "/cgroup.subtree_control", down)) return nullptr;
  } else {
    // Older kernels count a group's memory with its parent's only when asked.
    write_small(dir + "/memory.use_hierarchy", "1");
  }
  if (!bound_memory(dir, h.unified_memory, memory_bytes)) return nullptr;
  return g;
}

MemoryGroup::~MemoryGroup() { ::rmdir(dir_.c_str()); }

std::unique_ptr<RunGroup> RunGroup::make(uint64_t most_tasks, uint64_t memory_bytes,
                                         std::shared_ptr<const MemoryGroup> within) {
  if (groups_off_for_tests() || g_refused.load()) return nullptr;
  const Hierarchies& h = hierarchies();
  sweep_left_groups(h);
  // Without a kernel bound on its tasks the group would not keep a bomb
  // from the machine: the watch alone then follows the run.
  const bool any_pids = h.unified_pids || !h.pids.empty();
  if (!any_pids) {
    if (is_own_scope(h.unified) && why_no_run_groups().empty())
      note_why_no_run_groups("the scope your service manager made hands its groups no bound on processes");
    g_refused = true;
    return nullptr;
  }
  std::unique_ptr<RunGroup> g(new RunGroup());
  g->within_ = std::move(within);
  const std::string name = new_group_name();
  // Its memory is counted where the shared group's is, inside it.
  const std::string memory_base = g->within_ ? g->within_->dir_ : h.memory;
  const std::string unified_base = g->within_ && h.unified_memory ? g->within_->dir_ : h.unified;
  const auto add = [&](const std::string& base) -> std::string {
    if (base.empty()) return {};
    const std::string dir = base + "/" + name;
    if (::mkdir(dir.c_str(), 0755) != 0) return {};
    g->parts_.push_back({dir, -1});
    return dir;
  };
  bool made = true;
  std::string unified_dir;
  if (!h.unified.empty()) {
    unified_dir = add(unified_base);
    g->unified_ = !unified_dir.empty();
    made = g->unified_;
  }
  if (made && !h.pids.empty()) made = !(g->pids_dir_ = add(h.pids)).empty();
  if (made && h.unified_pids) g->pids_dir_ = unified_dir;
  if (made && !h.memory.empty()) made = !(g->memory_dir_ = add(memory_base)).empty();
  if (made && h.unified_memory) g->memory_dir_ = unified_dir;
  if (made && most_tasks) made = write_small(g->pids_dir_ + "/pids.max", std::to_string(most_tasks));
  if (made && memory_bytes && !g->memory_dir_.empty())
    made = bound_memory(g->memory_dir_, g->memory_dir_ == unified_dir && h.unified_memory, memory_bytes);
  for (Part& p : g->parts_) {
    if (!made) break;
    p.procs_fd = ::open((p.dir + "/cgroup.procs").c_str(), O_WRONLY | O_CLOEXEC);
    made = p.procs_fd >= 0;
  }
  if (!made) {
    // Refused (no rights to the hierarchy): said once, in the notice.
    if (!g_tried.exchange(true)) g_refused = true;
    return nullptr;
  }
  g_tried = true;
  return g;
}

RunGroup::~RunGroup() {
  end();
  for (const Part& p : parts_) {
    if (p.procs_fd >= 0) ::close(p.procs_fd);
    ::rmdir(p.dir.c_str());
  }
}

bool RunGroup::join_in_child() const {
  for (const Part& p : parts_)
    if (::write(p.procs_fd, "0", 1) != 1) return false;
  return true;
}

std::vector<pid_t> RunGroup::members() const {
  std::vector<pid_t> pids;
  if (parts_.empty()) return pids;
  const std::string text = read_small(parts_.front().dir + "/cgroup.procs");
  std::string_view rest(text);
  while (!rest.empty()) {
    const size_t end = std::min(rest.find('\n'), rest.size());
    pid_t pid = 0;
    std::from_chars(rest.data(), rest.data() + end, pid);
    if (pid > 0) pids.push_back(pid);
    rest.remove_prefix(std::min(end + 1, rest.size()));
  }
  return pids;
}

bool RunGroup::refused_fork() const {
  return !pids_dir_.empty() && keyed_value(read_small(pids_dir_ + "/pids.events"), "max") > 0;
}

bool RunGroup::out_of_memory() const {
  if (memory_dir_.empty()) return false;
  const std::string events = read_small(memory_dir_ + "/memory.events");
  if (!events.empty()) return keyed_value(events, "oom_kill") > 0;
  return keyed_value(read_small(memory_dir_ + "/memory.oom_control"), "oom_kill") > 0;
}

bool RunGroup::out_of_shared_memory() const {
  if (!within_ || !out_of_memory()) return false;
  // Each bound counts the times a charge failed at it, and a charge fails
  // at the first group on its way up that it would take past its bound.
  const std::string events = read_small(memory_dir_ + "/memory.events");
  if (!events.empty()) return keyed_value(events, "max") == 0;
  const auto failed = [&](const char* file) { return read_small(memory_dir_ + file) != "0\n"; };
  return !failed("/memory.failcnt") && (::access((memory_dir_ + "/memory.memsw.failcnt").c_str(), F_OK) != 0 ||
                                        !failed("/memory.memsw.failcnt"));
}

void RunGroup::kill() const {
  if (parts_.empty()) return;
  if (unified_ && write_small(parts_.front().dir + "/cgroup.kill", "1")) return;
  // No cgroup.kill: each process in turn, stopped first so that none forks
  // meanwhile; what a fork added is found by the next round.
  for (int round = 0; round < 2; ++round)
    for (const pid_t pid : members()) ::kill(pid, round == 0 ? SIGSTOP : SIGKILL);
}

void RunGroup::end() const {
  if (parts_.empty()) return;
  const std::string events = parts_.front().dir + (unified_ ? "/cgroup.events" : "/cgroup.procs");
  for (;;) {
    if (unified_ ? keyed_value(read_small(events), "populated") == 0 : members().empty()) return;
    kill();
    // The kernel says when the group empties; a short wait where it cannot.
    const int fd = ::open(events.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    char buf[256];
    (void)!::read(fd, buf, sizeof buf);
    pollfd p{fd, POLLPRI, 0};
    ::poll(&p, 1, 20);
    ::close(fd);
  }
}

void end_run_groups_of(pid_t program) {
  const Hierarchies& h = hierarchies();
  const std::string prefix = "velk-" + std::to_string(program) + "-";
  // Each group by its name, with its part in each hierarchy; the unified
  // one first, which kill() and end() read.
  std::vector<std::unique_ptr<RunGroup>> left;
  auto part_of = [&](const std::string& name) -> RunGroup& {
    for (auto& g : left)
      if (g->parts_.front().dir.ends_with("/" + name)) return *g;
    left.push_back(std::unique_ptr<RunGroup>(new RunGroup()));
    return *left.back();
  };
  // A run's group nested in a shared memory group comes before that group.
  each_engine_group(h, [&](const std::string& dir, const std::string& name) {
    if (!name.starts_with(prefix)) return;
    RunGroup& g = part_of(name);
    g.parts_.push_back({dir, -1});
    if (!h.unified.empty() && dir.starts_with(h.unified + "/") && g.parts_.size() == 1) g.unified_ = true;
  });
  // Each ends its processes, waits until none is left and removes itself,
  // in that order: a shared group's folder goes once its runs' have.
  for (auto& g : left) g.reset();
}

bool held_to_task_limit() {
  // The kernel exempts the system's root user, also where a user namespace
  // maps another id onto it: the id ours is in the first namespace decides.
  const uint64_t uid = ::getuid();
  std::istringstream map(read_small("/proc/self/uid_map"));
  uint64_t inside = 0, outside = 0, count = 0;
  while (map >> inside >> outside >> count)
    if (uid >= inside && uid - inside < count) return outside + (uid - inside) != 0;
  return uid != 0;
}

namespace {
std::mutex g_why_mu;
std::string g_why_none;
}  // namespace

bool needs_delegated_group() {
  // Root makes its groups where it is. A person's group may be the person's
  // own folder and still not theirs to manage (a scope their manager made
  // for a launch, holding the program): only a delegated one is.
  if (groups_off_for_tests() || !held_to_task_limit()) return false;
  bool needs = false;
  each_own_group([&needs](const std::string& own, std::string_view controller) {
    if (controller.empty()) needs = !is_own_scope(base_of(own));
  });
  return needs;
}

bool settle_in_delegated_group() {
  bool settled = false;
  each_own_group([&settled](const std::string& own, std::string_view controller) {
    if (!is_own_scope(own)) return;
    const std::string leaf = own + "/" + std::string(kProgramLeaf);
    if (::mkdir(leaf.c_str(), 0755) != 0 && errno != EEXIST) return;
    // Every thread of the program moves with it.
    const bool moved = write_small(leaf + "/cgroup.procs", std::to_string(::getpid()));
    if (controller.empty()) settled = moved;
  });
  return settled;
}

void note_why_no_run_groups(std::string why) {
  std::lock_guard lock(g_why_mu);
  g_why_none = std::move(why);
}

std::string why_no_run_groups() {
  std::lock_guard lock(g_why_mu);
  return g_why_none;
}

bool run_groups_available() {
  if (groups_off_for_tests()) return false;
  if (!g_tried.load() && !g_refused.load()) RunGroup::make(0, 0);  // made and removed at once
  return !g_refused.load();
}

}  // namespace velk
