/*
 * Names each H.264 encoder and its pixel format for ffmpeg, and finds one that works on this
 * machine. `try_h264_encoder` first checks for the encoder's device files, then runs a short
 * ffmpeg encode. `H264EncoderProbe` tries the hardware encoders in a fixed order under a mutex and
 * condition variable, so one caller probes while the others wait. `probe_h264_encoders` keeps a
 * single function-local probe for the whole process.
 */
#include "engines/media/h264_encoder.h"

#include <array>
#include <chrono>
#include <string>
#include <string_view>
#include <system_error>

#include "core/file_utils.h"
#include "sandbox/sidecar.h"

namespace velk {

const char* h264_encoder_name(H264Encoder e) {
  switch (e) {
    case H264Encoder::Nvenc: return "h264_nvenc";
    case H264Encoder::Qsv: return "h264_qsv";
    case H264Encoder::Amf: return "h264_amf";
    case H264Encoder::Mf: return "h264_mf";
    case H264Encoder::Openh264: return "libx264";
  }
  return "libx264";
}

const char* h264_pixel_format(H264Encoder e) {
  switch (e) {
    case H264Encoder::Qsv:
    case H264Encoder::Amf:
    case H264Encoder::Mf: return "nv12";
    case H264Encoder::Nvenc:
    case H264Encoder::Openh264: return "yuv420p";
  }
  return "yuv420p";
}

std::optional<H264Encoder> H264EncoderProbe::get(std::stop_token stop) {
  std::unique_lock lock(mu_);
  while (true) {
    // An answer once stored is returned to every later caller without further trials.
    if (answer_) return answer_;
    if (!running_) break;
    // Another caller is probing: wait for its answer, or for it to give up.
    if (!cv_.wait(lock, stop, [&] { return answer_ || !running_; })) return std::nullopt;
  }
  running_ = true;
  // The lock is released during trials that take seconds, so waiting callers can still take it.
  lock.unlock();

  // Falls back to the software encoder when every hardware trial fails; the list order sets the
  // preference.
  std::optional<H264Encoder> found = H264Encoder::Openh264;
  for (H264Encoder c : {H264Encoder::Nvenc, H264Encoder::Qsv, H264Encoder::Amf, H264Encoder::Mf}) {
    const EncoderTrial t = trial_(c, stop);
    if (t == EncoderTrial::Stopped || stop.stop_requested()) {
      // A stopped trial drops the result, so nothing is cached and the next caller probes again.
      found.reset();
      break;
    }
    if (t == EncoderTrial::Works) {
      found = c;
      break;
    }
  }

  lock.lock();
  running_ = false;
  if (found) answer_ = found;
  // Waiters are woken on failure too, so one of them can take over the probe.
  cv_.notify_all();
  return found;
}

namespace {

// A render node ("renderD128") made by `vendor` ("0x8086").
bool render_node_of(const std::filesystem::path& root, std::string_view vendor) {
  namespace fs = std::filesystem;
  std::error_code ec;
  // The error_code form yields an empty loop, not an exception, when dev/dri is missing.
  for (const auto& node : fs::directory_iterator(root / "dev/dri", ec)) {
    const std::string name = node.path().filename().string();
    if (name.rfind("renderD", 0) != 0) continue;
    auto maker = read_file_head(root / "sys/class/drm" / name / "device/vendor", 64);
    if (!maker) return true;
    // A prefix test, since the vendor file's text can carry a trailing newline.
    if (maker->rfind(vendor, 0) == 0) return true;
  }
  return false;
}

}  // namespace

bool h264_device_present(H264Encoder e, const std::filesystem::path& root) {
  std::error_code ec;
  switch (e) {
    case H264Encoder::Nvenc: return std::filesystem::exists(root / "dev/nvidiactl", ec);
    case H264Encoder::Qsv: return render_node_of(root, "0x8086");
    case H264Encoder::Amf: return render_node_of(root, "0x1002");
    case H264Encoder::Mf: return false;
    case H264Encoder::Openh264: return true;
  }
  return false;
}

EncoderTrial try_h264_encoder(H264Encoder e, std::stop_token stop) {
  if (!h264_device_present(e)) return EncoderTrial::Fails;
  auto cmd = sidecar_command(Engine::Ffmpeg, {"-hide_banner", "-nostdin", "-v", "error", "-f", "lavfi", "-i",
                                        "color=c=black:s=256x256:r=30", "-frames:v", "5", "-c:v",
                                        h264_encoder_name(e), "-pix_fmt", h264_pixel_format(e), "-f", "null", "-"});
  if (!cmd) return EncoderTrial::Fails;
  auto r = run_sidecar_with_timeout(*cmd, "ffmpeg", std::chrono::seconds(10), stop);
  if (r) return EncoderTrial::Works;
  // A cancelled run becomes Stopped, which keeps the probe from storing an answer.
  return r.error().is(AppError::Kind::Cancelled) ? EncoderTrial::Stopped : EncoderTrial::Fails;
}

H264Encoder probe_h264_encoders(std::stop_token stop) {
  static H264EncoderProbe probe(try_h264_encoder);
  return probe.get(stop).value_or(H264Encoder::Openh264);
}

}  // namespace velk
