#include "engines/office/libreoffice.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fmt/format.h>

#include "core/app_dirs.h"
#include "core/engine_output.h"
#include "sandbox/limit_failure.h"
#include "core/file_utils.h"
#include "sandbox/sidecar.h"
#include "sandbox/sidecar_worded.h"
#include "engines/office/external_links.h"
#include "engines/office/libreoffice_installer.h"
#include "engines/office/office_content.h"
#include "engines/office/sheet_writers.h"
#include "engines/office/soffice_checks.h"
#include "engines/office/soffice_instance.h"
#include "engines/office/spreadsheet_reader.h"
#include "text/text_file.h"

namespace velk {
namespace fs = std::filesystem;

namespace {

bool executable_file(const fs::path& p) {
  struct stat st{};
  return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(p.c_str(), X_OK) == 0;
}

// Numbers in a folder name, for "libreoffice24.2" before "libreoffice7.4".
std::vector<long> version_of(const std::string& name) {
  std::vector<long> parts;
  for (size_t i = 0; i < name.size();) {
    if (std::isdigit(static_cast<unsigned char>(name[i]))) {
      size_t j = i;
      while (j < name.size() && std::isdigit(static_cast<unsigned char>(name[j]))) ++j;
      parts.push_back(std::strtol(name.substr(i, j - i).c_str(), nullptr, 10));
      i = j;
    } else {
      ++i;
    }
  }
  return parts;
}

// "<dir>/<prefix>*/<rest>" for every matching folder, highest version first.
std::vector<fs::path> expand(const fs::path& dir, const std::string& prefix, const fs::path& rest) {
  std::vector<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.compare(0, prefix.size(), prefix) == 0) names.push_back(name);
  }
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    const auto va = version_of(a), vb = version_of(b);
    if (va != vb) return va > vb;
    return a > b;
  });
  std::vector<fs::path> out;
  for (const auto& n : names) out.push_back(dir / n / rest);
  return out;
}

// Sandboxed builds (snap, flatpak) cannot see our temporary folders.
bool sandboxed(const fs::path& p) {
  std::error_code ec;
  const std::string real = fs::canonical(p, ec).string();
  if (ec) return false;
  return real.rfind("/snap/", 0) == 0 || real.find("/flatpak/exports/") != std::string::npos;
}

}  // namespace

bool is_soffice(const fs::path& path) {
  const std::string name = path.filename().string();
  if (name.empty() || name == "." || name == "..") return false;
  const size_t dot = name.rfind('.');
  const std::string stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
  if (stem.size() != 7) return false;
  for (size_t i = 0; i < 7; ++i) {
    char c = stem[i];
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    if (c != "soffice"[i]) return false;
  }
  return true;
}

fs::path private_libreoffice_dir(const fs::path& data_dir) { return data_dir / "libreoffice"; }

std::vector<fs::path> soffice_candidates(const fs::path& data_dir, const std::string& path_env) {
  std::vector<fs::path> out;
  if (!data_dir.empty()) {
    for (auto& p : expand(private_libreoffice_dir(data_dir) / "opt", "libreoffice", fs::path("program") / "soffice"))
      out.push_back(std::move(p));
  }
  for (size_t start = 0; start <= path_env.size();) {
    size_t end = path_env.find(':', start);
    if (end == std::string::npos) end = path_env.size();
    const std::string dir = path_env.substr(start, end - start);
    // An empty entry would mean the current folder: never look there.
    if (!dir.empty() && dir.front() == '/') {
      fs::path cand = fs::path(dir) / "soffice";
      if (!sandboxed(cand)) out.push_back(std::move(cand));
    }
    start = end + 1;
  }
  out.emplace_back("/usr/lib/libreoffice/program/soffice");
  for (auto& p : expand("/opt", "libreoffice", fs::path("program") / "soffice")) out.push_back(std::move(p));
  return out;
}

std::optional<fs::path> find_soffice(const std::optional<fs::path>& custom) {
  if (custom && is_soffice(*custom) && executable_file(*custom)) return *custom;
  const char* path_env = std::getenv("PATH");
  for (const auto& cand : soffice_candidates(local_data_dir(), path_env ? path_env : ""))
    if (executable_file(cand)) return cand;
  return std::nullopt;
}

std::optional<fs::path> find_chosen_soffice(const std::optional<std::string>& chosen) {
  return find_soffice(chosen ? std::optional<fs::path>(*chosen) : std::nullopt);
}

fs::path libreoffice_profile_dir(const fs::path& work_dir) { return work_dir / "profile"; }

std::string profile_url(const fs::path& profile) {
  std::string text = lossy_utf8(profile.string());
  std::replace(text.begin(), text.end(), '\\', '/');
  std::string url = text.rfind('/', 0) == 0 ? "file://" : "file:///";
  for (unsigned char b : text) {
    if (std::isalnum(b) && b < 0x80) {
      url += char(b);
    } else if (b == '-' || b == '.' || b == '/' || b == ':' || b == '_' || b == '~') {
      url += char(b);
    } else {
      url += fmt::format("%{:02X}", b);
    }
  }
  return url;
}

