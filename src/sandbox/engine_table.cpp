#include "sandbox/engine_table.h"

#include <algorithm>
#include <system_error>

namespace velk {
namespace fs = std::filesystem;

namespace {

using enum Engine;
using enum MemoryRule;

// name, program, memory, output follows input, stall watch, private /tmp,
// installation, reaches the display, system folders, its socket in /tmp
constexpr std::array<EngineEntry, kEngineCount> kTable = {{
    {Ffmpeg, "ffmpeg", "ffmpeg", Video, true, true, false, Installation::OwnFolder, false, {}, RealTmpUse::None,
     kMediaOutputPerInput},
    // What it writes follows how long the person records, at most its
    // frames uncompressed.
    {ScreenRecorder, "ffmpeg", "ffmpeg", Video, false, false, false, Installation::OwnFolder, true, {},
     RealTmpUse::None, kOutputPerInput, true},
    {Ffprobe, "ffprobe", "ffprobe", Standard, true, true, false, Installation::OwnFolder, false, {}},
    // It rewrites the PDFs it reads, its streams as they are.
    {Qpdf, "qpdf", "qpdf", Standard, true, true, false, Installation::OwnFolder, false, {}},
    // It rewrites PDFs, and draws their pages to pictures.
    {PdfHelper, "PDFium", "velk-pdfium", Standard, true, true, false, Installation::OwnFolder, false, {},
     RealTmpUse::None, kDrawnOutputPerInput},
    // Its picture library writes pictures to /tmp (a page to be put in its
    // PDF, written and read back); where namespaces are refused it gets
    // none of the real /tmp and is given only pictures it needs no copy of
    // (engines/pdf/searchable_pdf.cpp). Its PDF holds the picture it read.
    {Tesseract, "Tesseract", "tesseract", Standard, true, true, true, Installation::OwnFolder, false, {}},
    {Typst, "Typst", "typst", Standard, true, true, false, Installation::OwnFolder, false, {}},
    {Pandoc, "Pandoc", "pandoc", Standard, true, true, false, Installation::OwnFolder, false, {}},
    // Its instance's socket goes to /tmp; a document converted by it grows
    // by a bounded factor, so a bomb is stopped at the file limit.
    {LibreOffice, "LibreOffice", "", Standard, true, true, true, Installation::LibreOffice, false,
     {"/var/lib/libreoffice", "/var/spool/libreoffice"}, RealTmpUse::Sockets},
    {Whisper, "whisper", "whisper", Standard, true, true, false, Installation::OwnFolder, false, {}},
    {Llama, "the AI text model", "llama", Standard, true, true, false, Installation::OwnFolder, false, {}},
    // It writes nothing: its least limit is room enough.
    {Gpgv, "the LibreOffice installer", "/usr/bin/gpgv", Standard, true, true, false, Installation::ProgramOnly, false,
     {}},
    // What it unpacks is the package's, which packs programs a few times over.
    {DpkgDeb, "the LibreOffice installer", "/usr/bin/dpkg-deb", Standard, true, true, false,
     Installation::ProgramOnly, false, {}},
}};

// The threads each engine runs beyond one a process: `base` and `per_core`
// more a core, from the most tasks each started at once in its heaviest
// mode (bench/engine_tasks.py, on 8 cores), with room to spare, so that no
// real mode meets the kernel's bound while a thread bomb still does. With
// the 256 processes, on 8 cores: 2,432 tasks for ffmpeg, 448 for the
// recorder, 384 for the rest.
constexpr std::array<ThreadRoom, kEngineCount> kThreadRoom = {{
    // AV1 at a bit rate: 1,454 at 3840x2160, 1,181 at 1920x1080 (at a
    // quality 765 and 492); VP9 49, H.264 57. The AV1 encoder's threads
    // grow with the cores it is given: 41 on one, 595 on four.
    /* Ffmpeg */ {128, 256},
    // H.264 of the screen, as the conversions' 57.
    /* ScreenRecorder */ {64, 16},
    // One thread each: ffprobe, qpdf, Tesseract (its pages run side by side
    // in runs of their own); the PDF helper 3; Pandoc and Typst (Node) 11
    // and 15; LibreOffice 5 in 3 processes; whisper and the AI text model a
    // thread a core and Node's own; the installer's tools one or two.
    /* Ffprobe */ {64, 8},
    /* Qpdf */ {64, 8},
    /* PdfHelper */ {64, 8},
    /* Tesseract */ {64, 8},
    /* Typst */ {64, 8},
    /* Pandoc */ {64, 8},
    /* LibreOffice */ {64, 8},
    /* Whisper */ {64, 8},
    /* Llama */ {64, 8},
    /* Gpgv */ {64, 8},
    /* DpkgDeb */ {64, 8},
}};

// The table is in the order of the enumeration, so a row is found by index.
constexpr bool in_order() {
  for (size_t i = 0; i < kTable.size(); ++i)
    if (static_cast<size_t>(kTable[i].engine) != i) return false;
  return true;
}
static_assert(in_order(), "the engine table lists every engine once, in the order of Engine");

}  // namespace

std::span<const EngineEntry> engine_table() { return kTable; }

const EngineEntry& engine_entry(Engine engine) { return kTable[static_cast<size_t>(engine)]; }

ChildLimits engine_bounds(Engine engine, const std::vector<fs::path>& inputs, uint64_t written_per_second,
                          uint64_t decoded_bytes) {
  const EngineEntry& e = engine_entry(engine);
  ChildLimits limits;
  limits.memory_bytes = e.memory == Video ? video_engine_memory_limit() : engine_memory_limit();
  limits.processes = engine_process_limit();
  limits.tasks = engine_task_limit(limits.processes, kThreadRoom[static_cast<size_t>(engine)]);
  if (e.output_follows_input) {
    uint64_t total = 0;
    for (const auto& input : inputs) {
      std::error_code ec;
      const uint64_t size = fs::file_size(input, ec);
      if (!ec) total += std::min(size, UINT64_MAX - total);
    }
    limits.file_bytes = std::max(output_limit(total, e.output_per_input), decoded_bytes);
  } else if (e.output_follows_time) {
    limits.file_bytes = output_limit(0);
    limits.file_bytes_per_second = written_per_second;
  }
  return limits;
}

std::chrono::milliseconds engine_stall(Engine engine) {
  return engine_entry(engine).stall_watch ? engine_stall_limit() : std::chrono::milliseconds(0);
}

}  // namespace velk
