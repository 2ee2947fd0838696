/*
 * Builds pandoc command lines and runs pandoc under confinement. pandoc_source chooses what pandoc
 * reads: a plain text turned into pandoc JSON, a UTF-8 copy of Markdown or HTML that decoding
 * changed, or the input itself. The returned PandocSource feeds pandoc_convert_args or
 * pandoc_typst_args. run_pandoc then starts the sidecar with those arguments and allows reads of
 * the source and of the pictures beside the origin. pandoc_convert joins the two steps for a plain
 * conversion.
 */
#include "engines/office/pandoc.h"

#include <fmt/format.h>

#include <algorithm>

#include "core/file_utils.h"
#include "engines/office/office_content.h"
#include "engines/office/pictures_beside.h"
#include "engines/office/zip_reader.h"
#include "sandbox/engine_limits.h"
#include "sandbox/sidecar.h"
#include "text/text_file.h"

namespace velk {
namespace fs = std::filesystem;

std::optional<std::string_view> pandoc_writer(DocFormat target) {
  switch (target) {
    case DocFormat::Docx: return "docx";
    case DocFormat::Odt: return "odt";
    case DocFormat::Md: return "markdown";
    case DocFormat::Html: return "html";
    case DocFormat::Epub: return "epub";
    case DocFormat::Rtf: return "rtf";
    case DocFormat::Txt: return "plain";
    default: return std::nullopt;
  }
}

std::optional<std::string_view> pandoc_input_format(std::string_view ext) {
  if (ext == "md" || ext == "markdown" || ext == "txt") return "markdown";
  if (ext == "docx") return "docx";
  if (ext == "html" || ext == "htm") return "html";
  if (ext == "epub") return "epub";
  if (ext == "odt") return "odt";
  if (ext == "rtf") return "rtf";
  return std::nullopt;
}

std::string_view pandoc_reader_for(const fs::path& input, std::string_view by_name) {
  // Only the three package readers are checked against the contents. The parts are tried in the
  // order docx, epub, odt, so a docx saved as .odt reads as docx.
  if (by_name != "docx" && by_name != "odt" && by_name != "epub") return by_name;
  auto zip = ZipReader::open(input);
  if (!zip) return by_name;  // pandoc says what is wrong with it
  if (zip->has("word/document.xml")) return "docx";
  if (zip->has("META-INF/container.xml")) return "epub";
  if (zip->has("content.xml")) return "odt";
  return by_name;
}

std::string plain_text_json(std::string_view text) {
  std::string out = "{\"pandoc-api-version\":[1,23,1],\"meta\":{},\"blocks\":[";
  out.reserve(text.size() + text.size() / 8 + 64);
  bool first = true;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(start, end - start);
    // A CR LF pair counts as one break. At the end of the text, end equals size, so the compare
    // fails, start moves past size and the loop ends.
    start = end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1);
    // Empty lines give no paragraph: "a", CR LF, CR LF, "b" gives two paragraphs, "a" and "b".
    if (line.empty()) continue;
    out += first ? "{\"t\":\"Para\",\"c\":[{\"t\":\"Str\",\"c\":\"" : ",{\"t\":\"Para\",\"c\":[{\"t\":\"Str\",\"c\":\"";
    first = false;
    for (char c : line) {
      const auto b = static_cast<unsigned char>(c);
      if (c == '"' || c == '\\') {
        out += '\\';
        out += c;
      } else if (b < 0x20) {
        out += fmt::format("\\u{:04x}", b);
      } else {
        out += c;  // UTF-8 as it stands
      }
    }
    out += "\"}]}";
  }
  out += "]}\n";
  return out;
}

PandocSource pandoc_source_as_is(const fs::path& input, std::string_view reader) {
  return PandocSource{input, std::string(reader), input};
}

