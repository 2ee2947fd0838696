#pragma once
// Several documents through few LibreOffice starts. Starting LibreOffice
// costs a second or more, converting a letter a fraction of that, so the
// documents of a batch share one run. The run is confined to exactly those
// documents; a document's fault costs the others one more start.
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace velk {

struct SofficeDoc {
  std::filesystem::path input;  // as soffice is to see it (see soffice_input)
  std::stop_token stop;         // its job's: stops only its own conversion
};

// One file of a job to be converted onto `destination` (overwritten).
struct OfficeFileJob {
  std::filesystem::path input;
  std::filesystem::path destination;
  std::stop_token stop;                    // its job's
  std::function<void(double)> progress{};  // its job's, told as LibreOffice reaches the file
};

// What became of one document: its converted file (inside the batch's work
// folder), nothing when LibreOffice made no file of it (the caller says
// why in its own words), or the error of the run it was in.
using SofficeOutcome = Result<std::optional<std::filesystem::path>>;

// Converts each document to `target` (a "--convert-to" value, read with
// `filter` when given) whose files end in `ext`, in runs of documents of distinct names (soffice names its
// output after its input), one after the other, in `work_dir`.
// - A run that ends abnormally (a crash, a hang, an engine limit) keeps what
//   it finished; the documents from the one it was on are converted again,
//   each alone, so the fault stays with its own document.
// - A cancelled document ends as Cancelled; when the run was still before
//   it, the run is stopped and the others go on in a new one.
// `done(i, outcome)` is called as document i's outcome is known, `begun(i)`
// as soffice starts on document i (again, when a later run takes it again).
std::vector<SofficeOutcome> soffice_convert_all(const std::filesystem::path& soffice, std::span<const SofficeDoc> docs,
                                                const std::string& target, const std::optional<std::string>& filter,
                                                std::string_view ext, const std::filesystem::path& work_dir,
                                                const std::function<void(size_t, const SofficeOutcome&)>& done = {},
                                                const std::function<void(size_t)>& begun = {});

}  // namespace velk
