#pragma once
// The recorder's shared state, registered empty at start: the recording in
// progress and the flag a recording's start sets and its finish takes.
#include <memory>
#include <mutex>
#include <optional>

namespace velk {

struct RecordingSession;  // the recorder engine's record of a running recording

struct Recorder {
  std::mutex session_mu;
  std::shared_ptr<RecordingSession> session;
  std::mutex flag_mu;
  std::optional<bool> finish_flag;
};

}  // namespace velk
