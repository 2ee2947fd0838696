#include "sandbox/engine_view.h"
#include "sandbox/hand_off.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>  // the ST_ flags statfs reports
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <deque>
#include <map>
#include <memory>
#include <optional>

namespace velk {
namespace fs = std::filesystem;

namespace {

// Where the root is built: a tmpfs over /tmp, which hides nothing the view
// needs once what lies under /tmp is open.
constexpr std::string_view kStage = "/tmp";
constexpr std::string_view kProc = "/proc";

bool under(const std::string& path, const std::string& folder) {
  return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
         (folder == "/" || path[folder.size()] == '/');
}

// Resolves `path` as the kernel would, noting each link met on the way with
// its text: in the view the same walk meets the same links and ends at the
// same real path. Nothing when a part is missing.
std::optional<std::string> resolve(const fs::path& path, std::map<std::string, std::string>& links) {
  std::map<std::string, std::string> met;
  std::deque<std::string> rest;
  for (const auto& part : path.relative_path()) rest.push_back(part.native());
  std::string done;  // "" is the root
  for (int hops = 0; !rest.empty();) {
    std::string part = std::move(rest.front());
    rest.pop_front();
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      done.resize(done.empty() ? 0 : done.rfind('/'));
      continue;
    }
    std::string next = done + "/" + part;
    struct stat st{};
    if (::lstat(next.c_str(), &st) != 0) return std::nullopt;
    if (!S_ISLNK(st.st_mode)) {
      done = std::move(next);
      continue;
    }
    char text[PATH_MAX];
    const ssize_t n = ::readlink(next.c_str(), text, sizeof text);
    if (n <= 0 || size_t(n) >= sizeof text || ++hops > 40) return std::nullopt;
    const fs::path to(std::string(text, size_t(n)));
    met.emplace(next, to.native());
    std::deque<std::string> parts;
    for (const auto& p : to.relative_path()) parts.push_back(p.native());
    rest.insert(rest.begin(), parts.begin(), parts.end());
    if (to.is_absolute()) done.clear();
  }
  links.merge(met);
  return done.empty() ? std::string("/") : done;
}

// The flags a remount must keep: a user namespace may not drop those its
// mount was given.
unsigned long kept_flags(unsigned long st) {
  unsigned long f = 0;
  if (st & ST_NOSUID) f |= MS_NOSUID;
  if (st & ST_NODEV) f |= MS_NODEV;
  if (st & ST_NOEXEC) f |= MS_NOEXEC;
  if (st & ST_NODIRATIME) f |= MS_NODIRATIME;
  if (st & ST_NOATIME) f |= MS_NOATIME;
  else if (st & ST_RELATIME) f |= MS_RELATIME;
  else f |= MS_STRICTATIME;
  return f;
}

}  // namespace

