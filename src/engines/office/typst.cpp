/*
 * Builds the argument lists and quoted string literals the program hands to Typst, and runs the
 * Typst sidecar. escape_literal does the quoting for both escape functions, and typst_pdfa_args
 * extends typst_compile_args. Both run functions build the command through sidecar_command and set
 * its working directory before running it under kTypstTimeLimit.
 */
#include "engines/office/typst.h"

#include "sandbox/engine_limits.h"
#include "sandbox/sidecar.h"

namespace velk {
namespace fs = std::filesystem;

namespace {

// Line breaks become spaces, or \n with CRs left out when `keep_lines`.
std::string escape_literal(std::string_view text, bool keep_lines) {
  std::string out = "\"";
  out.reserve(text.size() + 2);
  for (char c : text) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      // With keep_lines a CR is dropped, so CRLF gives one \n; without it CR and LF each give a
      // space, so CRLF gives two spaces.
      case '\r':
        if (!keep_lines) out += ' ';
        break;
      case '\n': out += keep_lines ? "\\n" : " "; break;
      default: out += c;
    }
  }
  out += '"';
  return out;
}

}  // namespace

std::string typst_escape_lines(std::string_view text) { return escape_literal(text, false); }

std::string typst_escape(std::string_view text) { return escape_literal(text, true); }

std::vector<std::string> typst_compile_args(const fs::path& input, const fs::path& output, const fs::path& root) {
  return {"compile", "--root", lossy_utf8(root.string()), lossy_utf8(input.string()), lossy_utf8(output.string())};
}

std::vector<std::string> typst_pdfa_args(const fs::path& input, const fs::path& output, const fs::path& root) {
  auto args = typst_compile_args(input, output, root);
  // Inserting at position 1 puts the two flags between "compile" and "--root".
  args.insert(args.begin() + 1, {"--pdf-standard", "a-2b"});
  return args;
}

Status run_typst(std::vector<std::string> args, const fs::path& work_dir, std::stop_token stop) {
  VELK_TRY_ASSIGN(cmd, sidecar_command(Engine::Typst, std::move(args)));
  cmd.working_dir = work_dir;
  VELK_TRY(run_sidecar_with_timeout(cmd, "Typst", kTypstTimeLimit, stop));
  return {};
}

Status run_typst_beside(std::vector<std::string> args, const fs::path& work_dir, std::stop_token stop,
                        const SharedEngineMemory& shared, bool& crowded_out) {
  VELK_TRY_ASSIGN(cmd, sidecar_command(Engine::Typst, std::move(args)));
  cmd.working_dir = work_dir;
  // Only the address of `shared` is stored in the command, so it must outlive the run.
  cmd.shared_memory = &shared;
  return run_sidecar_beside(cmd, "Typst", kTypstTimeLimit, stop, crowded_out);
}

}  // namespace velk
