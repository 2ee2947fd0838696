/*
 * Provides the shared test helpers. Temporary folders, environment and fontconfig scopes each undo
 * their change in the destructor. A global environment probes confinement before any test runs.
 * Command runners build on run_shell and shell_quote, and some add prefixes that hide LibreOffice
 * folders or forbid user namespaces. A loopback server gets a fresh CA and certificate before its
 * Python script is started. Further helpers lock files, check processes across pid namespaces and
 * find the PDF corpus folders.
 */
#include "support/test_support.h"

#include <fcntl.h>
#include <iconv.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "core/uuid.h"
#include "sandbox/child_process.h"
#include "sandbox/confinement.h"

namespace velk::test {
namespace fs = std::filesystem;

namespace {
// What the kernel lets engines use is found once, before any test starts a
// job's thread, as the program does at its start.
class ConfinementProbedFirst : public ::testing::Environment {
 public:
  // Called only for the probing it does; the value is discarded.
  void SetUp() override { (void)confinement_support(); }
};
// The registration runs during static initialisation, so the environment is in place before gtest
// runs any test.
[[maybe_unused]] ::testing::Environment* const kProbedFirst =
    ::testing::AddGlobalTestEnvironment(new ConfinementProbedFirst);
}  // namespace

TempDir::TempDir() {
  // The UUID keeps folders of tests that run at the same time apart.
  path_ = fs::temp_directory_path() / ("velk-test-" + uuid_v4_simple());
  fs::create_directories(path_);
}
TempDir::~TempDir() {
  std::error_code ec;
  // The error_code form keeps a failed removal from throwing out of the destructor.
  fs::remove_all(path_, ec);
}

// The file holds a namespace token followed by pids; each pid is paired with that token, and an
// empty file gives no entries.
std::vector<NamedProcess> read_named_processes(const std::filesystem::path& file) {
  std::istringstream in(read_file(file));
  std::string ns;
  in >> ns;
  std::vector<NamedProcess> named;
  for (pid_t pid = 0; in >> pid;) named.push_back({ns, pid});
  return named;
}

bool in_own_namespace(const NamedProcess& p) {
  std::error_code ec;
  // Returns true when this process's pid-namespace link differs from the one recorded.
  return std::filesystem::read_symlink("/proc/self/ns/pid", ec).string() != p.ns;
}

bool has_ended(const NamedProcess& p) {
  std::error_code ec;
  // A process counts as running only when some /proc entry in the recorded namespace has the
  // recorded inner pid and is not a zombie. Every other case returns true, including an unreadable
  // /proc.
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code link_ec;
    if (std::filesystem::read_symlink(entry.path() / "ns" / "pid", link_ec).string() != p.ns) continue;
    // Its number in the innermost namespace is the last on its NSpid line.
    std::ifstream status(entry.path() / "status");
    std::string line, state;
    pid_t inner = 0;
    while (std::getline(status, line)) {
      if (line.starts_with("State:")) std::istringstream(line.substr(6)) >> state;
      if (line.starts_with("NSpid:")) {
        std::istringstream ids(line.substr(6));
        // NSpid lists ids from the outermost namespace to the innermost; for example, "NSpid: 4321
        // 7" leaves inner = 7.
        for (pid_t id = 0; ids >> id;) inner = id;
      }
    }
    if (inner == p.pid && state != "Z") return false;
  }
  return true;
}

bool eventually(const std::function<bool()>& probe, std::chrono::milliseconds limit, std::chrono::milliseconds step) {
  const auto end = std::chrono::steady_clock::now() + limit;
  // The probe runs before any sleep, so it is tried at least once even with a zero limit, and
  // immediate success costs no wait.
  while (!probe()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(step);
  }
  return true;
}

void write_file(const fs::path& p, std::string_view content) {
  fs::create_directories(p.parent_path());
  std::ofstream f(p, std::ios::binary);
  f.write(content.data(), static_cast<std::streamsize>(content.size()));
}

std::string encoded(std::string_view utf8, const char* charset) {
  iconv_t cd = iconv_open(charset, "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    ADD_FAILURE() << "iconv has no " << charset;
    return {};
  }
  // Four bytes per input byte plus four leaves room for targets of up to four bytes per character.
  // The resize below drops what is unused; after a failure, the part converted so far is returned
  // along with the recorded failure.
  std::string out(utf8.size() * 4 + 4, '\0');
  char* in = const_cast<char*>(utf8.data());
  size_t in_left = utf8.size();
  char* o = out.data();
  size_t o_left = out.size();
  if (iconv(cd, &in, &in_left, &o, &o_left) == size_t(-1)) ADD_FAILURE() << charset << " cannot hold: " << utf8;
  iconv_close(cd);
  out.resize(out.size() - o_left);
  return out;
}

