#pragma once
// Shared helpers for the C++ tests: temporary folders, running velk-invoke,
// writing small files.
#include <chrono>
#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "app/app_context.h"
#include "sandbox/child_process.h"

namespace velk::test {

// The tests' own tools (fixture makers, readers of outputs, servers, the
// program under test) are not engines: neither confined nor bounded, unless
// the test confines them or gives them limits.
struct NotAnEngine {
  static ProcessCommand command(std::filesystem::path program, std::vector<std::string> args = {},
                                ChildLimits limits = {}) {
    return ProcessCommand::not_an_engine(std::move(program), std::move(args), limits);
  }
};

// A fresh folder under the system temporary folder, removed at destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::filesystem::path& rel) const { return path_ / rel; }

 private:
  std::filesystem::path path_;
};

// How long a test waits for what would otherwise hang: a limit, not a speed.
constexpr std::chrono::minutes kHangLimit{10};
// Asks `probe` again and again (every `step`) until it holds; false when
// `limit` passed first.
bool eventually(const std::function<bool()>& probe, std::chrono::milliseconds limit = kHangLimit,
                std::chrono::milliseconds step = std::chrono::milliseconds(50));

// An engine may be the first process of a process namespace of its own,
// where the numbers `$$` and `$!` mean nothing outside it. A stand-in names a
// process by its namespace and its number there: it writes
// kNamespaceWord, then the numbers.
inline constexpr const char* kNamespaceWord = "$(readlink /proc/self/ns/pid)";
struct NamedProcess {
  std::string ns;
  pid_t pid = 0;
};
// The processes a stand-in named in `file` ("<namespace> <number>...").
std::vector<NamedProcess> read_named_processes(const std::filesystem::path& file);
// Whether no live process (a zombie has ended) of that namespace has that number.
bool has_ended(const NamedProcess& p);
// Whether the process runs in a process namespace other than the test's.
bool in_own_namespace(const NamedProcess& p);
// Shell lines by which a stand-in is killed outright by the kernel, as a
// crash or the out-of-memory killer would: SIGKILL from inside its namespace
// does not reach a namespace's first process, the hard CPU limit does.
inline constexpr const char* kKilledOutright = "ulimit -t 1\nwhile :; do :; done\n";

void write_file(const std::filesystem::path& p, std::string_view content);
std::string read_file(const std::filesystem::path& p);
// UTF-8 text in another character set, as glibc's iconv names it
// ("UTF-16LE", "WINDOWS-1252", "CP932", ...); a character the set cannot
// hold fails the test.
std::string encoded(std::string_view utf8, const char* charset);
// Names in a folder, sorted.
std::vector<std::string> list_dir(const std::filesystem::path& p);

struct ShellResult {
  int exit_code = 0;
  std::string out;
  std::string err;
};
// Runs a shell command line (sh -c) and collects both outputs.
ShellResult run_shell(const std::string& command_line);
// Runs build/velk-invoke with the arguments; environment from `env_prefix`
// (e.g. "XDG_CONFIG_HOME=/tmp/x ").
ShellResult run_invoke(const std::vector<std::string>& args, const std::string& env_prefix = "");
// Environment prefix for run_invoke giving the program private folders under
// `dir`: settings in dir/cfg, data in dir/data, models in dir/models.
std::string private_env(const std::filesystem::path& dir);
// Quotes one word for sh.
std::string shell_quote(const std::string& s);
// A command prefix that runs the program where no LibreOffice can be found
// (its system folders hidden behind `empty_dir` in a private mount
// namespace), or nothing when this machine cannot do that.
std::optional<std::string> without_libreoffice(const std::filesystem::path& empty_dir);
// A command prefix that runs the program where the kernel refuses it user
// namespaces (as some systems do): in a user namespace of its own whose limit
// on them is 0. Nothing when this machine cannot make one.
std::optional<std::string> without_user_namespaces();

