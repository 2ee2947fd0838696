#pragma once
// The one door through which the program takes what an engine leaves. An
// engine may leave a link to a file it was refused, a folder, a FIFO or a
// second name of another file where its output belongs; the program, which
// may read what the engine may not, must never follow it. So an output is
// opened without following a link, checked on that descriptor (a regular
// file, its only name, on its folder's file system) and read or copied from
// that descriptor, never again by its path.
#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>

#include "core/result.h"

namespace velk {

class EngineOutput {
 public:
  // The file at `path`, in its folder (which must not be a link either).
  // Nothing when the engine left nothing there; the engine's failure
  // (foreign_output_error) when it left anything but a plain file of its own.
  static Result<std::optional<EngineOutput>> open(const std::filesystem::path& path);
  // The same, FileNotFound when nothing is there.
  static Result<EngineOutput> take(const std::filesystem::path& path);
  // A part file in the person's output folder, which may well be reached
  // through a link of theirs (the engine may write only the file itself).
  static Result<EngineOutput> take_part(const std::filesystem::path& path);

  EngineOutput(EngineOutput&& o) noexcept : fd_(o.fd_), size_(o.size_), dev_(o.dev_), ino_(o.ino_) { o.fd_ = -1; }
  EngineOutput& operator=(EngineOutput&&) = delete;
  EngineOutput(const EngineOutput&) = delete;
  ~EngineOutput();

  uint64_t size() const { return size_; }
  int descriptor() const { return fd_; }
  // Its bytes, when there are no more than `limit` of them (what the
  // program takes of an output of its kind); past it, the engine's failure
  // (oversized_output_error), and nothing is read into memory.
  Result<std::string> read(uint64_t limit) const;
  // Writes its bytes onto `destination`, made or emptied (a link there is
  // replaced, not followed).
  Status copy_to(const std::filesystem::path& destination) const;
  // Whether `path` now names this very file (after a rename).
  bool is(const std::filesystem::path& path) const;

 private:
  static Result<std::optional<EngineOutput>> open_at(const std::filesystem::path& path, bool folder_is_persons);
  EngineOutput(int fd, uint64_t size, dev_t dev, ino_t ino) : fd_(fd), size_(size), dev_(dev), ino_(ino) {}
  int fd_ = -1;
  uint64_t size_ = 0;
  dev_t dev_ = 0;
  ino_t ino_ = 0;
};

// "The engine left something other than a file of its own as its result (a
// link, a folder or another file's name), so nothing was saved".
AppError foreign_output_error();

// "the engine's result is larger than 16 MB, more than one of its kind may be,
// so it was not taken"
AppError oversized_output_error(uint64_t limit);

// Copies what the engine left at `from` onto `to` through the door.
Status copy_engine_output(const std::filesystem::path& from, const std::filesystem::path& to);
// Reads what the engine left at `path` through the door: at most `limit`
// bytes, the most an output of its kind may hold.
Result<std::string> read_engine_output(const std::filesystem::path& path, uint64_t limit);

}  // namespace velk
