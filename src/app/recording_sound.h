#pragma once
// The sound of a recording: the microphone and the computer's own sound,
// each recorded by the sound server into its own WAV file of the work folder
// on the recording clock.
#include <atomic>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/result.h"
#include "engines/capture/recording_timer.h"

namespace velk {

class SoundCapture {
 public:
  // Starts the sound thread and waits up to 10 s for every asked source to
  // run. The source's own message on failure.
  static Result<std::unique_ptr<SoundCapture>> start(const std::filesystem::path& work,
                                                     const std::optional<std::string>& mic, bool system_sound,
                                                     std::shared_ptr<RecordingTimer> timer);
  // Stops the thread and lets it run out by itself.
  ~SoundCapture();

  // Stops, waits for the files to be finished and gives those that hold
  // sound: microphone first, then the computer's sound.
  std::vector<std::filesystem::path> finish();

 private:
  SoundCapture() = default;
  std::shared_ptr<std::atomic<bool>> stop_ = std::make_shared<std::atomic<bool>>(false);
  std::thread thread_;
  std::future<std::vector<std::filesystem::path>> files_;
};

}  // namespace velk
