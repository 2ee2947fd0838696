#pragma once
// pandoc, run as the sidecar "pandoc": conversions between text formats and
// documents turned into Typst sources. Its errors name "Pandoc".
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "engines/office/doc_format.h"
#include "sandbox/confinement.h"

namespace velk {

inline constexpr std::chrono::seconds kPandocTimeLimit{600};

// pandoc's writer for a target: "docx", "odt", "markdown", "html", "epub",
// "rtf", "plain"; nothing for pdf and the spreadsheet formats.
std::optional<std::string_view> pandoc_writer(DocFormat target);

// The reader for a lower-cased extension: md, markdown, txt -> "markdown";
// docx, html/htm, epub, odt, rtf their own; nothing for anything else.
std::optional<std::string_view> pandoc_input_format(std::string_view ext);

// The reader for a file's contents when its extension names a packaged
// document (docx, odt, epub): the parts inside tell which one it is, so a
// package saved under another of those names still reads. Any other reader,
// or a file that is no readable package, keeps `by_name`.
std::string_view pandoc_reader_for(const std::filesystem::path& input, std::string_view by_name);

// A plain text as pandoc's document in JSON: each line one paragraph that
// holds every character as written. pandoc's own reading of text is
// Markdown, which would take "2*3*4" for emphasis, drop "<b>" as markup and
// join the lines. JSON, not pandoc's native form: pandoc reads it in a fifth
// of the time and half the memory (a 10 MB text: 17 s and 430 MB, not 87 s
// and 900 MB).
std::string plain_text_json(std::string_view text);

// What pandoc reads for `input`. pandoc reads UTF-8 alone: a plain text
// file ("txt") is decoded (see text_file.h) and written as its JSON
// document into `work_dir`, read as "json"; a Markdown file in any other
// encoding is decoded into a UTF-8 copy there; anything else is itself, read
// with `reader`. `origin` is the input as given: the pictures it names lie
// beside it.
struct PandocSource {
  std::filesystem::path path;
  std::string reader;
  std::filesystem::path origin;
  uint64_t unreadable = 0;  // characters of a decoded text that could not be read
};
Result<PandocSource> pandoc_source(const std::filesystem::path& input, std::string_view ext, std::string_view reader,
                                   const std::filesystem::path& work_dir);
// A file pandoc reads as it is.
PandocSource pandoc_source_as_is(const std::filesystem::path& input, std::string_view reader);

// The command line of one conversion (html also embeds what it links).
std::vector<std::string> pandoc_convert_args(const PandocSource& source, const std::filesystem::path& output,
                                             DocFormat target);

// The command line that turns a document into a Typst source on A4 paper,
// its pictures extracted into `media` (relative to pandoc's working folder,
// so the source names them relative to itself).
std::vector<std::string> pandoc_typst_args(const PandocSource& source, const std::filesystem::path& typst_source,
                                           const std::filesystem::path& media);

// Runs pandoc with `args` in `work_dir` (empty: the program's own) for at
// most 600 seconds. A stop request kills it and gives Cancelled.
// It reads the source and the pictures that a Markdown or HTML input names
// beside its origin (pictures_beside), and writes only its work folder and
// what `writes` names.
Status run_pandoc(std::vector<std::string> args, const PandocSource& source, const std::filesystem::path& work_dir,
                  const Confinement& writes, std::stop_token stop);

// One conversion: the source to output with its reader and the target's writer.
Status pandoc_convert(const PandocSource& source, const std::filesystem::path& output, DocFormat target,
                      std::stop_token stop = {});

}  // namespace velk
