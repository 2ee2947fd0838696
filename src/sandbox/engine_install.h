#pragma once
// What an engine's own installation is, found from the program it ends up
// running rather than from the path it was started by: a person's launcher
// script in ~/bin that execs a LibreOffice elsewhere opens that LibreOffice,
// not ~/bin or the home folder above it.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <vector>

namespace velk {

// How an engine's row says what its installation is.
enum class Installation : uint8_t {
  // The program's file alone (a system program, already readable).
  ProgramOnly,
  // A program of the app's sidecar folders: the folder it was found in and
  // what the links there point at (a shared module folder, data kept
  // elsewhere), unless that is a system or shared folder.
  OwnFolder,
  // LibreOffice: the folder above the real program's "program" folder, when
  // that folder holds a LibreOffice (soffice.bin and its libraries beside the
  // program) and the folder above holds its configuration ("share/registry");
  // the "program" folder alone when only it looks like LibreOffice's.
  LibreOffice,
};

// The program a start ends up running: symbolic links followed, and a
// launcher script ("#!") followed to the program its exec line names, a few
// levels deep. `launchers` are the scripts on the way (their interpreter
// reads them), all by their real paths.
struct RealProgram {
  std::filesystem::path program;
  std::vector<std::filesystem::path> launchers;
  // The place in launchers-then-program of the first one found by its name
  // on PATH; 0 when none was.
  size_t looked_up = 0;
};
RealProgram real_program(const std::filesystem::path& given);

// Everything outside the system folders that an engine started from `given`
// reads of itself: the launchers, the real program and its installation of
// `kind`.
std::vector<std::filesystem::path> installation_reads(const std::filesystem::path& given, Installation kind);

}  // namespace velk
