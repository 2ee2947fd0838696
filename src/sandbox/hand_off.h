#pragma once
// What one engine left and another is given next. The first engine could
// write the folder its result lies in, and a process of its run could change
// the result there (a link swapped in after the program checked it). So the
// program takes the result through the door (core/engine_output.h), once the
// run has ended whole, and copies it into a folder of its own that no engine
// of the job may write; the next engine is given that copy, by a name
// nothing else can change. Its rights to the copy are built without
// following a link at that name either (sandbox/confinement.h).
#include <filesystem>

#include "core/result.h"
#include "core/work_dir.h"

namespace velk {

class HandOff {
 public:
  static Result<HandOff> make();
  HandOff(HandOff&& o) noexcept;
  HandOff& operator=(HandOff&&) = delete;
  HandOff(const HandOff&) = delete;
  ~HandOff();

  // Takes what the engine left at `from` (FileNotFound when nothing; the
  // engine's failure for a link, folder or second name) and copies it here
  // under its own name; the copy's path.
  Result<std::filesystem::path> take(const std::filesystem::path& from);
  const std::filesystem::path& path() const { return dir_.path(); }

 private:
  explicit HandOff(WorkDir dir);
  WorkDir dir_;
};

// Whether `path` is a copy in a hand-off folder that exists now.
bool is_handed_on(const std::filesystem::path& path);

}  // namespace velk