std::vector<std::string> soffice_args(const std::vector<fs::path>& inputs, const fs::path& out_dir,
                                      const fs::path& profile, const std::string& target,
                                      const std::optional<std::string>& filter) {
  std::vector<std::string> args{"-env:UserInstallation=" + profile_url(profile), "--headless", "--norestore",
                                "--nolockcheck", "--nodefault"};
  if (filter) args.push_back("--infilter=" + *filter);
  args.insert(args.end(), {"--convert-to", target, "--outdir", lossy_utf8(out_dir.string())});
  for (const auto& input : inputs) args.push_back(lossy_utf8(input.string()));
  return args;
}

namespace {
std::string libreoffice_failure_message(int exit_code, const std::vector<std::string>& lines) {
  if (exit_code > 128)
    return fmt::format(
        "LibreOffice was stopped before it finished (killed by signal {}): the computer may have run out of memory, "
        "or another program ended it",
        exit_code - 128);
  // Its launcher warns about Java on every run without it: never the cause.
  std::vector<std::string> kept;
  for (const auto& line : lines)
    if (line.find("javaldx") == std::string::npos) kept.push_back(line);
  return sidecar_failure_message("LibreOffice", kept);
}
}  // namespace

Status run_soffice(const fs::path& soffice, const std::vector<fs::path>& inputs, const fs::path& out_dir,
                   const fs::path& work_dir, const std::string& target, const std::optional<std::string>& filter,
                   std::stop_token stop, std::function<void(std::string_view)> on_line) {
  const fs::path profile = libreoffice_profile_dir(work_dir);
  ProcessCommand cmd(Engine::LibreOffice, soffice, soffice_args(inputs, out_dir, profile, target, filter));
  cmd.working_dir = work_dir;
  // It reads the documents, which may be reached through links in the work
  // folder; its own installation comes with its engine row.
  std::error_code ec;
  for (const auto& input : inputs) {
    cmd.confine.input(input);
    if (auto real = fs::canonical(input, ec); !ec) cmd.confine.read(real);
  }
  // Its temporary files ("lu*.tmp") go with the work folder, even when it is
  // killed, where a part that grew to the output limit can be seen.
  const fs::path temp = work_dir / "tmp";
  for (const auto& folder : {temp, out_dir}) {
    fs::create_directories(folder, ec);
    if (ec) return AppError::io(ec);
  }
  VELK_TRY(check_soffice_room(work_dir, inputs));
  cmd.confine.write(out_dir);  // made first: a missing one would be made a file
  cmd.env.emplace_back("TMPDIR", temp.string());
  // Its desktop settings store would write into the home folder.
  cmd.env.emplace_back("GSETTINGS_BACKEND", "memory");
  // Its first start with a fresh profile then needs no second one, which
  // would find the first one's socket still in the real /tmp.
  const bool marked = mark_profile_of_this_build(profile, soffice);
  auto run = run_sidecar_worded(cmd, "LibreOffice", kLibreOfficeTimeLimit, stop, libreoffice_failure_message, on_line);
  // Where namespaces were refused it could make its socket in the real /tmp
  // but not remove it. An installation that does not say its build started
  // itself again and stopped at that socket: once more, its profile made.
  if (remove_instance_socket(profile) && !run && !marked && !stop.stop_requested()) {
    run = run_sidecar_worded(cmd, "LibreOffice", kLibreOfficeTimeLimit, stop, libreoffice_failure_message, on_line);
    remove_instance_socket(profile);
  }
  const ChildLimits limits = cmd.limits();
  const bool hit_file_limit = reached_file_limit(limits, temp) || reached_file_limit(limits, out_dir);
  // Looked at before its files go: they may be what filled the disk.
  const Status room_left = check_soffice_not_full(work_dir);
  // The profile is this run's alone: nothing of it is kept for the next one.
  fs::remove_all(profile, ec);
  fs::remove_all(temp, ec);
  const bool wrote_nothing = !fs::exists(out_dir, ec) || fs::is_empty(out_dir, ec);
  const bool failed = run ? wrote_nothing : !run.error().is(AppError::Kind::Cancelled);
  if (failed && !room_left) return room_left.error();
  if (!run) return run.error();
  // soffice stopped by the file limit ends as if the file could not be
  // loaded, without the temporary file it was writing: a part at the limit,
  // or a run that wrote as much and made nothing, says which it was.
  if (hit_file_limit || (wrote_nothing && wrote_to_file_limit(limits, *run))) return file_limit_error(limits);
  return {};
}

