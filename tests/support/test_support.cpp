#include "support/test_support.h"

#include <unistd.h>

#include <fstream>
#include <sstream>

#include "core/child_process.h"
#include "core/uuid.h"

namespace velk::test {
namespace fs = std::filesystem;

TempDir::TempDir() {
  path_ = fs::temp_directory_path() / ("velk-test-" + uuid_v4_simple());
  fs::create_directories(path_);
}
TempDir::~TempDir() {
  std::error_code ec;
  fs::remove_all(path_, ec);
}

void write_file(const fs::path& p, std::string_view content) {
  fs::create_directories(p.parent_path());
  std::ofstream f(p, std::ios::binary);
  f.write(content.data(), static_cast<std::streamsize>(content.size()));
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
  ProcessCommand cmd{"/bin/sh", {"-c", command_line}, {}, {}};
  auto r = run_process(cmd);
  if (!r) return {127, "", r.error().text()};
  return {r->second.exit_code, r->second.out, r->second.err};
}

std::string shell_quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) {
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

std::string private_env(const fs::path& dir) {
  return "XDG_CONFIG_HOME=" + shell_quote((dir / "cfg").string()) + " XDG_DATA_HOME=" +
         shell_quote((dir / "data").string()) + " VELK_MODELS_DIR=" + shell_quote((dir / "models").string()) + " ";
}

fs::path build_dir() { return VELK_BUILD_DIR; }
fs::path source_dir() { return VELK_SOURCE_DIR; }
fs::path corpus_dir() { return VELK_CORPUS_DIR; }

}  // namespace velk::test