Result<PandocSource> pandoc_source(const fs::path& input, std::string_view ext, std::string_view reader,
                                   const fs::path& work_dir) {
  if (ext == "txt") {
    VELK_TRY_ASSIGN(decoded, read_text(input));
    const fs::path document = work_dir / "text.json";
    VELK_TRY(write_whole_file(document, plain_text_json(lossy_utf8(decoded.text))));
    return PandocSource{document, "json", input, decoded.unreadable};
  }
  // pandoc reads UTF-8 only: text in another encoding goes as a UTF-8 copy.
  const bool markup = reader == "html";
  // Only the markdown and html readers can get a decoded copy; every other reader reads the file
  // untouched.
  if (reader != "markdown" && !markup) return pandoc_source_as_is(input, reader);
  VELK_TRY_ASSIGN(bytes, read_whole_file(input));
  DecodedText decoded = decode_text(bytes, markup ? TextKind::Markup : TextKind::Plain);
  // When decoding changes no byte, the input itself is read and no copy is written.
  if (decoded.text == bytes) return pandoc_source_as_is(input, reader);
  const fs::path copy = work_dir / (markup ? "text.html" : "text.md");
  VELK_TRY(write_whole_file(copy, decoded.text));
  return PandocSource{copy, std::string(reader), input, decoded.unreadable};
}

namespace {

// Absolute, so pandoc never reads a name such as "http:x.md" or "file:z.md"
// as an address.
std::string path_arg(const fs::path& p) {
  std::error_code ec;
  const fs::path abs = fs::absolute(p, ec);
  // If the absolute path cannot be formed, the path as given is used.
  return lossy_utf8((ec ? p : abs).string());
}

// The folder pandoc takes the pictures a document names from: the origin's.
void add_resource_path(std::vector<std::string>& args, const PandocSource& source) {
  args.push_back("--resource-path=" + fs::path(path_arg(source.origin)).parent_path().string());
}

}  // namespace

std::vector<std::string> pandoc_convert_args(const PandocSource& source, const fs::path& output, DocFormat target) {
  std::vector<std::string> args{"-f", source.reader, "-t", std::string(pandoc_writer(target).value_or("")),
                                "--standalone", "--sandbox"};
  if (target == DocFormat::Html) args.emplace_back("--embed-resources");
  add_resource_path(args, source);
  // The output and then the input come last, after every option.
  args.insert(args.end(), {"-o", path_arg(output), path_arg(source.path)});
  return args;
}

std::vector<std::string> pandoc_typst_args(const PandocSource& source, const fs::path& typst_source,
                                           const fs::path& media) {
  // media is passed as given, not made absolute, so it stays relative to pandoc's working folder.
  std::vector<std::string> args{"-f",           source.reader, "-t", "typst", "--standalone", "--sandbox",
                                "--extract-media=" + lossy_utf8(media.string()), "-V", "papersize=a4"};
  add_resource_path(args, source);
  args.insert(args.end(), {"-o", path_arg(typst_source), path_arg(source.path)});
  return args;
}

Status run_pandoc(std::vector<std::string> args, const PandocSource& source, const fs::path& work_dir,
                  const Confinement& writes, std::stop_token stop) {
  const auto pictures = pictures_beside(source.origin, source.reader);
  VELK_TRY_ASSIGN(cmd, sidecar_command(Engine::Pandoc, std::move(args)));
  cmd.confine = writes;
  // The source is allowed by its absolute path, the same form path_arg puts on the command line.
  cmd.confine.input(fs::path(path_arg(source.path)));
  // The pictures it names beside it, and nothing else of its folder; the
  // engine puts them where the document finds them.
  const fs::path folder = fs::path(path_arg(source.origin)).parent_path();
  std::string names;
  for (const auto& rel : pictures) {
    cmd.confine.read(folder / rel);
    // Each picture is allowed under the origin's folder and added to a newline-separated list, in
    // the form pictures_beside gave it.
    names += (names.empty() ? "" : "\n") + rel.string();
  }
  if (!names.empty()) cmd.env.emplace_back("VELK_PANDOC_PICTURES", names);
  // An empty work_dir leaves the working folder unset.
  if (!work_dir.empty()) cmd.working_dir = work_dir;
  auto ran = run_sidecar_with_timeout(cmd, "Pandoc", kPandocTimeLimit, stop);
  // pandoc's words for a package it could not open become the program's own.
  if (!ran && ran.error().text().find("couldn't unpack") != std::string::npos) return damaged_file(source.origin);
  if (!ran) return ran.error();
  return {};
}

Status pandoc_convert(const PandocSource& source, const fs::path& output, DocFormat target, std::stop_token stop) {
  // There is no work folder, and output is the only path pandoc may write.
  return run_pandoc(pandoc_convert_args(source, output, target), source, {}, Confinement{}.write(output), stop);
}

}  // namespace velk
