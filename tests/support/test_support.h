#pragma once
// Shared helpers for the C++ tests: temporary folders, running velk-invoke,
// writing small files.
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace velk::test {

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

void write_file(const std::filesystem::path& p, std::string_view content);
std::string read_file(const std::filesystem::path& p);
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

std::filesystem::path build_dir();
std::filesystem::path source_dir();
std::filesystem::path corpus_dir();

}  // namespace velk::test
