#include "app/recording.h"

#include <fmt/format.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <future>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "app/asset_scope.h"
#include "app/capture_host.h"
#include "app/prefs.h"
#include "app/preview.h"
#include "app/recording_sound.h"
#include "core/disk_space.h"
#include "core/executor.h"
#include "core/file_failure.h"
#include "core/file_utils.h"
#include "core/temp_file.h"
#include "core/work_dir.h"
#include "engines/capture/recording_join.h"
#include "engines/capture/recording_timer.h"
#include "engines/capture/segment_args.h"
#include "engines/media/h264_encoder.h"
#include "platform/pulse_audio.h"
#include "platform/v4l2_cameras.h"
#include "platform/x_connection.h"
#include "platform/x_windows.h"
#include "sandbox/child_process.h"
#include "sandbox/sidecar.h"

namespace velk {
namespace fs = std::filesystem;
using json = velk::Json;
using namespace std::chrono_literals;

// One running ffmpeg segment: its standard input open for the "q" that ends
// it, a reader keeping the last error lines, a reader watching the progress.
struct SegmentProcess {
  explicit SegmentProcess(ChildProcess c) : child(std::move(c)) {}
  ~SegmentProcess() {
    child.kill_group();
    child.wait();
    join_readers();
  }
  void join_readers() {
    if (err_reader.joinable()) err_reader.join();
    if (out_reader.joinable()) out_reader.join();
  }
  ChildProcess child;
  std::filesystem::path path;  // the segment it writes
  // When it was started: its video begins here, well before the first frame
  // is reported (the encoder holds frames back), so the clock runs from here.
  std::chrono::steady_clock::time_point started_at;
  std::vector<std::string> err_lines;  // written by err_reader, read after it ended
  std::thread err_reader, out_reader;
};

struct RecordingSession {
  WorkDir work;  // first, so it goes last: after the segment and the sound
  fs::path output_dir;
  std::vector<fs::path> segments;
  RecordOptions options;
  std::shared_ptr<RecordingTimer> timer = std::make_shared<RecordingTimer>();
  std::unique_ptr<SoundCapture> sound;
  bool paused = false;
  H264Encoder encoder = H264Encoder::Openh264;
  std::unique_ptr<SegmentProcess> current;
  // A segment stopped for writing more than its frames could take, and why:
  // what it wrote is no recording, and the recording fails with it.
  std::optional<fs::path> stopped_segment;
  std::optional<AppError> stopped_why;

