#include "core/engine_table.h"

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

ChildLimits engine_bounds(Engine engine, const std::vector<fs::path>& inputs, uint64_t written_per_second) {
  const EngineEntry& e = engine_entry(engine);
  ChildLimits limits;
  limits.memory_bytes = e.memory == Video ? video_engine_memory_limit() : engine_memory_limit();
  limits.processes = engine_process_limit();
  if (e.output_follows_input) {
    uint64_t total = 0;
    for (const auto& input : inputs) {
      std::error_code ec;
      const uint64_t size = fs::file_size(input, ec);
      if (!ec) total += std::min(size, UINT64_MAX - total);
    }
    limits.file_bytes = output_limit(total, e.output_per_input);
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
