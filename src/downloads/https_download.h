#pragma once
// The one way a file is downloaded (models, LibreOffice, updates): over
// https into a part file, hashed while it streams, with an optional size cap
// and cancel flag. The caller keeps the part file: it decides whether the
// bytes are kept, renamed or dropped.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "core/result.h"
#include "downloads/part_file.h"

namespace velk {

struct DownloadRules {
  std::filesystem::path ca_file;  // a private certificate authority (test builds)
  long max_redirects = 5;
  long connect_timeout_seconds = 30;
  // A large file may take long: give up only when the transfer stalls, i.e.
  // moves fewer than `low_speed_bytes` a second for `low_speed_seconds`.
  long low_speed_bytes = 1;
  long low_speed_seconds = 60;
  // A body larger than this stops the transfer with `too_large` as message.
  std::optional<uint64_t> max_bytes;
  std::string too_large;
  // Polled with every piece and about once a second while the transfer
  // waits, so a cancel also ends one that has stalled.
  const std::atomic<bool>* cancel = nullptr;
  // What a failure of the connection or transfer says (libcurl's `why`;
  // `timed_out` when a time limit ended it); the plain `why` when unset.
  std::function<AppError(const std::string& why, bool timed_out)> transport_failure;
};

struct DownloadEvents {
  // With the first piece: the announced length, none when the server gives none.
  std::function<void(std::optional<uint64_t> length)> on_start;
  // After each piece is written: the bytes so far and this piece's.
  std::function<void(uint64_t done, uint64_t piece)> on_piece;
};

struct Downloaded {
  uint64_t bytes = 0;
  std::string sha256;  // hex digits
};

// Streams `url` into `part`, created (or replaced) with the first piece, or
// empty when the body is. On success the part file is finished (durable and
// closed) but not kept.
Result<Downloaded> https_download(const std::string& url, PartFile& part, const DownloadRules& rules,
                                  const DownloadEvents& events = {});

}  // namespace velk
