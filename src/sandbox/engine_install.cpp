#include "sandbox/engine_install.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/file_utils.h"
#include "sandbox/child_process.h"
#include "sandbox/sidecar_dirs.h"

namespace velk {
namespace fs = std::filesystem;

namespace {

// Launchers that exec launchers: a few levels, never a loop.
constexpr int kMostLaunchers = 4;
// An exec line lies near the top of a launcher; a large file is no launcher.
constexpr size_t kScriptBytes = 64 * 1024;

bool regular_file(const fs::path& p) {
  struct stat st{};
  return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool in_system_folder(const fs::path& p) {
  const std::string& s = p.native();
  for (const char* root : {"/usr/", "/bin/", "/sbin/", "/lib/", "/lib64/"})
    if (s.rfind(root, 0) == 0) return true;
  return false;
}

bool beneath_or_at(const fs::path& p, const fs::path& folder) {
  const auto [end, _] = std::mismatch(folder.begin(), folder.end(), p.begin(), p.end());
  return end == folder.end();
}

fs::path real_or_lexical(const fs::path& p) {
  std::error_code ec;
  fs::path real = fs::canonical(p, ec);
  return ec ? fs::absolute(p, ec).lexically_normal() : real;
}

// A folder many programs share, whose other files are no engine's: a bin
// folder, the home folder or one above it.
bool shared_folder(const fs::path& folder) {
  const fs::path real = real_or_lexical(folder);
  const std::string name = real.filename().string();
  if (name.empty() || name == "bin" || name == "sbin") return true;
  const char* home = std::getenv("HOME");
  return home && *home == '/' && beneath_or_at(real_or_lexical(home), real);
}

bool among_sidecar_folders(const fs::path& folder) {
  const fs::path real = real_or_lexical(folder);
  for (const auto& dir : sidecar_search_dirs())
    if (beneath_or_at(real, real_or_lexical(dir))) return true;
  return false;
}

// The first kScriptBytes of a file that starts with "#!".
std::optional<std::string> script_text(const fs::path& p) {
  // Most engines are programs: two bytes tell, before a script is read.
  if (auto magic = read_file_head(p, 2); !magic || *magic != "#!") return std::nullopt;
  auto text = read_file_head(p, kScriptBytes);
  if (!text || text->rfind("#!", 0) != 0) return std::nullopt;
  return std::move(*text);
}

// A line's shell words, quotes removed; nothing when a quote is left open.
std::optional<std::vector<std::string>> shell_words(std::string_view line) {
  std::vector<std::string> words;
  std::string word;
  bool in_word = false;
  char quote = 0;
  for (const char c : line) {
    if (quote) {
      if (c == quote) quote = 0;
      else word += c;
    } else if (c == '\'' || c == '"') {
      quote = c;
      in_word = true;
    } else if (c == ' ' || c == '\t') {
      if (in_word) words.push_back(std::move(word));
      word.clear();
      in_word = false;
    } else if (c == ';' || c == '&' || c == '|' || (c == '#' && !in_word)) {
      break;
    } else {
      word += c;
      in_word = true;
    }
  }
  if (quote) return std::nullopt;
  if (in_word) words.push_back(std::move(word));
  return words;
}

// $HOME, ${HOME} and a leading ~ as the shell would read them; nothing for
// any other expansion, which only running the script could tell.
std::optional<std::string> expand_home(std::string word) {
  const char* home_env = std::getenv("HOME");
  const std::string home = home_env ? home_env : "";
  if (word == "~" || word.rfind("~/", 0) == 0) word = home + word.substr(1);
  for (const std::string_view name : {"${HOME}", "$HOME"})
    for (size_t at; (at = word.find(name)) != std::string::npos;) word.replace(at, name.size(), home);
  if (word.find_first_of("$`") != std::string::npos) return std::nullopt;
  return word;
}

// A program a launcher execs, and whether it was looked up on PATH.
struct Launched {
  fs::path program;
  bool looked_up = false;
};

// The program an exec line names, when its words tell it.
std::optional<Launched> exec_program(const std::vector<std::string>& words) {
  for (size_t i = 1; i < words.size(); ++i) {
    const std::string& w = words[i];
    if (w.empty()) continue;
    if (w[0] == '-') {  // exec's own options; -a takes the name to give
      if (w == "-a") ++i;
      continue;
    }
    const size_t op = w.find_first_not_of("0123456789");
    if (op != std::string::npos && (w[op] == '<' || w[op] == '>')) {
      // A redirection; its file is the next word unless joined to it.
      if (w.find_first_not_of("<>", op) == std::string::npos) ++i;
      continue;
    }
    auto expanded = expand_home(w);
    if (!expanded || expanded->empty()) return std::nullopt;
    if (expanded->front() == '/') return Launched{*expanded};
    if (expanded->find('/') != std::string::npos) return std::nullopt;
    if (auto found = find_on_path(*expanded)) return Launched{*found, true};
    return std::nullopt;  // relative to a folder the script is run from
  }
  return std::nullopt;
}

// What the launcher `script` execs: the first exec line whose program is found.
std::optional<Launched> launched_program(const fs::path& script) {
  const auto text = script_text(script);
  if (!text) return std::nullopt;
  for (size_t start = 0; start < text->size();) {
    size_t end = text->find('\n', start);
    if (end == std::string::npos) end = text->size();
    std::string_view line(text->data() + start, end - start);
    start = end + 1;
    line.remove_prefix(std::min(line.size(), line.find_first_not_of(" \t")));
    if (line.rfind("exec", 0) != 0 || line.size() < 5 || (line[4] != ' ' && line[4] != '\t')) continue;
    const auto words = shell_words(line);
    if (!words) continue;
    if (auto launched = exec_program(*words); launched && regular_file(launched->program)) return launched;
  }
  return std::nullopt;
}

// What a sidecar folder links to, found once per folder: engines do not
// move while the program runs, and a large folder costs milliseconds to read.
std::vector<fs::path> link_targets(const fs::path& folder) {
  // Never destroyed: an engine may still start while the process ends.
  struct Known {
    std::mutex mutex;
    std::map<fs::path, std::vector<fs::path>> targets;
  };
  static Known& k = *new Known;
  auto& known = k.targets;
  std::lock_guard lock(k.mutex);
  if (auto it = known.find(folder); it != known.end()) return it->second;
  std::vector<fs::path> out;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (!it->is_symlink(ec)) continue;
    std::error_code e2;
    if (auto target = fs::canonical(it->path(), e2); !e2 && !in_system_folder(target)) out.push_back(std::move(target));
  }
  return known[folder] = out;
}

bool directory(const fs::path& p) {
  struct stat st{};
  return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The folder of the LibreOffice `program` belongs to. A "program" folder with
// soffice.bin and LibreOffice's own libraries is one; the folder above it is
// the installation only when it holds LibreOffice's configuration too, so a
// soffice copied into ~/Documents/program never opens ~/Documents.
std::optional<fs::path> libreoffice_folder(const fs::path& program) {
  const fs::path folder = program.parent_path();
  if (folder.filename() != "program" || !regular_file(folder / "soffice.bin")) return std::nullopt;
  if (!regular_file(folder / "libmergedlo.so") && !regular_file(folder / "libsofficeapp.so")) return std::nullopt;
  if (fs::path root = folder.parent_path();
      !root.empty() && !shared_folder(root) && directory(root / "share" / "registry"))
    return root;
  if (shared_folder(folder)) return std::nullopt;
  return folder;
}

}  // namespace

RealProgram real_program(const fs::path& given) {
  RealProgram out;
  fs::path current = given;
  for (int level = 0;; ++level) {
    out.program = real_or_lexical(current);
    if (level == kMostLaunchers) break;
    auto next = launched_program(out.program);
    if (!next) break;
    const fs::path real_next = real_or_lexical(next->program);
    if (real_next == out.program ||
        std::find(out.launchers.begin(), out.launchers.end(), real_next) != out.launchers.end())
      break;
    out.launchers.push_back(out.program);
    if (next->looked_up && !out.looked_up) out.looked_up = out.launchers.size();
    current = next->program;
  }
  return out;
}

namespace {

// The folders of the installation of `kind` that `real` belongs to.
std::vector<fs::path> installation_folders(const fs::path& given, const RealProgram& real, Installation kind) {
  std::vector<fs::path> out;
  switch (kind) {
    case Installation::ProgramOnly: break;
    case Installation::OwnFolder: {
      const fs::path folder = given.parent_path();
      // A system folder is read already, and what it links to is the system's.
      if (folder.empty() || in_system_folder(folder / "")) break;
      if (shared_folder(folder) && !among_sidecar_folders(folder)) break;
      out.push_back(folder);
      for (auto& target : link_targets(folder)) out.push_back(std::move(target));
      break;
    }
    case Installation::LibreOffice:
      if (auto folder = libreoffice_folder(real.program); folder && !in_system_folder(*folder / ""))
        out.push_back(*folder);
      break;
  }
  return out;
}

// A launcher that no engine could run: a script outside the system folders
// and the installation, whose own needs are unknown (a version manager's
// shim needs its whole folder).
bool unrunnable(const RealProgram& real, const std::vector<fs::path>& folders) {
  if (in_system_folder(real.program) || !script_text(real.program)) return false;
  return std::none_of(folders.begin(), folders.end(),
                      [&](const fs::path& f) { return beneath_or_at(real.program, f); });
}

}  // namespace

std::vector<fs::path> installation_reads(const fs::path& given, Installation kind) {
  RealProgram real = real_program(given);
  std::vector<fs::path> folders = installation_folders(given, real, kind);
  // The shell passes over a program on PATH that it may not run and looks
  // further: one no engine could run is better left closed than half open.
  if (real.looked_up && unrunnable(real, folders)) {
    real.program = real.launchers[real.looked_up - 1];
    real.launchers.resize(real.looked_up - 1);
    folders = installation_folders(given, real, kind);
  }
  std::vector<fs::path> out;
  for (const auto& p : real.launchers)
    if (!in_system_folder(p)) out.push_back(p);
  if (!in_system_folder(real.program)) out.push_back(real.program);
  out.insert(out.end(), folders.begin(), folders.end());
  return out;
}

}  // namespace velk
