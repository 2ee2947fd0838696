#include "sandbox/confinement.h"
#include "sandbox/hand_off.h"
#include "sandbox/run_group.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string_view>

#include "sandbox/engine_view.h"
#include "sandbox/engine_install.h"
#include "sandbox/sidecar_dirs.h"

namespace velk {
namespace fs = std::filesystem;

namespace {

// The kernel's Landlock interface, by its numbers (the system's headers may
// be older than the kernel the program runs on).
#ifndef SYS_landlock_create_ruleset
constexpr long SYS_landlock_create_ruleset = 444;
constexpr long SYS_landlock_add_rule = 445;
constexpr long SYS_landlock_restrict_self = 446;
#endif
constexpr uint32_t kCreateRulesetVersion = 1u << 0;
constexpr int kRulePathBeneath = 1;

constexpr uint64_t kExecute = 1ull << 0;
constexpr uint64_t kWriteFile = 1ull << 1;
constexpr uint64_t kReadFile = 1ull << 2;
constexpr uint64_t kReadDir = 1ull << 3;
constexpr uint64_t kMakeSock = 1ull << 9;
constexpr uint64_t kTruncate = 1ull << 14;
constexpr uint64_t kIoctlDev = 1ull << 15;
// Rights that mean something on a file (the rest are about a folder's entries).
constexpr uint64_t kFileRights = kExecute | kWriteFile | kReadFile | kTruncate | kIoctlDev;
constexpr uint64_t kReadRights = kExecute | kReadFile | kReadDir;
constexpr uint64_t kNetBindTcp = 1ull << 0;
constexpr uint64_t kNetConnectTcp = 1ull << 1;
constexpr uint64_t kScopeAbstractUnixSocket = 1ull << 0;
// Signals only to processes of its own confinement: an engine cannot stop
// the program that started it, nor any other program of the person's.
constexpr uint64_t kScopeSignal = 1ull << 1;

struct RulesetAttr {
  uint64_t handled_access_fs;
  uint64_t handled_access_net;
  uint64_t scoped;
};
struct PathBeneathAttr {
  uint64_t allowed_access;
  int32_t parent_fd;
} __attribute__((packed));

uint64_t handled_fs(int abi) {
  if (abi >= 5) return (1ull << 16) - 1;
  if (abi >= 3) return (1ull << 15) - 1;
  if (abi >= 2) return (1ull << 14) - 1;
  return (1ull << 13) - 1;
}

int landlock_abi() {
  const long v = ::syscall(SYS_landlock_create_ruleset, nullptr, 0, kCreateRulesetVersion);
  return v > 0 ? int(v) : 0;
}

std::atomic<bool> g_network_namespace_refused{false};

bool add_rule(int ruleset, const fs::path& path, uint64_t rights, uint64_t handled) {
  // The program's own copy of what an engine left is granted as the file
  // at that name, never through a link there.
  const int fd = ::open(path.c_str(), O_PATH | O_CLOEXEC | (is_handed_on(path) ? O_NOFOLLOW : 0));
  if (fd < 0) return false;
  struct stat st{};
  if (::fstat(fd, &st) == 0 && !S_ISDIR(st.st_mode)) rights &= kFileRights;
  PathBeneathAttr attr{rights & handled, fd};
  const bool ok = ::syscall(SYS_landlock_add_rule, ruleset, kRulePathBeneath, &attr, 0) == 0;
  ::close(fd);
  return ok;
}

fs::path env_dir(const char* name, const fs::path& home, const char* fallback) {
  if (const char* v = std::getenv(name); v && *v == '/') return v;
  return home.empty() ? fs::path() : home / fallback;
}

// Fonts and their configuration beyond the system's: a document may ask for
// any font the person installed.
std::vector<fs::path> user_font_dirs() {
  std::vector<fs::path> out;
  // A font configuration chosen for the person's programs.
  for (const char* name : {"FONTCONFIG_FILE", "FONTCONFIG_PATH"})
    if (const char* v = std::getenv(name); v && *v == '/') out.emplace_back(v);
  const char* h = std::getenv("HOME");
  const fs::path home = h && *h == '/' ? fs::path(h) : fs::path();
  if (!home.empty()) out.push_back(home / ".fonts");
  if (auto d = env_dir("XDG_DATA_HOME", home, ".local/share"); !d.empty()) out.push_back(d / "fonts");
  if (auto d = env_dir("XDG_CONFIG_HOME", home, ".config"); !d.empty()) out.push_back(d / "fontconfig");
  if (auto d = env_dir("XDG_CACHE_HOME", home, ".cache"); !d.empty()) out.push_back(d / "fontconfig");
  return out;
}

// Where a program, its libraries, fonts and configuration live, and the
// few kernel files that report the machine (processors, memory).
const std::vector<fs::path>& system_reads() {
  // Never destroyed: read by engines' starts, which may still run while the process ends.
  static const std::vector<fs::path>& dirs = *new std::vector<fs::path>([] {
    std::vector<fs::path> d{"/usr",           "/lib",          "/lib64",
                            "/lib32",         "/bin",          "/sbin",
                            "/etc",           "/var/cache/fontconfig",
                            // A process's own entries, for it and whatever it starts (a
                            // launcher's program has a number of its own). In its view
                            // this is a /proc of its own, listing only its processes;
                            // with Landlock alone another's memory, environment and
                            // open files stay closed (the kernel lets a confined process
                            // look into none outside its confinement), its command line not.
                            "/proc",
                            "/sys/devices/system/cpu", "/sys/devices/system/node", "/sys/fs/cgroup",
                            "/dev/urandom",   "/dev/random",   "/dev/zero"};
    return d;
  }());
  return dirs;
}

// The devices an engine may also write: /dev/null, and the graphics devices
// a hardware encoder drives.
constexpr const char* kDevices[] = {"/dev/null", "/dev/dri", "/dev/nvidiactl", "/dev/nvidia0", "/dev/nvidia-uvm"};

// The folders engines are found in, and the engine's own installation.
std::vector<fs::path> engine_reads(const fs::path& program, Installation kind) {
  std::vector<fs::path> out = sidecar_search_dirs();
  for (auto& p : installation_reads(program, kind)) out.push_back(std::move(p));
  return out;
}

// An output the engine writes but that does not exist yet is made empty, so
// the engine needs no leave to create files in the person's folder.
void ensure_file(const fs::path& p) {
  struct stat st{};
  if (::lstat(p.c_str(), &st) == 0) return;
  const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd >= 0) ::close(fd);
}

}  // namespace

