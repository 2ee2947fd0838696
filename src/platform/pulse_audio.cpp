#include "platform/pulse_audio.h"

#include <pulse/error.h>
#include <pulse/mainloop.h>
#include <pulse/context.h>
#include <pulse/introspect.h>
#include <pulse/simple.h>

#include <optional>
#include <vector>

namespace velk::platform {

namespace {

// A connected context on a private main loop, run by hand until each answer.
class Session {
 public:
  ~Session() {
    if (ctx_) {
      pa_context_disconnect(ctx_);
      pa_context_unref(ctx_);
    }
    if (ml_) pa_mainloop_free(ml_);
  }

  Status connect() {
    ml_ = pa_mainloop_new();
    if (!ml_) return AppError::message("the sound server cannot be reached");
    ctx_ = pa_context_new(pa_mainloop_get_api(ml_), "Velk");
    if (!ctx_) return AppError::message("the sound server cannot be reached");
    if (pa_context_connect(ctx_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) return failure();
    for (;;) {
      const pa_context_state_t st = pa_context_get_state(ctx_);
      if (st == PA_CONTEXT_READY) return {};
      if (!PA_CONTEXT_IS_GOOD(st)) return failure();
      if (pa_mainloop_iterate(ml_, 1, nullptr) < 0) return failure();
    }
  }

  // Runs the loop until the operation is done.
  Status wait(pa_operation* op) {
    if (!op) return failure();
    while (pa_operation_get_state(op) == PA_OPERATION_RUNNING) {
      if (pa_mainloop_iterate(ml_, 1, nullptr) < 0) {
        pa_operation_unref(op);
        return failure();
      }
    }
    pa_operation_unref(op);
    return {};
  }

  pa_context* ctx() const { return ctx_; }
  AppError failure() const { return AppError::message(pa_strerror(ctx_ ? pa_context_errno(ctx_) : PA_ERR_UNKNOWN)); }

 private:
  pa_mainloop* ml_ = nullptr;
  pa_context* ctx_ = nullptr;
};

SoundSource from_info(const pa_source_info& i) {
  return SoundSource{i.name ? i.name : "", i.description ? i.description : "", i.sample_spec.rate,
                     i.sample_spec.channels, i.monitor_of_sink != PA_INVALID_INDEX};
}

}  // namespace

Result<std::vector<SoundSource>> list_sound_sources() {
  Session s;
  VELK_TRY(s.connect());
  std::vector<SoundSource> out;
  VELK_TRY(s.wait(pa_context_get_source_info_list(
      s.ctx(),
      [](pa_context*, const pa_source_info* i, int eol, void* data) {
        if (eol == 0 && i) static_cast<std::vector<SoundSource>*>(data)->push_back(from_info(*i));
      },
      &out)));
  return out;
}

Result<SoundSource> default_output_monitor() {
  Session s;
  VELK_TRY(s.connect());
  std::string sink;
  VELK_TRY(s.wait(pa_context_get_server_info(
      s.ctx(),
      [](pa_context*, const pa_server_info* i, void* data) {
        if (i && i->default_sink_name) *static_cast<std::string*>(data) = i->default_sink_name;
      },
      &sink)));
  if (sink.empty()) return AppError::message("no default output");
  std::string monitor;
  VELK_TRY(s.wait(pa_context_get_sink_info_by_name(
      s.ctx(), sink.c_str(),
      [](pa_context*, const pa_sink_info* i, int eol, void* data) {
        if (eol == 0 && i && i->monitor_source_name) *static_cast<std::string*>(data) = i->monitor_source_name;
      },
      &monitor)));
  if (monitor.empty()) return AppError::message("no default output");
  std::optional<SoundSource> found;
  VELK_TRY(s.wait(pa_context_get_source_info_by_name(
      s.ctx(), monitor.c_str(),
      [](pa_context*, const pa_source_info* i, int eol, void* data) {
        if (eol == 0 && i) *static_cast<std::optional<SoundSource>*>(data) = from_info(*i);
      },
      &found)));
  if (!found) return AppError::message("no default output");
  return *found;
}

Result<SoundStream> SoundStream::open(const SoundSource& source) {
  pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, source.rate, source.channels};
  if (!pa_sample_spec_valid(&spec)) return AppError::message("the device has no usable sound format");
  const uint32_t piece = uint32_t(pa_usec_to_bytes(20000, &spec));
  pa_buffer_attr attr{uint32_t(-1), uint32_t(-1), uint32_t(-1), uint32_t(-1), piece};
  int err = 0;
  pa_simple* s = pa_simple_new(nullptr, "Velk", PA_STREAM_RECORD, source.name.c_str(), "recording", &spec, nullptr,
                               &attr, &err);
  if (!s) return AppError::message(pa_strerror(err));
  return SoundStream(s, source.rate, source.channels);
}

SoundStream::~SoundStream() {
  if (s_) pa_simple_free(s_);
}

void SoundStream::run(const std::atomic<bool>& stop, const std::function<void(const float*, size_t)>& on_samples,
                      const std::function<void(const std::string&)>& on_error) {
  const size_t count = size_t(rate_) * channels_ / 50;  // 20 ms
  std::vector<float> buf(count);
  while (!stop.load()) {
    int err = 0;
    if (pa_simple_read(s_, buf.data(), buf.size() * sizeof(float), &err) < 0) {
      on_error(pa_strerror(err));
      return;
    }
    on_samples(buf.data(), buf.size());
  }
}

}  // namespace velk::platform
