/*
 * Turns the files and folders a person picked into the list of documents to process. Folders are
 * read one level deep, or the whole tree when `recursive` is set. A dev/inode stack of the folders
 * on the current path stops link cycles. Results are sorted and de-duplicated by path components.
 * LeftOut counts what the walk skipped. The registered commands expose this, the default output
 * folder, file sizes, and the process-wide flag that asks model downloads to stop.
 */
#include "commands/file_commands.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>

#include "commands/command_table.h"
#include "core/app_dirs.h"
#include "core/file_utils.h"
#include "core/json.h"

namespace velk {
namespace fs = std::filesystem;
using json = velk::Json;

std::atomic<bool>& model_download_cancelled() {
  // One flag for the whole process: cancel_model_download sets it, and nothing in this file clears
  // it.
  static std::atomic<bool> flag{false};
  return flag;
}

namespace {

// Components as compared for sorting and equality: "a//b/./c/" == "a/b/c".
std::vector<std::string_view> components(const std::string& p) {
  // Examples: "a//b/./c/" gives a, b, c; "/x" gives "/" and x; "./a" keeps its leading "." because
  // out is still empty then, so it differs from "a". The views point into `p`, which must outlive
  // them.
  std::vector<std::string_view> out;
  std::string_view s(p);
  if (!s.empty() && s.front() == '/') out.push_back("/");
  size_t i = 0;
  while (i < s.size()) {
    size_t j = s.find('/', i);
    if (j == std::string_view::npos) j = s.size();
    auto c = s.substr(i, j - i);
    if (!c.empty() && !(c == "." && !out.empty())) out.push_back(c);
    i = j + 1;
  }
  return out;
}

using DevIno = std::pair<dev_t, ino_t>;

void expand_folder(const fs::path& dir, bool recursive, std::vector<fs::path>& out, std::vector<DevIno>& walk,
                   LeftOut* left_out) {
  // A folder that cannot be opened adds nothing, so the caller sees it as empty.
  DIR* d = ::opendir(dir.c_str());
  if (!d) return;
  std::vector<std::string> names;
  while (dirent* e = ::readdir(d)) {
    std::string_view n(e->d_name);
    if (n == "." || n == "..") continue;
    names.emplace_back(n);
  }
  ::closedir(d);
  for (const auto& name : names) {
    fs::path p = dir / name;
    struct stat st{};
    // stat follows symbolic links, so a link to a file or folder counts as its target; entries
    // that cannot be statted are skipped without being counted.
    if (::stat(p.c_str(), &st) != 0) continue;
    const bool file = S_ISREG(st.st_mode);
    const bool folder = recursive && S_ISDIR(st.st_mode);
    // Sockets, pipes and devices are always skipped, and folders are skipped when not recursive,
    // none of them counted.
    if (!file && !folder) continue;
    // Hidden entries are a program's own (settings, thumbnails, version control),
    // and an empty file is no document: neither is the person's to convert.
    if (name.front() == '.' || (file && st.st_size == 0)) {
      // The hidden test comes first, so an empty hidden file counts as hidden, and a hidden folder
      // also counts as hidden.
      if (left_out) ++(name.front() == '.' ? left_out->hidden : left_out->empty);
      continue;
    }
    if (file) {
      out.push_back(std::move(p));
    } else {
      // A folder already on the walk's path is a link cycle: don't go round.
      DevIno id{st.st_dev, st.st_ino};
      // `walk` holds only the folders from the top down to here, so one folder reached by two
      // separate routes that are not a cycle is walked once per route.
      if (std::find(walk.begin(), walk.end(), id) != walk.end()) continue;
      walk.push_back(id);
      expand_folder(p, recursive, out, walk, left_out);
      walk.pop_back();
    }
  }
}

}  // namespace

std::vector<fs::path> expand_inputs(const std::vector<fs::path>& paths, bool recursive, LeftOut* left_out) {
  std::vector<fs::path> out;
  for (const auto& p : paths) {
    struct stat st{};
    // Inputs that cannot be statted, or that are neither a file nor a folder, are dropped without
    // a trace in LeftOut. Top-level files are kept even when hidden or empty: only entries found
    // inside folders are filtered.
    if (::stat(p.c_str(), &st) != 0) continue;
    if (S_ISREG(st.st_mode)) {
      out.push_back(p);
    } else if (S_ISDIR(st.st_mode)) {
      std::vector<DevIno> walk{{st.st_dev, st.st_ino}};
      const size_t before = out.size();
      expand_folder(p, recursive, out, walk, left_out);
      // A folder that produced no file at all is reported, including one whose files were all
      // hidden or empty.
      if (left_out && out.size() == before) left_out->empty_folders.push_back(p);
    }
  }
  std::vector<std::pair<std::vector<std::string_view>, size_t>> keyed;
  keyed.reserve(out.size());
  // The keys are views into the strings in `out`, so `out` must not change until `sorted` is
  // built.
  for (size_t i = 0; i < out.size(); ++i) keyed.emplace_back(components(out[i].native()), i);
  // The sort is stable, so for equal component lists the earlier input stays first and is the one
  // kept below. For example, "/a/b" picked after "/a//b" is dropped.
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<fs::path> sorted;
  sorted.reserve(out.size());
  for (size_t i = 0; i < keyed.size(); ++i) {
    if (i > 0 && keyed[i].first == keyed[i - 1].first) continue;
    sorted.push_back(out[keyed[i].second]);
  }
  return sorted;
}

fs::path documents_dir() { return user_special_dir("XDG_DOCUMENTS_DIR", "Documents"); }

fs::path default_output_dir() {
  auto docs = documents_dir();
  // Without a documents folder the result is the relative "./Velk Tools Output", resolved against
  // the current folder.
  return (docs.empty() ? fs::path(".") : docs) / "Velk Tools Output";
}

namespace {
// True only when lossy_utf8 leaves the text unchanged.
bool valid_utf8(const std::string& s) { return lossy_utf8(s) == s; }
}  // namespace

void register_file_commands(CommandTable& t) {
  t.add("expand_inputs", CommandKind::Sync, [](const CommandArgs& a, AppContext&) -> Result<json> {
    VELK_TRY_ASSIGN(paths, a.path_list("paths"));
    VELK_TRY_ASSIGN(recursive, a.boolean("recursive"));
    json out = json::array();
    for (const auto& p : expand_inputs(paths, recursive)) {
      // One path that is not valid UTF-8 fails the whole answer; no partial list is sent.
      if (!valid_utf8(p.native())) return AppError::message("path contains invalid UTF-8 characters");
      out.push_back(p.native());
    }
    return out;
  });
  // What expand_inputs leaves out of the same paths: hidden and empty files,
  // and the folders that gave no file at all.
  t.add("inputs_left_out", CommandKind::Sync, [](const CommandArgs& a, AppContext&) -> Result<json> {
    VELK_TRY_ASSIGN(paths, a.path_list("paths"));
    VELK_TRY_ASSIGN(recursive, a.boolean("recursive"));
    LeftOut left_out;
    // The same expansion as "expand_inputs" runs again; its file list is thrown away and only the
    // counts and empty folders are answered.
    expand_inputs(paths, recursive, &left_out);
    json folders = json::array();
    for (const auto& f : left_out.empty_folders) {
      if (!valid_utf8(f.native())) return AppError::message("path contains invalid UTF-8 characters");
      folders.push_back(f.native());
    }
    return json{{"hidden", left_out.hidden}, {"empty", left_out.empty}, {"emptyFolders", std::move(folders)}};
  });
  t.add("default_output_dir", CommandKind::Sync,
        [](const CommandArgs&, AppContext&) -> Result<json> { return json(default_output_dir().native()); });
  t.add("file_size", CommandKind::Sync, [](const CommandArgs& a, AppContext&) -> Result<json> {
    VELK_TRY_ASSIGN(path, a.path("path"));
    // check_input_file must pass before the size is read; a failure reading the size is answered
    // as an I/O error.
    VELK_TRY(check_input_file(path));
    std::error_code ec;
    auto size = fs::file_size(path, ec);
    if (ec) return AppError::io(ec);
    return json(static_cast<uint64_t>(size));
  });
  t.add("cancel_model_download", CommandKind::Sync, [](const CommandArgs&, AppContext&) -> Result<json> {
    model_download_cancelled() = true;
    return json(nullptr);
  });
}

}  // namespace velk