void EngineView::prepare(const Confinement& c, const fs::path& program, bool own_proc) {
  steps_.clear();
  struct Wanted {
    bool writable = false;
    bool dir = false;
  };
  std::map<std::string, Wanted> wanted;        // by real path
  std::map<std::string, std::string> links;  // by the path they are met at
  const auto want = [&](const fs::path& p, bool writable) {
    std::error_code ec;
    const auto real = resolve(fs::absolute(p, ec), links);
    struct stat st{};
    if (ec || !real || ::stat(real->c_str(), &st) != 0) return;  // nothing to see
    if (*real == "/") return;  // a view is never the whole system (an input's folder at the top)
    Wanted& w = wanted[*real];
    w.writable |= writable;
    w.dir = S_ISDIR(st.st_mode);
  };
  const SystemPaths system = system_paths();
  const GrantedPaths granted = granted_paths(c, program);
  for (const auto& p : system.reads)
    if (!own_proc || p.native() != kProc) want(p, false);
  for (const auto& p : granted.reads) want(p, false);
  for (const auto& p : system.devices) want(p, true);
  for (const auto& p : granted.writes) want(p, true);
  // A socket is reached by writing to it, never through its folder.
  for (const auto& p : c.sockets) want(p, true);
  // The standard descriptors' names, as the system makes them.
  links.emplace("/dev/fd", "/proc/self/fd");
  links.emplace("/dev/stdin", "/proc/self/fd/0");
  links.emplace("/dev/stdout", "/proc/self/fd/1");
  links.emplace("/dev/stderr", "/proc/self/fd/2");

  // Ordered by path, each folder comes before what lies in it.
  std::map<std::string, Entry> plan;
  std::vector<std::pair<std::string, bool>> bound;  // folders bound so far, writable
  const auto in_bound = [&](const std::string& path) {
    const std::pair<std::string, bool>* outer = nullptr;
    for (const auto& b : bound)
      if (path == b.first || under(path, b.first)) outer = &b;
    return outer;
  };
  for (const auto& [real, w] : wanted) {
    const auto* outer = in_bound(real);
    // What a bound folder shows with as much leave comes with it.
    if (outer && (outer->second || !w.writable)) continue;
    Entry e;
    e.step = Step::Bind;
    e.dir = w.dir;
    e.read_only = !w.writable;
    e.early = real == kStage || under(real, std::string(kStage));
    e.make_point = outer == nullptr;
    e.real = real;
    e.own_copy = is_handed_on(real);
    plan[real] = std::move(e);
    if (w.dir) bound.emplace_back(real, w.writable);
  }
  // Its /proc: of its own process namespace, where nothing else runs.
  if (own_proc) plan[std::string(kProc)].step = Step::Proc;
  // The engine's /tmp: empty, its own, and writable only for a row that asks.
  if (!plan.count(std::string(kStage))) {
    Entry& tmp = plan[std::string(kStage)];
    tmp.step = c.private_tmp ? Step::Tmp : Step::Dir;
    // What it keeps there is memory: no more than its limit.
    tmp.text = "mode=1777";
    if (c.tmp_bytes) tmp.text += ",size=" + std::to_string(c.tmp_bytes);
  }
  for (const auto& [at, text] : links) {
    if (in_bound(at) || plan.count(at)) continue;  // the bound folder holds it already
    Entry e;
    e.step = Step::Link;
    e.text = text;
    plan[at] = std::move(e);
  }
  // The folders on the way, up to the first that is bound.
  std::vector<std::string> ways;
  for (const auto& [at, e] : plan)
    if (e.step == Step::Link || e.make_point || e.step == Step::Tmp || e.step == Step::Proc)
      for (fs::path up = fs::path(at).parent_path(); up.native().size() > 1; up = up.parent_path())
        if (!in_bound(up.native())) ways.push_back(up.native());
  for (auto& way : ways) plan.try_emplace(std::move(way));  // a Dir

  for (auto& [at, e] : plan) {
    e.target = std::string(kStage) + at;
    steps_.push_back(std::move(e));
  }
  std::error_code ec;
  cwd_ = fs::current_path(ec).native();
}

bool EngineView::open_source(Entry& e) {
  e.fd = ::open(e.real.c_str(), O_PATH | O_CLOEXEC | (e.own_copy ? O_NOFOLLOW : 0));
  if (e.fd < 0) return false;
  // "/proc/self/fd/" and the number, written without the library.
  constexpr char kPrefix[] = "/proc/self/fd/";
  char digits[12];
  int n = 0;
  for (int v = e.fd; n == 0 || v > 0; v /= 10) digits[n++] = char('0' + v % 10);
  size_t i = 0;
  for (; kPrefix[i]; ++i) e.source[i] = kPrefix[i];
  while (n > 0) e.source[i++] = digits[--n];
  e.source[i] = '\0';
  return true;
}

