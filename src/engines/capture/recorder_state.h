#pragma once
// The recorder's shared state, registered empty at start: the recording in
// progress and what its stop does after the join.
#include <cstdint>
#include <memory>
#include <mutex>

namespace velk {

struct RecordingSession;  // the app layer's record of a running recording

// What the stop does once the segments are joined.
enum class FinishMode : uint8_t { CaptureVideo = 0, CaptureGif = 1, None = 2 };

struct Recorder {
  // Held through a whole start, pause or resume (segment starts included);
  // the stop holds it only to take the session.
  std::mutex session_mu;
  std::shared_ptr<RecordingSession> session;
  std::mutex finish_mu;
  FinishMode finish = FinishMode::None;
};

}  // namespace velk
