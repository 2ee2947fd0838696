#pragma once
// Which H.264 encoder works on this computer, learned once per process by
// test encodes.
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>

namespace velk {

enum class H264Encoder : uint8_t { Nvenc, Qsv, Amf, Mf, Openh264 };

// The value passed after "-c:v". Debian's ffmpeg has no libopenh264, so the
// software encoder is libx264, which takes the same rate and pixel format.
const char* h264_encoder_name(H264Encoder e);
// The value passed after "-pix_fmt".
const char* h264_pixel_format(H264Encoder e);

// The outcome of one test encode.
enum class EncoderTrial { Works, Fails, Stopped };
using EncoderTrialFn = std::function<EncoderTrial(H264Encoder, std::stop_token)>;

// A once-cell for the probe's answer. The first caller runs the trials;
// callers arriving meanwhile wait for it. A probe whose caller is stopped
// half-way stores nothing, and the next caller starts again.
class H264EncoderProbe {
 public:
  explicit H264EncoderProbe(EncoderTrialFn trial) : trial_(std::move(trial)) {}
  // The answer; nothing when `stop` was requested before one was known.
  std::optional<H264Encoder> get(std::stop_token stop = {});

 private:
  EncoderTrialFn trial_;
  std::mutex mu_;
  std::condition_variable_any cv_;
  bool running_ = false;
  std::optional<H264Encoder> answer_;
};

// Whether the computer has what the encoder needs: the NVIDIA driver's
// control device, a render node of the maker's graphics (Intel, AMD), or
// for Media Foundation never (a Windows interface). Without it a test encode
// can only fail, and each costs a start of ffmpeg: seconds on a busy machine.
// `root` stands for "/" in tests. A render node whose maker cannot be read counts.
bool h264_device_present(H264Encoder e, const std::filesystem::path& root = "/");

// One real test encode of five black frames, limited to 10 seconds, when
// the encoder's device is present; Fails at once when it is not.
EncoderTrial try_h264_encoder(H264Encoder e, std::stop_token stop);

// The process-wide probe. A stopped caller gets openh264 (it is being
// dropped anyway), and nothing is stored.
H264Encoder probe_h264_encoders(std::stop_token stop = {});

}  // namespace velk
