#pragma once
// Every engine the program starts, in one table: the program it runs and the
// bounds it runs within. A start names its engine (ProcessCommand takes one),
// and the bounds and the rights beyond the job's own files come from here,
// never from the call site. A new engine is a new row; an engine without a
// row cannot be started. How the rights of a start follow from its job: the
// call site names what the run reads (its inputs and the data it loads) and
// writes (its work folder, its part file) in the command's Confinement; the
// row adds what the engine itself needs (a private /tmp, its installation,
// system folders of its own).
#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>
#include <vector>

#include "sandbox/confinement.h"
#include "sandbox/engine_install.h"
#include "sandbox/engine_limits.h"

namespace velk {

enum class Engine : uint8_t {
  Ffmpeg,          // conversions, encodes, joins, extracts, the encoder trial
  ScreenRecorder,  // ffmpeg grabbing the screen for a recording's segment
  Ffprobe,
  Qpdf,
  PdfHelper,       // velk-pdfium: PDFium and libqpdf work
  Tesseract,
  Typst,
  Pandoc,
  LibreOffice,
  Whisper,
  Llama,
  Gpgv,            // the LibreOffice installer's signature check
  DpkgDeb,         // the LibreOffice installer's unpacking
};
inline constexpr size_t kEngineCount = 13;

enum class MemoryRule : uint8_t {
  Standard,  // engine_memory_limit()
  Video,     // video_engine_memory_limit(): encoders hold frames per thread
};

struct EngineEntry {
  Engine engine;
  std::string_view name;     // as messages name it
  // The sidecar it runs (locate_sidecar), or the system program; empty when
  // the person chooses it (LibreOffice: find_soffice).
  std::string_view program;
  MemoryRule memory;
  // Its output follows from its input, so it may write files of at most
  // output_limit() of what it was given (RLIMIT_FSIZE).
  bool output_follows_input;
  // Ended after engine_stall_limit() without output or processor time. Off
  // only where the run waits on the person (a recording's segment).
  bool stall_watch;
  // It writes to /tmp whatever TMPDIR says: it gets a /tmp of its own.
  bool private_tmp;
  // What of itself it reads: the program it ends up running and that
  // program's installation of this kind.
  Installation installation;
  // It reads the screen through the display's socket: the only local
  // socket outside its work folder that its view holds.
  bool reaches_display;
  // Folders of the system outside the usual ones that it reads.
  std::array<std::string_view, 2> system_reads;
  // With a private /tmp: what it does in the real one where namespaces are
  // refused, whatever TMPDIR says.
  RealTmpUse real_tmp = RealTmpUse::None;
  // With its output following its input: how many times the input it may
  // write (output_limit).
  uint64_t output_per_input = kOutputPerInput;
  // Its output grows with how long it runs: it may write the least output
  // limit and, each second, the most a run of its kind honestly writes in
  // one, which its start states (ProcessCommand::written_per_second).
  bool output_follows_time = false;
};

std::span<const EngineEntry> engine_table();
const EngineEntry& engine_entry(Engine engine);

// The bounds of a start of `engine` given `inputs` (what sizes its output),
// for an engine whose output follows time `written_per_second`, and for one
// whose output follows its input, `decoded_bytes`: what the inputs' decoded
// length can fill (Confinement::decoded_bytes), its limit where larger.
ChildLimits engine_bounds(Engine engine, const std::vector<std::filesystem::path>& inputs,
                          uint64_t written_per_second = 0, uint64_t decoded_bytes = 0);

// How long it may show no sign of life; zero: no such limit.
std::chrono::milliseconds engine_stall(Engine engine);

}  // namespace velk