std::string read_file(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

std::vector<std::string> list_dir(const fs::path& p) {
  std::vector<std::string> names;
  for (auto& e : fs::directory_iterator(p)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

ShellResult run_shell(const std::string& command_line) {
  // The test's own tools (fixture makers, readers of outputs) are not engines.
  const ProcessCommand cmd = NotAnEngine::command("/bin/sh", {"-c", command_line});
  // What they print is read whole: a workbook's part, a document's text.
  RunLimits limits;
  // The output limit is 1 GiB.
  limits.max_out_bytes = size_t(1) << 30;
  auto r = run_process(cmd, limits);
  // When the process cannot be started, the result is exit code 127 with the error text as stderr.
  if (!r) return {127, "", r.error().text()};
  return {r->second.exit_code, r->second.out, r->second.err};
}

std::string shell_quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) {
    // Each quote closes the quoting, adds an escaped quote and reopens it; for example, it's
    // becomes 'it'\''s'.
    if (c == '\'') q += "'\\''";
    else q += c;
  }
  return q + "'";
}

ShellResult run_invoke(const std::vector<std::string>& args, const std::string& env_prefix) {
  std::string line = env_prefix + shell_quote((build_dir() / "velk-invoke").string());
  for (auto& a : args) line += " " + shell_quote(a);
  return run_shell(line);
}

std::optional<std::string> without_libreoffice(const fs::path& empty_dir) {
  fs::create_directories(empty_dir);
  const std::string e = shell_quote(empty_dir.string());
  // The prefix runs the command in a private mount namespace with the empty folder bound over each
  // LibreOffice folder that exists, then execs the command with its own arguments. It exits 97 if
  // a bind fails.
  const std::string prefix =
      "unshare -m --propagation private sh -c '"
      "for d in /usr/lib/libreoffice /opt/libreoffice*; do [ ! -d \"$d\" ] || mount --bind " + e +
      " \"$d\" || exit 97; done; exec \"$0\" \"$@\"' ";
  // The prefix is tried on `true` first; nullopt means this system cannot hide the folders.
  if (run_shell(prefix + "true").exit_code != 0) return std::nullopt;
  return prefix;
}

std::optional<std::string> without_user_namespaces() {
  // Inside a user namespace mapped to root, the namespace limit is set to 0. The prefix is kept
  // only if it runs and a nested `unshare --user` then fails.
  const std::string prefix =
      "unshare --user --map-root-user sh -c "
      "'echo 0 > /proc/sys/user/max_user_namespaces || exit 97; exec \"$0\" \"$@\"' ";
  // Refused inside: a further namespace cannot be made.
  if (run_shell(prefix + "true").exit_code != 0 || run_shell(prefix + "unshare --user true").exit_code == 0)
    return std::nullopt;
  return prefix;
}

std::string private_env(const fs::path& dir) {
  // The trailing space lets the command follow the prefix directly.
  return "XDG_CONFIG_HOME=" + shell_quote((dir / "cfg").string()) + " XDG_DATA_HOME=" +
         shell_quote((dir / "data").string()) + " VELK_MODELS_DIR=" + shell_quote((dir / "models").string()) + " ";
}

struct LoopbackServer::Process {
  ChildProcess child;
};

LoopbackServer::LoopbackServer(const fs::path& dir, const fs::path& script, const std::vector<std::string>& args)
    : dir_(dir) {
  write_file(dir / "ext.cnf", "subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n");
  // A CA and a server certificate signed by it are made in `dir`, both valid for two days. A
  // failure leaves failure_ set and no server.
  auto r = run_shell(
      "cd " + shell_quote(dir.string()) +
      " && openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout ca.key -out ca.pem"
      " -days 2 -subj /CN=velk-test-ca -addext basicConstraints=critical,CA:TRUE"
      " -addext keyUsage=critical,keyCertSign,cRLSign"
      " && openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout srv.key -out srv.csr"
      " -subj /CN=127.0.0.1"
      " && openssl x509 -req -in srv.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out srv.pem -days 2"
      " -extfile ext.cnf");
  if (r.exit_code != 0) {
    failure_ = "openssl failed: " + r.err;
    return;
  }
  const fs::path portfile = dir / "port";
  // The script receives the certificate, the key and the port file, then any extra arguments.
  std::vector<std::string> argv = {script.string(), (dir / "srv.pem").string(), (dir / "srv.key").string(),
                                   portfile.string()};
  argv.insert(argv.end(), args.begin(), args.end());
  const ProcessCommand server = NotAnEngine::command("/usr/bin/python3", argv);  // listening on the network
  auto p = ChildProcess::spawn(server);
  if (!p) {
    failure_ = p.error().text();
    return;
  }
  // The child is held for the object's lifetime.
  proc_ = std::make_unique<Process>(Process{std::move(*p)});
  // The server writes the port once it listens.
  if (!eventually([&] { return fs::exists(portfile); })) {
    failure_ = "the test server did not start";
    return;
  }
  // On the failure paths above, port_ keeps its initial value and failure_ says why.
  port_ = std::stoi(read_file(portfile));
}

LoopbackServer::~LoopbackServer() = default;

// The file is created if it is missing. The exclusive flock is retried when interrupted and lasts
// until the descriptor is closed in the destructor; if open fails, no lock is taken.
FileLock::FileLock(const fs::path& file) : fd_(::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644)) {
  // Without the lock each process does the work itself: slower, still right.
  if (fd_ >= 0)
    while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
    }
}