bool EngineView::bind(Entry& e) {
  if (e.make_point) {
    if (e.dir) {
      if (::mkdir(e.target.c_str(), 0755) != 0 && errno != EEXIST) return false;
    } else {
      const int fd = ::open(e.target.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0600);
      if (fd < 0) return false;
      ::close(fd);
    }
  }
  if (::mount(e.source, e.target.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0) return false;
  if (e.read_only) {
    struct statfs mounted{};
    if (::statfs(e.target.c_str(), &mounted) != 0) return false;
    if (::mount(nullptr, e.target.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY | kept_flags(mounted.f_flags),
                nullptr) != 0)
      return false;
  }
  ::close(e.fd);
  e.fd = -1;
  return true;
}

bool EngineView::enter_in_child() {
  // Nothing done here reaches the namespace it was copied from.
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
  for (auto& e : steps_)
    if (e.step == Step::Bind && e.early && !open_source(e)) return false;
  // A literal: the child makes nothing of its own.
  const char* const stage = kStage.data();
  if (::mount("tmpfs", stage, "tmpfs", MS_NOSUID | MS_NODEV, "mode=0755") != 0) return false;
  for (auto& e : steps_) {
    switch (e.step) {
      case Step::Dir:
        if (::mkdir(e.target.c_str(), 0755) != 0 && errno != EEXIST) return false;
        break;
      case Step::Link:
        if (::symlink(e.text.c_str(), e.target.c_str()) != 0) return false;
        break;
      case Step::Tmp:
        if (::mkdir(e.target.c_str(), 0755) != 0 ||
            ::mount("tmpfs", e.target.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, e.text.c_str()) != 0)
          return false;
        break;
      case Step::Proc:
        // Mounted before the old root goes: the kernel mounts a /proc in a
        // user namespace only beside one it can see whole.
        if (::mkdir(e.target.c_str(), 0555) != 0 ||
            ::mount("proc", e.target.c_str(), "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) != 0)
          return false;
        break;
      case Step::Bind:
        if ((!e.early && !open_source(e)) || !bind(e)) return false;
        break;
    }
  }
  // The root built becomes the child's, and the old one goes (pivot_root(2)).
  if (::chdir(stage) != 0 || ::syscall(SYS_pivot_root, ".", ".") != 0 || ::umount2(".", MNT_DETACH) != 0 ||
      ::chdir("/") != 0)
    return false;
  if (::mount(nullptr, "/", nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY | MS_NOSUID | MS_NODEV, nullptr) != 0)
    return false;
  // Where it was started, when the view holds it.
  if (!cwd_.empty() && ::chdir(cwd_.c_str()) != 0) (void)!::chdir("/");
  return true;
}

int engine_view_namespaces(bool own_proc) {
  return CLONE_NEWUSER | CLONE_NEWNET | CLONE_NEWNS | (own_proc ? CLONE_NEWPID : 0);
}

bool engine_view_works(bool own_proc) {
  // All prepared here; the child, which shares this memory until it ends
  // (the parent waits meanwhile), only makes system calls on it.
  struct Probe {
    EngineView view;
    IdMaps maps;
  } probe;
  probe.view.prepare(Confinement{}, "/bin/true", own_proc);
  probe.maps = own_id_maps();
  auto stack = std::make_unique<char[]>(64 * 1024);
  const pid_t pid = ::clone(
      [](void* arg) -> int {
        auto* p = static_cast<Probe*>(arg);
        // exit_group(2) itself, as _exit would: a call the compiler knows
        // never returns makes AddressSanitizer look for the bounds of this
        // borrowed stack, and warn on every start that it found none.
        const int code = write_id_maps_in_child(p->maps) && p->view.enter_in_child() ? 0 : 1;
        ::syscall(SYS_exit_group, code);
        return code;
      },
      stack.get() + 64 * 1024, CLONE_VM | CLONE_VFORK | engine_view_namespaces(own_proc) | SIGCHLD, &probe);
  if (pid < 0) return false;
  int st = 0;
  while (::waitpid(pid, &st, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(st) && WEXITSTATUS(st) == 0;
}

}  // namespace velk
