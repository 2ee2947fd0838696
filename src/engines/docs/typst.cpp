/*
 * Builds typst command lines and runs them. typst_escape_lines makes a quoted Typst string.
 * typst_compile_args and typst_pdfa_args give the compile arguments. run_typst hands those
 * arguments to the sidecar runner in the given working directory, under a time limit and a stop
 * token.
 */
#include "engines/docs/typst.h"

#include "core/sidecar.h"

namespace velk {
namespace fs = std::filesystem;

// Line breaks become spaces, so a value spanning two lines stays one quoted string; backslash and
// quote are escaped so the text cannot end the string early.
std::string typst_escape_lines(std::string_view text) {
  std::string out = "\"";
  out.reserve(text.size() + 2);
  for (char c : text) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      case '\r':
      case '\n': out += ' '; break;
      default: out += c;
    }
  }
  out += '"';
  return out;
}

std::vector<std::string> typst_compile_args(const fs::path& input, const fs::path& output, const fs::path& root) {
  return {"compile", "--root", lossy_utf8(root.string()), lossy_utf8(input.string()), lossy_utf8(output.string())};
}

std::vector<std::string> typst_pdfa_args(const fs::path& input, const fs::path& output, const fs::path& root) {
  auto args = typst_compile_args(input, output, root);
  // The standard flag goes right after "compile", giving compile --pdf-standard a-2b --root ...
  args.insert(args.begin() + 1, {"--pdf-standard", "a-2b"});
  return args;
}

Status run_typst(std::vector<std::string> args, const fs::path& work_dir, std::stop_token stop) {
  VELK_TRY_ASSIGN(cmd, sidecar_command("typst", std::move(args)));
  cmd.working_dir = work_dir;
  VELK_TRY(run_sidecar_with_timeout(cmd, "Typst", kTypstTimeLimit, stop));
  return {};
}

}  // namespace velk
