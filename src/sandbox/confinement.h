#pragma once
// What an engine process may touch. Engines read documents from anywhere, and
// a document can name other files or addresses (a linked picture, a playlist,
// an included text) that the engine follows as readily as its own contents.
// So every engine runs confined: it reads only its inputs, its work folder,
// its own installed folder and the system folders a program needs, writes
// only its work folder and its part file, and has no network. The kernel
// enforces it (Landlock for files, a user and network namespace of its own
// for the network, and a mount namespace whose view holds only what it may
// use, so that it reaches no local socket and learns no other file's name;
// see sandbox/engine_view.h) from before the engine's first instruction.
//
// Every engine start is confined (sandbox/child_process.h: ProcessCommand); what
// it may touch beyond the files of its job is its row in sandbox/engine_table.h.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.h"
#include "sandbox/engine_install.h"

namespace velk {

// What an engine with a /tmp of its own does in the real /tmp where
// namespaces are refused, whatever TMPDIR says.
enum class RealTmpUse : uint8_t {
  None,
  Sockets,  // makes its instance's socket, which the program removes (LibreOffice)
};

struct Confinement {
  // False only for what is no engine: the tests' own tools (see
  // ProcessCommand); an engine's start is always confined.
  bool confined = true;
  // Files or folders the engine may read (a folder: everything beneath it).
  std::vector<std::filesystem::path> reads;
  // The run's inputs, among `reads`: what an engine whose output follows its
  // input is sized by.
  std::vector<std::filesystem::path> inputs;
  // For a run whose output follows the length its inputs decode to rather
  // than their bytes (sound decoded to PCM or FLAC: an hour of silence is
  // 600 KB as FLAC and 690 MB as WAV): the most that length can fill, which
  // the caller works out from the probed length and what it asks of the
  // engine. The run may write this much where it is more than its inputs'
  // bytes allow (0: no such bound).
  uint64_t decoded_bytes = 0;
  // Files or folders it may also write (a folder: create, rename and remove
  // beneath it). A file that does not exist yet is created empty, so that
  // the engine can write it without leave to create files beside it.
  std::vector<std::filesystem::path> writes;
  // For an engine that puts files of its own in /tmp whatever TMPDIR says
  // (LibreOffice's instance socket, Tesseract's pictures): it sees an empty
  // /tmp of its own, which goes with it, where what it reads and writes
  // under /tmp stays at its place. Without namespaces its runner's TMPDIR,
  // inside its work folder, is its /tmp, and it opens nothing in the real
  // one beyond `real_tmp`. An engine's comes from its table row.
  bool private_tmp = false;
  // Local sockets it may connect to (the display's, for the screen
  // recorder): the only ones its view holds beside those in what it writes.
  // An engine's come from its table row.
  std::vector<std::filesystem::path> sockets;
  // What of itself the engine reads (sandbox/engine_install.h): from its row.
  Installation installation = Installation::ProgramOnly;
  // With `private_tmp`, where namespaces are refused: what it may do in the
  // real /tmp, and no more (it lists nothing there). From its row.
  RealTmpUse real_tmp = RealTmpUse::None;
  // With `private_tmp` in namespaces: the most its /tmp may hold, which
  // lives in memory and so is its memory limit too (0: no bound).
  uint64_t tmp_bytes = 0;

  static Confinement none() { return Confinement{false, {}, {}, 0, {}, false, {}}; }
  Confinement& read(std::filesystem::path p) {
    reads.push_back(std::move(p));
    return *this;
  }
  Confinement& input(std::filesystem::path p) {
    inputs.push_back(p);
    reads.push_back(std::move(p));
    return *this;
  }
  Confinement& write(std::filesystem::path p) {
    writes.push_back(std::move(p));
    return *this;
  }
};

// What this kernel lets the program use, found once.
struct ConfinementSupport {
  int landlock_abi = 0;            // 0: no Landlock
  // A user, network and mount namespace per engine, with a view of its own.
  bool network_namespace = false;
  // With it, a process namespace whose /proc lists only the engine's own
  // processes.
  bool own_processes = false;
};
const ConfinementSupport& confinement_support();

// One plain sentence for the run's log when engines are less confined than
// they should be on this system; empty when they are fully confined.
std::string confinement_notice();

// A Landlock ruleset prepared for one start, applied by the child before exec.
class LandlockRuleset {
 public:
  LandlockRuleset() = default;
  LandlockRuleset(LandlockRuleset&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
  LandlockRuleset& operator=(LandlockRuleset&& o) noexcept {
    std::swap(fd_, o.fd_);
    return *this;
  }
  LandlockRuleset(const LandlockRuleset&) = delete;
  ~LandlockRuleset();
  int fd() const { return fd_; }

  // Only system calls, for a child between fork and exec: forbids new
  // privileges and restricts the calling process. False when the kernel refused.
  bool apply_in_child() const;
  // What a child may be given beneath a folder of its own view.
  enum class Grant {
    Everything,  // make, read, write and remove: its private /tmp
    Read,        // read: its own /proc
    Sockets,     // make sockets, and open or remove nothing: the real /tmp for
                 // an engine that puts its instance's socket there
  };
  // For a child: lets it also do `what` beneath `dir`.
  bool allow_in_child(const char* dir, Grant what) const;

 private:
  friend Result<LandlockRuleset> make_landlock_ruleset(const Confinement&, const std::filesystem::path&);
  int fd_ = -1;
};

// The ruleset for an engine started from `program`: the system folders, the
// engine's installation (`c.installation` of the program it ends up
// running), and what `c` names. Empty (fd -1) when the
// kernel has no Landlock or `c` is not confined.
Result<LandlockRuleset> make_landlock_ruleset(const Confinement& c, const std::filesystem::path& program);

// What every confined engine may use beyond its row and its job: the system
// folders a program reads, the person's fonts, and the devices it may also
// write (those that are missing included).
struct SystemPaths {
  std::vector<std::filesystem::path> reads;
  std::vector<std::filesystem::path> devices;
};
SystemPaths system_paths();

// The display's socket when DISPLAY names a local one (":0", "unix:1.0").
std::optional<std::filesystem::path> display_socket();

// Every path outside the system folders that an engine started from `program`
// under `c` may reach: its installed folder and reads, and its writes.
struct GrantedPaths {
  std::vector<std::filesystem::path> reads;
  std::vector<std::filesystem::path> writes;
};
GrantedPaths granted_paths(const Confinement& c, const std::filesystem::path& program);

// The lines a child writes to its own /proc/self/{uid_map,gid_map} in a new
// user namespace: its ids mapped to themselves, so it sees who it is.
struct IdMaps {
  std::string uid_map;
  std::string gid_map;
};
IdMaps own_id_maps();

// For the child in a new user namespace: writes the maps above. Only system calls.
bool write_id_maps_in_child(const IdMaps& maps);

// Namespaces could not be made for one start of `engine` after all (a limit
// on their number, a policy that changed): that start goes on with Landlock
// alone, said once; the next start asks for them again.
void note_network_namespace_refused(int err, std::string_view engine);

}  // namespace velk