  explicit RecordingSession(WorkDir w) : work(std::move(w)) {}
};

namespace {

// ffmpeg may take long to start on a busy machine; this only ends a hang.
constexpr auto kFirstFrameWait = 120s;
constexpr auto kQuitWait = 10s;
constexpr auto kJoinLimit = std::chrono::seconds(600);

std::shared_ptr<Recorder> recorder(AppContext& app) {
  auto r = app.state<Recorder>();
  if (!r) {
    app.manage(std::make_shared<Recorder>());
    r = app.state<Recorder>();
  }
  return r;
}

// Where the segment grabs from, looked up at each segment start.
Result<SegmentGrab> resolve_grab(const RecordOptions& o) {
  const char* display = std::getenv("DISPLAY");
  auto x = platform::XConnection::open();
  if (!display || !*display || !x) return AppError::message("screen capture failed: no X display");
  SegmentGrab g{display, std::nullopt, 0, 0, 0};
  if (auto area = source_area(o.source)) {
    g.area = fit_to_screen(*area, x->screen()->width_in_pixels, x->screen()->height_in_pixels);
    return g;
  }
  const std::string& title = std::get<WindowSource>(o.source).title;
  auto windows = platform::list_top_windows(*x);
  if (windows)
    for (const auto& w : *windows)
      if (w.title == title) {
        g.window_id = w.id;
        g.window_width = std::max<uint32_t>(w.width, x->screen()->width_in_pixels);
        g.window_height = std::max<uint32_t>(w.height, x->screen()->height_in_pixels);
        return g;
      }
  return AppError::message(fmt::format("Screen capture failed: the window \"{}\" is not open", title));
}

Result<std::optional<fs::path>> resolve_camera(const RecordOptions& o) {
  if (!o.camera) return std::optional<fs::path>();
  for (const auto& c : platform::list_cameras())
    if (c.name == *o.camera) return std::optional<fs::path>(c.device);
  return AppError::message(fmt::format("the camera \"{}\" is not connected", *o.camera));
}

// "the output of this file grew past 530 MB and was stopped": what its time
// had given it.
AppError written_past_limit(const ChildProcess& child) {
  ChildLimits reached;
  reached.file_bytes = child.written_limit();
  return file_limit_error(reached);
}

bool exited_within(ChildProcess& child, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  for (;;) {
    siginfo_t info{};
    if (::waitid(P_PID, id_t(child.pid()), &info, WEXITED | WNOHANG | WNOWAIT) != 0) return true;
    if (info.si_pid != 0) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(20ms);
  }
}

// Starts one ffmpeg and waits for its first encoded frame.
Result<std::unique_ptr<SegmentProcess>> run_capture_ffmpeg(const fs::path& path, const RecordingSession& s) {
  VELK_TRY_ASSIGN(grab, resolve_grab(s.options));
  VELK_TRY_ASSIGN(camera, resolve_camera(s.options));
  const SegmentSpec spec{grab, s.options.fps, s.options.cursor, camera, s.encoder, path};
  VELK_TRY_ASSIGN(cmd, sidecar_command(Engine::ScreenRecorder, segment_args(spec)));
  cmd.stdin_pipe = true;
  // What it writes grows with how long the person records.
  cmd.written_per_second = segment_written_per_second(spec);
  // It reads the screen through the display's socket, which needs the
  // display's key, and the camera; it writes its segment.
  cmd.confine.write(path);
  if (camera) cmd.confine.write(*camera);
  if (const char* key = std::getenv("XAUTHORITY"); key && *key) {
    cmd.confine.read(key);
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    cmd.confine.read(fs::path(home) / ".Xauthority");
  }
  // Started from a thread that never ends: the child's death signal follows
  // the thread that started it, and pooled threads leave when idle.
  const auto started_at = std::chrono::steady_clock::now();
  auto child = spawn_from_lasting_thread(cmd);
  if (!child) return AppError::io_text(child.error().text());
  auto seg = std::make_unique<SegmentProcess>(std::move(*child));
  seg->path = path;
  seg->started_at = started_at;
  seg->err_reader = std::thread([p = seg.get()] { p->err_lines = read_output_lines(p->child.stderr_fd(), 20); });
  std::promise<bool> first_frame;
  auto started = first_frame.get_future();
  seg->out_reader = std::thread([fd = seg->child.stdout_fd(), first_frame = std::move(first_frame)]() mutable {
    bool sent = false;
    std::string pending;
    char buf[8192];
    for (;;) {
      const ssize_t n = ::read(fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      pending.append(buf, size_t(n));
      size_t nl;
      while ((nl = pending.find('\n')) != std::string::npos) {
        std::string_view line(pending.data(), nl);
        if (!sent)
          if (auto f = progress_frame(line); f && *f > 0) first_frame.set_value(true), sent = true;
        pending.erase(0, nl + 1);
      }
    }
    if (!sent) first_frame.set_value(false);
  });
  if (started.wait_for(kFirstFrameWait) == std::future_status::ready && started.get()) return seg;
  // No frame: ffmpeg ended, or hangs.
  if (!exited_within(seg->child, 0ms)) ::kill(seg->child.pid(), SIGTERM);
  if (!exited_within(seg->child, 5s)) seg->child.kill_group();
  seg->child.wait();
  seg->join_readers();
  if (seg->child.over_written_limit()) {
    // What it wrote is no part of the recording.
    std::error_code ec;
    fs::remove(path, ec);
    return written_past_limit(seg->child);
  }
  return AppError::message(sidecar_failure_message("Screen capture", seg->err_lines));
}

Status start_segment(RecordingSession& s) {
  const fs::path path = s.work / segment_file_name(s.segments.size() + 1);
  VELK_TRY_ASSIGN(seg, run_capture_ffmpeg(path, s));
  // Sound that came before the first frame was reported is dropped; the
  // sound files are caught up with silence to the segment's own start, so
  // sound and picture keep one time line.
  s.timer->start(seg->started_at);
  s.segments.push_back(path);
  s.current.reset();
  s.current = std::move(seg);
  return {};
}

void end_segment(RecordingSession& s) {
  if (s.paused) return;
  s.timer->stop();
  std::unique_ptr<SegmentProcess> seg = std::move(s.current);
  s.paused = true;
  if (!seg) return;
  if (const int fd = seg->child.stdin_fd(); fd >= 0) {
    const char q[2] = {'q', '\n'};
    (void)!::write(fd, q, 2);
    seg->child.close_stdin();
  }
  if (!exited_within(seg->child, kQuitWait)) seg->child.kill_group();
  seg->child.wait();
  seg->join_readers();
  if (seg->child.over_written_limit() && !s.stopped_why) {
    s.stopped_segment = seg->path;
    s.stopped_why = written_past_limit(seg->child);
  }
}

void tick_until_stopped(AppContext& app, std::weak_ptr<RecordingSession> mine) {
  Executor::instance().spawn([&app, mine] {
    auto rec = recorder(app);
    for (;;) {
      std::this_thread::sleep_for(500ms);
      json tick;
      {
        std::lock_guard lock(rec->session_mu);
        auto s = mine.lock();
        if (!rec->session || rec->session != s) return;
        tick = json{{"state", s->paused ? "paused" : "recording"}, {"elapsed", s->timer->seconds()}};
      }
      app.emit("recorder://tick", tick);
    }
  });
}

void allow_asset(AppContext& app, const fs::path& file) {
  if (auto scope = app.state<AssetScope>()) scope->allow_file(file);
}

// The end of a capture-started recording: the bar closes, "gif" converts,
// the preview shows the result.
void finish_recording_task(AppContext& app, const Result<fs::path>& outcome, bool gif) {
  if (auto host = app.state<CaptureHost>()) host->close_windows("recbar");
  json preview;
  if (!outcome) {
    preview = preview_error(outcome.error().text());
  } else if (!gif) {
    preview = preview_video(*outcome);
  } else {
    const fs::path mp4 = *outcome;
    const fs::path folder = mp4.parent_path();
    const uint64_t full_mark = full_disk_mark();
    auto converted = [&]() -> Result<fs::path> {
      if (folder.empty()) return AppError::message("no folder");
      const std::string stem = file_stem_text(mp4);
      TempFile temp(folder, stem);
      VELK_TRY_ASSIGN(cmd, sidecar_command(Engine::Ffmpeg, gif_args(mp4, temp.path())));
      cmd.confine.input(mp4).write(temp.path());
      VELK_TRY(run_sidecar_with_timeout(cmd, "ffmpeg", kJoinLimit));
      return move_to_unique_output(std::move(temp), folder, stem, "gif");
    }();
    if (!converted) converted = explain_file_failure(converted.error(), RunFiles{{mp4}, folder, full_mark});
    if (!converted) {
      preview = preview_error(converted.error().text());
    } else {
      std::error_code ec;
      fs::remove(mp4, ec);
      allow_asset(app, *converted);
      const auto [w, h] = gif_size(*converted);
      preview = preview_image(*converted, w, h);
    }
  }
  show_preview(app, preview);
}

}  // namespace

bool is_recording(AppContext& app) {
  auto rec = recorder(app);
  std::lock_guard lock(rec->session_mu);
  return rec->session != nullptr;
}

Status start_recording(AppContext& app, const RecordOptions& options, const fs::path& output_dir,
                       FinishMode finish) {
  VELK_TRY(ensure_output_dir(output_dir));
  if (is_recording(app)) return AppError::message("a recording is already running");
  const H264Encoder encoder = effective_prefs(app).hardware_encoding ? probe_h264_encoders() : H264Encoder::Openh264;
  auto rec = recorder(app);
  std::shared_ptr<RecordingSession> session;
  {
    std::lock_guard lock(rec->session_mu);
    if (rec->session) return AppError::message("a recording is already running");
    VELK_TRY_ASSIGN(work, make_work_dir());
    session = std::make_shared<RecordingSession>(std::move(work));
    session->output_dir = output_dir;
    session->options = options;
    session->encoder = encoder;
    if (options.mic || options.system_audio) {
      VELK_TRY_ASSIGN(sound, SoundCapture::start(session->work.path(), options.mic, options.system_audio,
                                                 session->timer));
      session->sound = std::move(sound);
    }
    VELK_TRY(start_segment(*session));
    rec->session = session;
    {
      std::lock_guard f(rec->finish_mu);
      rec->finish = finish;
    }
    if (options.cursor && options.cursor_ring)
      if (auto host = app.state<CaptureHost>()) host->open_cursor_ring();
  }
  tick_until_stopped(app, session);
  return {};
}

Status recorder_pause(AppContext& app) {
  auto rec = recorder(app);
  std::lock_guard lock(rec->session_mu);
  if (rec->session) end_segment(*rec->session);
  return {};
}

Status recorder_resume(AppContext& app) {
  auto rec = recorder(app);
  std::lock_guard lock(rec->session_mu);
  if (!rec->session || !rec->session->paused) return {};
  VELK_TRY(start_segment(*rec->session));
  rec->session->paused = false;
  return {};
}

Result<fs::path> finish_recording(AppContext& app) {
  auto rec = recorder(app);
  std::shared_ptr<RecordingSession> s;
  FinishMode mode = FinishMode::None;
  {
    std::lock_guard lock(rec->session_mu);
    s = std::exchange(rec->session, nullptr);
    std::lock_guard f(rec->finish_mu);
    mode = std::exchange(rec->finish, FinishMode::None);
  }
  if (!s) return AppError::message("nothing is being recorded");
  auto host = app.state<CaptureHost>();
  if (host) host->close_windows("cursor-ring");
  end_segment(*s);
  const std::vector<fs::path> sounds = s->sound ? s->sound->finish() : std::vector<fs::path>{};
  s->sound.reset();
  const std::string stem = recording_stem(std::chrono::system_clock::now());

  const uint64_t full_mark = full_disk_mark();
  auto joined = [&]() -> Result<fs::path> {
    if (s->stopped_why) {
      // Not handed on: the parts recorded before it are kept below.
      std::error_code ec;
      fs::remove(*s->stopped_segment, ec);
      return *s->stopped_why;
    }
    std::string list;
    for (const auto& seg : s->segments) list += concat_list_path(seg);
    const fs::path list_path = s->work / "segments.txt";
    VELK_TRY(write_whole_file(list_path, list));
    TempFile temp(s->output_dir, stem);
    VELK_TRY_ASSIGN(cmd, sidecar_command(Engine::Ffmpeg, join_segments_command(list_path, sounds, temp.path())));
    cmd.confine.read(list_path).write(temp.path());
    for (const auto& seg : s->segments) cmd.confine.input(seg);
    for (const auto& sound : sounds) cmd.confine.input(sound);
    VELK_TRY(run_sidecar_with_timeout(cmd, "ffmpeg", kJoinLimit));
    return move_to_unique_output(std::move(temp), s->output_dir, stem, "mp4");
  }();
  if (!joined) joined = explain_file_failure(joined.error(), RunFiles{{}, s->output_dir, full_mark});
  Result<fs::path> outcome = joined;
  std::error_code none_left;
  if (!joined && !fs::is_empty(s->work.path(), none_left)) {
    // The recording is not lost: its parts stay where the user can find them.
    const fs::path kept = keep_recorded_parts(s->work, s->output_dir, stem);
    outcome = AppError::message(
        fmt::format("{} The recorded parts are kept in {}.", joined.error().text(), path_display(kept)));
  }
  s.reset();  // the work folder goes (emptied when the parts were kept)
  if (outcome) allow_asset(app, *outcome);
  if (mode == FinishMode::None) {
    app.emit("recorder://finished", outcome ? json{{"path", path_display(*outcome)}, {"error", nullptr}}
                                            : json{{"path", nullptr}, {"error", outcome.error().text()}});
  } else {
    Executor::instance().spawn(
        [&app, outcome, gif = mode == FinishMode::CaptureGif] { finish_recording_task(app, outcome, gif); });
  }
  return outcome;
}

json recorder_sources() {
  json cameras = json::array();
  for (const auto& c : platform::list_cameras()) cameras.push_back(c.name);
  json microphones = json::array();
  if (auto sources = platform::list_sound_sources())
    for (const auto& s : *sources)
      if (!s.monitor) microphones.push_back(s.description);
  std::vector<std::string> titles;
  if (auto x = platform::XConnection::open())
    if (auto windows = platform::list_top_windows(*x))
      for (auto& w : *windows) titles.push_back(std::move(w.title));
  std::stable_sort(titles.begin(), titles.end());
  titles.erase(std::unique(titles.begin(), titles.end()), titles.end());
  return json{{"supported", true},
              {"reason", nullptr},
              {"microphones", std::move(microphones)},
              {"windows", titles},
              {"cameras", std::move(cameras)}};
}

}  // namespace velk