const ConfinementSupport& confinement_support() {
  static const ConfinementSupport support = [] {
    ConfinementSupport s;
    s.landlock_abi = landlock_abi();
    // A /proc of its own where the kernel lets a view mount one, else the
    // system's.
    s.own_processes = engine_view_works(true);
    s.network_namespace = s.own_processes || engine_view_works(false);
    return s;
  }();
  return support;
}

namespace {

// What is said of files, network and processes, as above.
std::string confinement_words() {
  const auto& s = confinement_support();
  const bool no_net = !s.network_namespace || g_network_namespace_refused.load();
  if (s.landlock_abi == 0 && no_net)
    return "Engines run unconfined on this system: the kernel offers neither Landlock nor user namespaces, so an "
           "engine could read any of your files a document names, reach the network and connect to local sockets "
           "such as your desktop's session bus";
  if (s.landlock_abi == 0)
    return "Engines run without file confinement on this system: the kernel has no Landlock, so an engine could read "
           "any of your files a document names";
  // Landlock alone: files are kept, TCP from its network rules on, and
  // signals from its scopes on; the rest is said as it is.
  if (no_net) {
    std::string open = s.landlock_abi < 4 ? "reach the network" : "send and receive over UDP, wait for TCP connections from the network";
    open += ", connect to local sockets such as your desktop's session bus, learn whether a file exists without "
            "reading it, ";
    if (s.landlock_abi < 6) open += "send signals to your other programs, ";
    open += "and read the command lines of your other programs; LibreOffice could also make sockets of new names in "
            "/tmp, though it can open, change or remove nothing there";
    if (s.landlock_abi >= 6)
      open += ", and the screen recorder could connect to sockets of abstract names, as it does to your display's";
    return "Engines run without namespaces of their own on this system, as the kernel refuses them: an engine could " +
           open;
  }
  if (!s.own_processes)
    return "Engines can read the command lines of your other programs on this system: the kernel refuses them a "
           "list of processes of their own";
  return {};
}

}  // namespace

std::string confinement_notice() {
  std::string said = confinement_words();
  if (run_groups_available()) return said;
  // A person's engines still have their tasks bounded by the kernel
  // (RLIMIT_NPROC), which does not hold root to it.
  std::string no_group = "the system gives the program no control group for its engines";
  if (const std::string why = why_no_run_groups(); !why.empty()) no_group += " (" + why + ")";
  no_group += ", so their memory is kept by the program's own watch, which samples it, rather than by the kernel";
  if (!held_to_task_limit()) no_group += ", and so is the number of their processes";
  if (said.empty()) return "Engines run without a control group of their own on this system: " + no_group;
  return said + "; also, " + no_group;
}

void note_network_namespace_refused(int err, std::string_view engine) {
  if (g_network_namespace_refused.exchange(true)) return;
  std::fprintf(stderr,
               "%s: the kernel refused namespaces to a start of %.*s (%s): it ran with Landlock alone; each later "
               "start asks for them again\n",
               program_invocation_short_name, int(engine.size()), engine.data(), std::strerror(err));
}

LandlockRuleset::~LandlockRuleset() {
  if (fd_ >= 0) ::close(fd_);
}

bool LandlockRuleset::apply_in_child() const {
  if (fd_ < 0) return true;
  if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return false;
  return ::syscall(SYS_landlock_restrict_self, fd_, 0) == 0;
}