// A loopback HTTPS server of the tests: a Python script run as
// SCRIPT CERT KEY PORTFILE ARGS... (see tests/support/loopback_https.py),
// with a test certificate authority made in `dir` (dir/ca.pem). Stopped when
// destroyed.
class LoopbackServer {
 public:
  LoopbackServer(const std::filesystem::path& dir, const std::filesystem::path& script,
                 const std::vector<std::string>& args);
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  // Empty when running, else why it did not start.
  const std::string& failure() const { return failure_; }
  int port() const { return port_; }
  std::filesystem::path ca_file() const { return dir_ / "ca.pem"; }
  std::string base_url() const { return "https://127.0.0.1:" + std::to_string(port_); }

 private:
  std::filesystem::path dir_;
  struct Process;
  std::unique_ptr<Process> proc_;
  int port_ = 0;
  std::string failure_;
};

// Points FONTCONFIG_FILE, while it lives, at a private configuration that
// sees only the fonts in `font_dirs` (none: no font at all), with its cache
// in a folder of its own. The program's font lookups read it afresh.
class FontconfigScope {
 public:
  explicit FontconfigScope(const std::vector<std::filesystem::path>& font_dirs);
  ~FontconfigScope();
  FontconfigScope(const FontconfigScope&) = delete;
  // The configuration file, for child processes (FONTCONFIG_FILE=...).
  const std::filesystem::path& file() const { return file_; }

 private:
  TempDir dir_;
  std::filesystem::path file_;
  std::optional<std::string> previous_;
};

// Sets (a value) or unsets (nothing) environment variables while it lives,
// then puts the previous values back.
class EnvScope {
 public:
  explicit EnvScope(const std::vector<std::pair<std::string, std::optional<std::string>>>& vars);
  ~EnvScope();
  EnvScope(const EnvScope&) = delete;

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> previous_;
};

// An exclusive lock on a file (made if missing) while it lives, for work
// that test processes running side by side must do only once. Waits for the
// process holding it.
class FileLock {
 public:
  explicit FileLock(const std::filesystem::path& file);
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

 private:
  int fd_ = -1;
};

std::filesystem::path build_dir();

// Engines run confined to what their job names; a stand-in engine that logs
// how it was called writes into the folder it lives in, which this adds to
// the folders every engine of this process (and the programs it starts) may
// write (VELK_ENGINE_WRITABLE). Never a folder that holds a job's inputs.
void allow_stand_in_writes(const std::filesystem::path& folder);
// While it lives, engines are looked for in `dir` alone (VELK_BIN_DIR), and
// the stand-ins there may write beside themselves.
EnvScope stand_in_engines(const std::filesystem::path& dir);
std::filesystem::path source_dir();

// The shared real-world PDFs are not part of the checkout. The corpus is
// VELK_PDF_CORPUS, else ../shared/corpus/pdf beside the source tree; the
// files that make an engine loop are VELK_PDF_HANG_CORPUS, else
// ../shared/corpus/pdf-hang. Nothing when the folder is not there.
std::optional<std::filesystem::path> pdf_corpus_dir();
std::optional<std::filesystem::path> pdf_hang_corpus_dir();

// Keeps every event sent, as {"event", "payload"} objects.
class RecordingSink : public EventSink {
 public:
  void emit(std::string_view event, const velk::Json& payload) override {
    std::lock_guard lock(mu);
    events.push_back({{"event", std::string(event)}, {"payload", payload}});
  }
  std::mutex mu;
  std::vector<velk::Json> events;
};

enum class CorpusWalk {
  Corpus,          // the corpus alone
  WithHangCorpus,  // the corpus, then the files that make an engine loop
};
// The *.pdf files a corpus test walks, sorted per folder; none when the
// folders are missing. Never throws: parameter lists are built at discovery.
std::vector<std::filesystem::path> corpus_pdfs(CorpusWalk walk = CorpusWalk::Corpus);
// The one line a corpus test skips with when there is no corpus.
std::string no_pdf_corpus_message();

}  // namespace velk::test

// First line of a test that walks the corpus: skips it, saying so, when there is none.
#define VELK_SKIP_WITHOUT_PDF_CORPUS() \
  if (!::velk::test::pdf_corpus_dir()) GTEST_SKIP() << ::velk::test::no_pdf_corpus_message()