FileLock::~FileLock() {
  if (fd_ >= 0) ::close(fd_);
}

fs::path build_dir() { return VELK_BUILD_DIR; }
fs::path source_dir() { return VELK_SOURCE_DIR; }

namespace {
// The folder the variable names, else ../shared/corpus/<name> beside the source tree.
fs::path shared_folder(const char* variable, const char* beside_source) {
  // A set, non-empty variable wins over the folder beside the source tree.
  if (const char* v = std::getenv(variable); v && *v) return v;
  return (source_dir().parent_path() / "shared" / "corpus" / beside_source).lexically_normal();
}

std::optional<fs::path> if_folder(const fs::path& p) {
  std::error_code ec;
  if (fs::is_directory(p, ec)) return p;
  return std::nullopt;
}

void add_pdfs_in(const std::optional<fs::path>& dir, std::vector<fs::path>& out) {
  if (!dir) return;
  std::vector<fs::path> found;
  std::error_code ec;
  // Iteration stops at the first error. Sorting each folder gives a stable order, and corpus_pdfs
  // lists the main corpus before the hang corpus.
  for (fs::directory_iterator it(*dir, ec), end; !ec && it != end; it.increment(ec))
    if (it->path().extension() == ".pdf") found.push_back(it->path());
  std::sort(found.begin(), found.end());
  out.insert(out.end(), found.begin(), found.end());
}
}  // namespace

std::optional<fs::path> pdf_corpus_dir() { return if_folder(shared_folder("VELK_PDF_CORPUS", "pdf")); }
std::optional<fs::path> pdf_hang_corpus_dir() { return if_folder(shared_folder("VELK_PDF_HANG_CORPUS", "pdf-hang")); }

std::vector<fs::path> corpus_pdfs(CorpusWalk walk) {
  std::vector<fs::path> files;
  add_pdfs_in(pdf_corpus_dir(), files);
  if (walk == CorpusWalk::WithHangCorpus) add_pdfs_in(pdf_hang_corpus_dir(), files);
  return files;
}

std::string no_pdf_corpus_message() {
  return "PDF corpus not found at " + shared_folder("VELK_PDF_CORPUS", "pdf").string() +
         " (set VELK_PDF_CORPUS): corpus test skipped";
}

// Writes a fonts.conf that lists the given folders and a private cache folder, then points
// FONTCONFIG_FILE at it, keeping any earlier value so the destructor can restore it.
FontconfigScope::FontconfigScope(const std::vector<std::filesystem::path>& font_dirs) : file_(dir_ / "fonts.conf") {
  std::string conf = "<?xml version=\"1.0\"?>\n<fontconfig>\n";
  for (const auto& d : font_dirs) conf += "  <dir>" + d.string() + "</dir>\n";
  conf += "  <cachedir>" + (dir_ / "cache").string() + "</cachedir>\n</fontconfig>\n";
  write_file(file_, conf);
  if (const char* old = std::getenv("FONTCONFIG_FILE")) previous_ = old;
  ::setenv("FONTCONFIG_FILE", file_.c_str(), 1);
}

FontconfigScope::~FontconfigScope() {
  if (previous_) {
    ::setenv("FONTCONFIG_FILE", previous_->c_str(), 1);
  } else {
    ::unsetenv("FONTCONFIG_FILE");
  }
}

// The earlier value of each variable is recorded in order; a nullopt value unsets the variable.
EnvScope::EnvScope(const std::vector<std::pair<std::string, std::optional<std::string>>>& vars) {
  for (const auto& [name, value] : vars) {
    const char* old = std::getenv(name.c_str());
    previous_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    if (value) ::setenv(name.c_str(), value->c_str(), 1);
    else ::unsetenv(name.c_str());
  }
}

EnvScope::~EnvScope() {
  // Restoring in reverse order means a name listed twice ends with the value it had before the
  // scope began.
  for (auto it = previous_.rbegin(); it != previous_.rend(); ++it) {
    if (it->second) ::setenv(it->first.c_str(), it->second->c_str(), 1);
    else ::unsetenv(it->first.c_str());
  }
}

void allow_stand_in_writes(const fs::path& folder) {
  const char* now = std::getenv("VELK_ENGINE_WRITABLE");
  // The folder is appended with a colon separator; for example, "a" plus folder b gives "a:b".
  // This change is not undone.
  std::string value = now && *now ? std::string(now) + ":" : std::string();
  ::setenv("VELK_ENGINE_WRITABLE", (value + folder.string()).c_str(), 1);
}

EnvScope stand_in_engines(const fs::path& dir) {
  // Both variables are restored when the returned scope ends.
  return EnvScope({{"VELK_BIN_DIR", dir.string()}, {"VELK_ENGINE_WRITABLE", dir.string()}});
}

}  // namespace velk::test