namespace {

// For developers' stand-in engines that record how they were called, as
// VELK_BIN_DIR is for the stand-ins themselves: set by whoever starts the
// program, never by a document.
std::vector<fs::path> developer_writable() {
  std::vector<fs::path> out;
  const char* extra = std::getenv("VELK_ENGINE_WRITABLE");
  std::string_view rest(extra ? extra : "");
  while (!rest.empty()) {
    const size_t colon = rest.find(':');
    if (const std::string_view one = rest.substr(0, colon); !one.empty()) out.emplace_back(std::string(one));
    rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
  }
  return out;
}

}  // namespace

SystemPaths system_paths() {
  SystemPaths out{system_reads(), {std::begin(kDevices), std::end(kDevices)}};
  for (auto& p : user_font_dirs()) out.reads.push_back(std::move(p));
  return out;
}

std::optional<fs::path> display_socket() {
  const char* display = std::getenv("DISPLAY");
  const std::string_view d(display ? display : "");
  const size_t colon = d.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const std::string_view host = d.substr(0, colon);
  // A path of its own before the number.
  if (!host.empty() && host.front() == '/') return fs::path(std::string(host));
  if (!host.empty() && host != "unix") return std::nullopt;  // over the network, which engines have not
  std::string_view number = d.substr(colon + 1);
  number = number.substr(0, number.find('.'));
  if (number.empty() || number.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  return fs::path("/tmp/.X11-unix") / ("X" + std::string(number));
}

GrantedPaths granted_paths(const Confinement& c, const fs::path& program) {
  GrantedPaths out{engine_reads(program, c.installation), c.writes};
  out.reads.insert(out.reads.end(), c.reads.begin(), c.reads.end());
  for (auto& p : developer_writable()) out.writes.push_back(std::move(p));
  return out;
}

Result<LandlockRuleset> make_landlock_ruleset(const Confinement& c, const fs::path& program) {
  LandlockRuleset rs;
  const int abi = confinement_support().landlock_abi;
  if (!c.confined) return rs;
  // Made with or without Landlock: an engine's own view holds only what exists.
  for (const auto& p : c.writes) ensure_file(p);
  if (abi == 0) return rs;
  const uint64_t handled = handled_fs(abi);
  // An engine that reaches a local socket (the recorder, its display's) is
  // not kept from abstract names: the X library tries the display's abstract
  // name first and, refused, never goes on to its path. In a network
  // namespace of its own no abstract name of the system's is there anyway.
  const uint64_t abstract = c.sockets.empty() ? kScopeAbstractUnixSocket : 0;
  RulesetAttr attr{handled, abi >= 4 ? kNetBindTcp | kNetConnectTcp : 0, abi >= 6 ? abstract | kScopeSignal : 0};
  const size_t size = abi >= 6 ? sizeof(RulesetAttr) : abi >= 4 ? 2 * sizeof(uint64_t) : sizeof(uint64_t);
  const long fd = ::syscall(SYS_landlock_create_ruleset, &attr, size, 0);
  if (fd < 0) return AppError::io(errno);
  rs.fd_ = int(fd);
  // Paths that are missing here (a /lib32, a font folder never made) have nothing to read.
  const SystemPaths system = system_paths();
  for (const auto& p : system.reads) add_rule(rs.fd_, p, kReadRights, handled);
  for (const auto& p : engine_reads(program, c.installation)) add_rule(rs.fd_, p, kReadRights, handled);
  for (const auto& dev : system.devices) add_rule(rs.fd_, dev, kReadFile | kWriteFile | kIoctlDev | kReadDir, handled);
  for (const auto& p : c.reads) add_rule(rs.fd_, p, kReadRights, handled);
  for (const auto& p : developer_writable()) add_rule(rs.fd_, p, handled, handled);
  for (const auto& p : c.writes)
    if (!add_rule(rs.fd_, p, handled, handled)) return AppError::io(errno ? errno : ENOENT);
  return rs;
}

bool LandlockRuleset::allow_in_child(const char* dir, Grant what) const {
  if (fd_ < 0) return true;
  const uint64_t handled = handled_fs(confinement_support().landlock_abi);
  const uint64_t rights = what == Grant::Everything ? handled
                          : what == Grant::Read    ? kReadRights
                                                   : kMakeSock;
  const int fd = ::open(dir, O_PATH | O_CLOEXEC | O_DIRECTORY);
  if (fd < 0) return false;
  PathBeneathAttr attr{rights & handled, fd};
  const bool ok = ::syscall(SYS_landlock_add_rule, fd_, kRulePathBeneath, &attr, 0) == 0;
  ::close(fd);
  return ok;
}

IdMaps own_id_maps() {
  const auto uid = ::geteuid();
  const auto gid = ::getegid();
  return {std::to_string(uid) + " " + std::to_string(uid) + " 1\n",
          std::to_string(gid) + " " + std::to_string(gid) + " 1\n"};
}

bool write_id_maps_in_child(const IdMaps& maps) {
  const auto put = [](const char* file, std::string_view text) {
    const int fd = ::open(file, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = ::write(fd, text.data(), text.size()) == ssize_t(text.size());
    ::close(fd);
    return ok;
  };
  const bool groups = put("/proc/self/setgroups", std::string_view("deny"));
  return put("/proc/self/uid_map", maps.uid_map) && groups && put("/proc/self/gid_map", maps.gid_map);
}

}  // namespace velk
