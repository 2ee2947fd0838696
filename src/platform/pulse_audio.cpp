#include "platform/pulse_audio.h"

#include <pulse/error.h>
#include <pulse/mainloop.h>
#include <pulse/context.h>
#include <pulse/introspect.h>
#include <pulse/simple.h>

#include <optional>
#include <vector>

#include "core/shared_library.h"

namespace velk::platform {

namespace {

// The sound server's client libraries, opened when sound is first used: the
// program starts without them and the dozen libraries under them.
#define VELK_PULSE_FUNCTIONS(X)                                                                                    \
  X(pa_context_connect) X(pa_context_disconnect) X(pa_context_errno) X(pa_context_get_server_info)                 \
  X(pa_context_get_sink_info_by_name) X(pa_context_get_source_info_by_name) X(pa_context_get_source_info_list)     \
  X(pa_context_get_state) X(pa_context_new) X(pa_context_unref) X(pa_mainloop_free) X(pa_mainloop_get_api)         \
  X(pa_mainloop_iterate) X(pa_mainloop_new) X(pa_operation_get_state) X(pa_operation_unref) X(pa_sample_spec_valid) \
  X(pa_strerror) X(pa_usec_to_bytes)
#define VELK_PULSE_SIMPLE_FUNCTIONS(X) X(pa_simple_free) X(pa_simple_new) X(pa_simple_read)

struct Pulse {
#define VELK_PULSE_FIELD(name) decltype(&::name) name = nullptr;
  VELK_PULSE_FUNCTIONS(VELK_PULSE_FIELD)
  VELK_PULSE_SIMPLE_FUNCTIONS(VELK_PULSE_FIELD)
#undef VELK_PULSE_FIELD
};

// The libraries and their functions, for the rest of the run: sound streams
// may run until the process ends.
struct LoadedPulse {
  SharedLibrary pulse, simple;
  Pulse api;
};

Result<const Pulse*> load_pulse() {
  auto fail = [](const AppError& e) { return AppError::message("the sound server's library cannot be loaded: " + e.text()); };
  auto pulse = SharedLibrary::open("libpulse.so.0");
  if (!pulse) return fail(pulse.error());
  auto simple = SharedLibrary::open("libpulse-simple.so.0");
  if (!simple) return fail(simple.error());
  Pulse api;
  Status bound;
#define VELK_PULSE_BIND(name) \
  if (bound) bound = pulse->bind(api.name, #name);
  VELK_PULSE_FUNCTIONS(VELK_PULSE_BIND)
#undef VELK_PULSE_BIND
#define VELK_PULSE_BIND(name) \
  if (bound) bound = simple->bind(api.name, #name);
  VELK_PULSE_SIMPLE_FUNCTIONS(VELK_PULSE_BIND)
#undef VELK_PULSE_BIND
  if (!bound) return fail(bound.error());
  auto* loaded = new LoadedPulse{std::move(*pulse), std::move(*simple), api};  // lives as long as the process
  return &loaded->api;
}

// Loaded once for the run; the same failure every time when it cannot be.
const Result<const Pulse*>& pulse() {
  static const Result<const Pulse*> api = load_pulse();
  return api;
}

// A connected context on a private main loop, run by hand until each answer.
class Session {
 public:
  explicit Session(const Pulse& pa) : pa_(pa) {}
  ~Session() {
    if (ctx_) {
      pa_.pa_context_disconnect(ctx_);
      pa_.pa_context_unref(ctx_);
    }
    if (ml_) pa_.pa_mainloop_free(ml_);
  }

  Status connect() {
    ml_ = pa_.pa_mainloop_new();
    if (!ml_) return AppError::message("the sound server cannot be reached");
    ctx_ = pa_.pa_context_new(pa_.pa_mainloop_get_api(ml_), "Velk");
    if (!ctx_) return AppError::message("the sound server cannot be reached");
    if (pa_.pa_context_connect(ctx_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) return failure();
    for (;;) {
      const pa_context_state_t st = pa_.pa_context_get_state(ctx_);
      if (st == PA_CONTEXT_READY) return {};
      if (!PA_CONTEXT_IS_GOOD(st)) return failure();
      if (pa_.pa_mainloop_iterate(ml_, 1, nullptr) < 0) return failure();
    }
  }

  // Runs the loop until the operation is done.
  Status wait(pa_operation* op) {
    if (!op) return failure();
    while (pa_.pa_operation_get_state(op) == PA_OPERATION_RUNNING) {
      if (pa_.pa_mainloop_iterate(ml_, 1, nullptr) < 0) {
        pa_.pa_operation_unref(op);
        return failure();
      }
    }
    pa_.pa_operation_unref(op);
    return {};
  }

  pa_context* ctx() const { return ctx_; }
  AppError failure() const { return AppError::message(pa_.pa_strerror(ctx_ ? pa_.pa_context_errno(ctx_) : PA_ERR_UNKNOWN)); }

 private:
  const Pulse& pa_;
  pa_mainloop* ml_ = nullptr;
  pa_context* ctx_ = nullptr;
};

SoundSource from_info(const pa_source_info& i) {
  return SoundSource{i.name ? i.name : "", i.description ? i.description : "", i.sample_spec.rate,
                     i.sample_spec.channels, i.monitor_of_sink != PA_INVALID_INDEX};
}

}  // namespace

Result<std::vector<SoundSource>> list_sound_sources() {
  VELK_TRY_ASSIGN(pa, pulse());
  Session s(*pa);
  VELK_TRY(s.connect());
  std::vector<SoundSource> out;
  VELK_TRY(s.wait(pa->pa_context_get_source_info_list(
      s.ctx(),
      [](pa_context*, const pa_source_info* i, int eol, void* data) {
        if (eol == 0 && i) static_cast<std::vector<SoundSource>*>(data)->push_back(from_info(*i));
      },
      &out)));
  return out;
}

Result<SoundSource> default_output_monitor() {
  VELK_TRY_ASSIGN(pa, pulse());
  Session s(*pa);
  VELK_TRY(s.connect());
  std::string sink;
  VELK_TRY(s.wait(pa->pa_context_get_server_info(
      s.ctx(),
      [](pa_context*, const pa_server_info* i, void* data) {
        if (i && i->default_sink_name) *static_cast<std::string*>(data) = i->default_sink_name;
      },
      &sink)));
  if (sink.empty()) return AppError::message("no default output");
  std::string monitor;
  VELK_TRY(s.wait(pa->pa_context_get_sink_info_by_name(
      s.ctx(), sink.c_str(),
      [](pa_context*, const pa_sink_info* i, int eol, void* data) {
        if (eol == 0 && i && i->monitor_source_name) *static_cast<std::string*>(data) = i->monitor_source_name;
      },
      &monitor)));
  if (monitor.empty()) return AppError::message("no default output");
  std::optional<SoundSource> found;
  VELK_TRY(s.wait(pa->pa_context_get_source_info_by_name(
      s.ctx(), monitor.c_str(),
      [](pa_context*, const pa_source_info* i, int eol, void* data) {
        if (eol == 0 && i) *static_cast<std::optional<SoundSource>*>(data) = from_info(*i);
      },
      &found)));
  if (!found) return AppError::message("no default output");
  return *found;
}

Result<SoundStream> SoundStream::open(const SoundSource& source) {
  VELK_TRY_ASSIGN(pa, pulse());
  pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, source.rate, source.channels};
  if (!pa->pa_sample_spec_valid(&spec)) return AppError::message("the device has no usable sound format");
  const uint32_t piece = uint32_t(pa->pa_usec_to_bytes(20000, &spec));
  pa_buffer_attr attr{uint32_t(-1), uint32_t(-1), uint32_t(-1), uint32_t(-1), piece};
  int err = 0;
  pa_simple* s = pa->pa_simple_new(nullptr, "Velk", PA_STREAM_RECORD, source.name.c_str(), "recording", &spec, nullptr,
                               &attr, &err);
  if (!s) return AppError::message(pa->pa_strerror(err));
  return SoundStream(s, source.rate, source.channels);
}

// A stream exists only once the libraries are loaded.
SoundStream::~SoundStream() {
  if (s_) (*pulse())->pa_simple_free(s_);
}

void SoundStream::run(const std::atomic<bool>& stop, const std::function<void(const float*, size_t)>& on_samples,
                      const std::function<void(const std::string&)>& on_error) {
  const Pulse* pa = *pulse();
  const size_t count = size_t(rate_) * channels_ / 50;  // 20 ms
  std::vector<float> buf(count);
  while (!stop.load()) {
    int err = 0;
    if (pa->pa_simple_read(s_, buf.data(), buf.size() * sizeof(float), &err) < 0) {
      on_error(pa->pa_strerror(err));
      return;
    }
    on_samples(buf.data(), buf.size());
  }
}

}  // namespace velk::platform
