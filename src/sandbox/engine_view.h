#pragma once
// What an engine sees of the file system when it runs in namespaces of its
// own. Landlock decides what an engine may open, but not what it may learn
// by stat, nor which local sockets it may connect to by their path (the
// desktop's session bus in the runtime folder, the system bus, the display's
// sockets, a password agent). So the engine gets a root of its own that holds
// only what it may use: the system folders and the person's fonts, its
// installation and what it reads, what it writes, a few devices, a /proc of
// its own (it runs in a process namespace of its own, so that /proc lists
// none but its processes) and the parts of /sys it reads, the sockets its row names, and an empty /tmp
// (writable for a row with a private /tmp). The rest has no name there.
//
// The parent prepares every step; the child, between clone and exec, only
// makes system calls on them. It opens what lies under /tmp first, then
// builds the root on a tmpfs mounted over /tmp, binds each path at its place
// (read-only when it is only read), recreates the links met on the way to
// each path as links (merged /usr's /bin, a file given through a link) and
// moves into that root.
#include <filesystem>
#include <string>
#include <vector>

#include "sandbox/confinement.h"

namespace velk {

class EngineView {
 public:
  // The view of an engine started from `program` under `c`. With
  // `own_proc` the child is the first process of a process namespace of its
  // own and gets a /proc mounted for it; else the system's /proc is bound.
  void prepare(const Confinement& c, const std::filesystem::path& program, bool own_proc);
  // Only system calls, for the child in its own user and mount namespace:
  // builds the view and makes it the child's root. False on a failure
  // (errno says why). The child writes the numbers of the descriptors it
  // opens into the prepared steps.
  bool enter_in_child();

 private:
  enum class Step : unsigned char {
    Dir,   // a folder on the way to what is bound
    Link,  // a link met on the way, recreated with its text
    Tmp,   // a writable, empty /tmp of its own
    Proc,  // a /proc of its own process namespace
    Bind,  // a file or folder of the real system, at its real place
  };
  struct Entry {
    Step step = Step::Dir;
    bool dir = false;         // Bind: a folder
    bool read_only = false;   // Bind: remounted read-only
    bool early = false;       // Bind: under /tmp, so opened before the root hides it
    bool make_point = false;  // Bind: its place is made first (it lies in no bound folder)
    bool own_copy = false;    // Bind: the program's copy of what an engine left: never through a link
    std::string real;         // Bind: where it is now
    std::string target;       // where it goes, under the root being built
    std::string text;         // Link: what it points at; Tmp: its mount options
    int fd = -1;              // Bind: the child's descriptor of `real`
    char source[32] = {};     // Bind: /proc/self/fd/<fd>, written by the child
  };
  bool open_source(Entry& e);
  bool bind(Entry& e);

  std::vector<Entry> steps_;
  std::string cwd_;  // the folder the child was started in, kept when the view holds it
};

// Whether this system lets a child make the namespaces and enter a view of
// its own (with `own_proc`, in a process namespace with a /proc of its own):
// a child does what an engine's start does, and ends.
bool engine_view_works(bool own_proc);

// The namespaces an engine's clone makes: user, network, mount and, with
// `own_proc`, process.
int engine_view_namespaces(bool own_proc);

}  // namespace velk
