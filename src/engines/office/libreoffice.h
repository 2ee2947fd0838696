#pragma once
// LibreOffice is found on the computer, never shipped: the user's chosen
// soffice, our installer's private copy, soffice on PATH, then the standard
// folders. Every soffice run gets a fresh profile and temporary folder inside
// its own work folder, so any number run side by side (the job slots decide
// how many), each its own LibreOffice, sharing no pipe or lock file.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "engines/office/doc_format.h"
#include "engines/office/soffice_batch.h"

namespace velk {

// The first soffice found, or nothing (never an error by itself).
std::optional<std::filesystem::path> find_soffice(const std::optional<std::filesystem::path>& custom);
// The same, from the location a job's options chose (as written in Settings).
std::optional<std::filesystem::path> find_chosen_soffice(const std::optional<std::string>& chosen);

// The private copy our installer makes: "libreoffice" in the local data
// folder, holding opt/libreoffice*/program/soffice.
std::filesystem::path private_libreoffice_dir(const std::filesystem::path& data_dir);

// The places looked at after the custom path, in order, whatever exists
// (patterns expanded, highest version first). `data_dir` is our local data
// folder, `path_env` the PATH value.
std::vector<std::filesystem::path> soffice_candidates(const std::filesystem::path& data_dir,
                                                      const std::string& path_env);

// True when the file name's stem is "soffice" in any ASCII case (soffice,
// SOFFICE.EXE, soffice.bin; not .soffice or soffice2).
bool is_soffice(const std::filesystem::path& path);

// Where a conversion's profile lives: "profile" inside its work folder.
std::filesystem::path libreoffice_profile_dir(const std::filesystem::path& work_dir);

// The profile folder as the file URL soffice reads in -env:UserInstallation.
std::string profile_url(const std::filesystem::path& profile);

// The soffice command line, without the program: the inputs are converted
// one after the other, in the order given.
std::vector<std::string> soffice_args(const std::vector<std::filesystem::path>& inputs,
                                      const std::filesystem::path& out_dir, const std::filesystem::path& profile,
                                      const std::string& target, const std::optional<std::string>& filter);

inline constexpr std::chrono::seconds kLibreOfficeTimeLimit{600};

// The input as soffice should see it: itself, or, when its name leaves no
// room for the output's name beside it, a link to it named "input.<ext>" in
// `work_dir`. soffice names its output after what it was given.
Result<std::filesystem::path> soffice_input(const std::filesystem::path& input, const std::filesystem::path& work_dir);

// Runs soffice on `inputs` into `out_dir` with a fresh profile inside
// `work_dir`. The runner's errors name "LibreOffice". soffice
// exits 0 even when it converted nothing: the caller looks for the files.
// `on_line` hears soffice's report lines as they come ("convert <input> ->
// <output> using filter : <filter>" once a document is loaded).
Status run_soffice(const std::filesystem::path& soffice, const std::vector<std::filesystem::path>& inputs,
                   const std::filesystem::path& out_dir, const std::filesystem::path& work_dir,
                   const std::string& target, const std::optional<std::string>& filter, std::stop_token stop,
                   std::function<void(std::string_view)> on_line = {});
inline Status run_soffice(const std::filesystem::path& soffice, const std::filesystem::path& input,
                          const std::filesystem::path& out_dir, const std::filesystem::path& work_dir,
                          const std::string& target, const std::optional<std::string>& filter,
                          std::stop_token stop) {
  return run_soffice(soffice, std::vector<std::filesystem::path>{input}, out_dir, work_dir, target, filter,
                     std::move(stop));
}

// The "--convert-to" value soffice takes for a format: its filter where the
// extension alone is ambiguous, else the extension.
std::string soffice_target(DocFormat target);

// A document made ready for soffice in `work_dir`: its content checked
// against its name, its links outside itself dropped, and a name soffice
// can write its output beside (see soffice_input). A text file (txt, csv,
// tsv) is given as our reading of it, with the count of its characters
// that could not be read.
struct SofficeGiven {
  std::filesystem::path path;
  uint64_t unreadable = 0;
};
Result<SofficeGiven> soffice_ready_input(const std::filesystem::path& input, const std::filesystem::path& work_dir);

// The file LibreOffice made of `input`, or the sentence for one it made
// nothing of: an Office document saved with a password is protected,
// anything else damaged, named by its name.
Result<std::filesystem::path> converted_file(const SofficeOutcome& outcome, const std::filesystem::path& input);

// Any office document to PDF, copied onto `destination` (overwritten).
// `work_dir` is the caller's private work folder.
Status libreoffice_convert(const std::filesystem::path& soffice, const std::filesystem::path& input,
                           const std::filesystem::path& destination, const std::filesystem::path& work_dir,
                           std::stop_token stop = {});

// The same to another document format (a text document to docx, odt or rtf,
// keeping its pages, sections and tables as LibreOffice lays them out).
Status libreoffice_convert(const std::filesystem::path& soffice, const std::filesystem::path& input,
                           const std::filesystem::path& destination, const std::filesystem::path& work_dir,
                           DocFormat target, std::stop_token stop = {});

// The same for the file soffice_ready_input made of `input` (which names the
// document in a refusal).
Status libreoffice_convert(const std::filesystem::path& soffice, const SofficeGiven& given,
                           const std::filesystem::path& input, const std::filesystem::path& destination,
                           const std::filesystem::path& work_dir, DocFormat target, std::stop_token stop = {});

// The refusal when no LibreOffice was found: it leads to Settings, where every edition sets
// LibreOffice's location, and offers the installer only where the build can run it.
std::string libreoffice_missing_text(bool installer_available);
Result<std::filesystem::path> needs_libreoffice_error(const std::optional<std::filesystem::path>& found);

}  // namespace velk
