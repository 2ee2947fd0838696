/*
 * Records the asked sound sources into WAV files of the work folder on a thread of their own.
 * start launches that thread, which opens the microphone and then the system monitor and reports
 * success or the first failure through a promise; start waits on it. The thread then runs one
 * detached reader per source, each writing samples on the shared timer, and polls a shared stop
 * flag every 50 ms. finish raises the flag, joins the thread and takes the file list from a
 * future; the destructor raises it and detaches instead.
 */
#include "app/recording_sound.h"

#include <fmt/format.h>

#include <chrono>
#include <cstdio>

#include "engines/capture/sound_writer.h"
#include "platform/pulse_audio.h"

namespace velk {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Keeps an open stream with the writer of its WAV; the writer is shared so the file can still be
// finished after the stream is dropped.
struct OpenSource {
  platform::SoundStream stream;
  std::shared_ptr<SoundSourceWriter> writer;
};

// The device is opened before the WAV so the file takes its channel count and rate; `name` gives
// both the file name ("mic.wav", "system.wav") and the error's wording.
Result<OpenSource> open_source(const fs::path& work, const platform::SoundSource& src, const char* name) {
  auto stream = platform::SoundStream::open(src);
  if (!stream) return AppError::message(fmt::format("could not open the {} device: {}", name, stream.error().text()));
  auto wav = WavWriter::create(work / fmt::format("{}.wav", name), stream->channels(), stream->rate());
  if (!wav) return AppError::message(fmt::format("could not create the {} recording: {}", name, wav.error().text()));
  auto writer = std::make_shared<SoundSourceWriter>(work / fmt::format("{}.wav", name), std::move(*wav));
  return OpenSource{std::move(*stream), std::move(writer)};
}

// The sources asked for, microphone first; the first failure's sentence.
Result<std::vector<OpenSource>> open_sources(const fs::path& work, const std::optional<std::string>& mic,
                                             bool system_sound) {
  std::vector<OpenSource> out;
  if (mic) {
    auto sources = platform::list_sound_sources();
    if (!sources) return AppError::message("A backend-specific error has occurred: " + sources.error().text());
    const platform::SoundSource* found = nullptr;
    for (const auto& s : *sources)
      if (!s.monitor && s.description == *mic) {
        found = &s;
        break;
      }
    if (!found) return AppError::message(fmt::format("the microphone \"{}\" is not connected", *mic));
    VELK_TRY_ASSIGN(o, open_source(work, *found, "mic"));
    out.push_back(std::move(o));
  }
  if (system_sound) {
    auto monitor = platform::default_output_monitor();
    if (!monitor) return AppError::message("no speakers or headphones found for system audio");
    VELK_TRY_ASSIGN(o, open_source(work, *monitor, "system"));
    out.push_back(std::move(o));
  }
  return out;
}

}  // namespace

Result<std::unique_ptr<SoundCapture>> SoundCapture::start(const fs::path& work, const std::optional<std::string>& mic,
                                                          bool system_sound, std::shared_ptr<RecordingTimer> timer) {
  std::unique_ptr<SoundCapture> cap(new SoundCapture());
  // Held through a shared pointer because the thread keeps setting it even after a timed-out start
  // has returned.
  auto ready = std::make_shared<std::promise<std::optional<std::string>>>();
  auto ready_fut = ready->get_future();
  std::promise<std::vector<fs::path>> files;
  cap->files_ = files.get_future();
  // The stop flag is captured as its own shared pointer, so a detached thread can still read it
  // after the SoundCapture is gone.
  cap->thread_ = std::thread([work, mic, system_sound, timer, stop = cap->stop_, ready,
                              files = std::move(files)]() mutable {
    auto opened = open_sources(work, mic, system_sound);
    if (!opened) {
      ready->set_value(opened.error().text());
      // An empty list here makes finish give no files after a failed open.
      files.set_value({});
      return;
    }
    ready->set_value(std::nullopt);
    // One reading thread per source; each piece is written on the clock.
    // The sources and the stop of their readers are shared, so a reader still
    // stuck in a read at the stop can be let go.
    auto sources = std::make_shared<std::vector<OpenSource>>(std::move(*opened));
    auto streams_stop = std::make_shared<std::atomic<bool>>(false);
    std::vector<std::future<void>> readers;
    std::vector<std::shared_ptr<SoundSourceWriter>> writers;
    for (size_t i = 0; i < sources->size(); ++i) {
      writers.push_back((*sources)[i].writer);
      // Each task holds the shared sources, so a reader still blocked after the wait keeps its
      // stream alive.
      std::packaged_task<void()> task([sources, i, streams_stop, timer] {
        OpenSource& o = (*sources)[i];
        o.stream.run(
            *streams_stop, [&](const float* s, size_t n) { write_sound_samples(*timer, *o.writer, s, n); },
            [](const std::string& e) { std::fprintf(stderr, "audio stream error: %s\n", e.c_str()); });
      });
      readers.push_back(task.get_future());
      std::thread(std::move(task)).detach();
    }
    while (!stop->load()) std::this_thread::sleep_for(50ms);
    streams_stop->store(true);
    // A read ends within 20 ms; a device that stopped delivering is let go.
    for (auto& r : readers) r.wait_for(2s);
    sources.reset();  // the streams close (or, let go, no longer write) before the files are finished
    files.set_value(finish_sound_files(writers, *timer));
  });
  // On timeout `cap` is dropped; its destructor raises the stop flag and detaches the thread.
  if (ready_fut.wait_for(10s) != std::future_status::ready) {
    return AppError::message("the audio devices did not respond");  // the destructor lets the thread go
  }
  if (auto failure = ready_fut.get()) {
    // The thread has already returned after reporting the failure, so this join is short; emptying
    // `thread_` leaves the destructor nothing to detach.
    cap->thread_.join();
    cap->thread_ = std::thread();
    return AppError::message(*failure);
  }
  return cap;
}

SoundCapture::~SoundCapture() {
  stop_->store(true);
  if (thread_.joinable()) thread_.detach();
}

std::vector<fs::path> SoundCapture::finish() {
  stop_->store(true);
  if (thread_.joinable()) thread_.join();
  // A second call finds the future already consumed and returns an empty list.
  if (!files_.valid()) return {};
  return files_.get();
}

}  // namespace velk