Result<fs::path> soffice_input(const fs::path& input, const fs::path& work_dir) {
  // Room for an output extension of up to 16 bytes.
  constexpr size_t kLongest = 255 - 16;
  if (input.filename().native().size() <= kLongest) return input;
  const std::string ext = lower_extension(input);
  const fs::path link = work_dir / (ext.empty() || ext.size() > 16 ? "input" : "input." + ext);
  std::error_code ec;
  fs::create_symlink(fs::absolute(input, ec), link, ec);
  if (ec) return AppError::io(ec);
  return link;
}

std::string soffice_target(DocFormat target) {
  switch (target) {
    case DocFormat::Docx: return "docx:MS Word 2007 XML";
    case DocFormat::Txt: return "txt:Text (encoded):UTF8";
    default: return std::string(doc_format_name(target));
  }
}

namespace {

// soffice reads text in the system's encoding and splits CSV at commas: it
// is given the text as our one reading of text files sees it. A CSV becomes
// the spreadsheet of the cells the spreadsheet reader reads (the file's own
// separator, decimal mark and quoting), laid out so every value prints whole;
// plain text becomes UTF-8 with a mark.
Result<std::optional<SofficeGiven>> decoded_text_copy(const fs::path& input, const std::string& ext,
                                                      const fs::path& work_dir) {
  if (ext != "csv" && ext != "tsv" && ext != "txt") return std::optional<SofficeGiven>();
  const std::string stem = file_stem_text(input);
  const std::string name = stem.size() <= 200 ? stem : "input";
  if (ext == "txt") {
    VELK_TRY_ASSIGN(decoded, read_text(input));
    const fs::path copy = work_dir / (name + ".txt");
    VELK_TRY(write_whole_file(copy, "\xEF\xBB\xBF" + decoded.text));
    return std::optional<SofficeGiven>(SofficeGiven{copy, decoded.unreadable});
  }
  VELK_TRY_ASSIGN(sheets, read_spreadsheet(input));
  const fs::path copy = work_dir / (name + ".ods");
  VELK_TRY(write_ods_package(sheets, copy, OdsLayout::Print));
  uint64_t unreadable = 0;
  for (const auto& sheet : sheets) unreadable += sheet.unreadable;
  return std::optional<SofficeGiven>(SofficeGiven{copy, unreadable});
}

}  // namespace

Result<SofficeGiven> soffice_ready_input(const fs::path& input, const fs::path& work_dir) {
  const std::string ext = lower_extension(input);
  VELK_TRY(check_office_content(input, ext));
  VELK_TRY_ASSIGN(decoded, decoded_text_copy(input, ext, work_dir));
  if (decoded) return *decoded;
  VELK_TRY_ASSIGN(safe, without_external_links(input, work_dir));
  VELK_TRY_ASSIGN(given, soffice_input(safe, work_dir));
  return SofficeGiven{given};
}

Result<fs::path> converted_file(const SofficeOutcome& outcome, const fs::path& input) {
  if (!outcome) return outcome.error();
  // soffice exits 0 whatever happened: the file is the only sign of success.
  if (*outcome) {
    VELK_TRY(check_soffice_pdf(**outcome, input));
    return **outcome;
  }
  const std::string name = path_display(input.filename());
  if (is_encrypted_package(input)) return password_protected_error(input);
  return AppError::unsupported_file(fmt::format("LibreOffice could not read {}", name));
}

Status libreoffice_convert(const fs::path& soffice, const fs::path& input, const fs::path& destination,
                           const fs::path& work_dir, DocFormat target, std::stop_token stop) {
  VELK_TRY_ASSIGN(given, soffice_ready_input(input, work_dir));
  return libreoffice_convert(soffice, given, input, destination, work_dir, target, std::move(stop));
}

Status libreoffice_convert(const fs::path& soffice, const SofficeGiven& given, const fs::path& input,
                           const fs::path& destination, const fs::path& work_dir, DocFormat target,
                           std::stop_token stop) {
  const SofficeDoc doc{given.path, stop};
  const auto outcomes = soffice_convert_all(soffice, std::span<const SofficeDoc>(&doc, 1), soffice_target(target),
                                            std::nullopt, doc_format_name(target), work_dir);
  VELK_TRY_ASSIGN(produced, converted_file(outcomes.front(), input));
  return copy_engine_output(produced, destination);
}

Status libreoffice_convert(const fs::path& soffice, const fs::path& input, const fs::path& destination,
                           const fs::path& work_dir, std::stop_token stop) {
  return libreoffice_convert(soffice, input, destination, work_dir, DocFormat::Pdf, stop);
}

std::string libreoffice_missing_text(bool installer_available) {
  if (installer_available)
    return "PDF to Word needs LibreOffice (free). Install it with one click in Settings, or set its location there.";
  return "PDF to Word needs LibreOffice (free). Install it with your system's package manager, or set its location in "
         "Settings (the one-click installer is not available in this build).";
}

Result<fs::path> needs_libreoffice_error(const std::optional<fs::path>& found) {
  if (found) return *found;
  return AppError::unsupported_file(libreoffice_missing_text(LoInstallerSettings::build().available()));
}

}  // namespace velk
