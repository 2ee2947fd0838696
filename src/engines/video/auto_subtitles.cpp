/*
 * Turns a recording's speech into an SRT subtitle file. ffmpeg copies the first audio track into a
 * work directory as 16 kHz mono PCM, and the whisper sidecar transcribes it while its error-output
 * progress lines drive the progress callback. The text is then published under a unique .srt name
 * in the output directory. In burn mode the step takes only the first half of the progress range
 * and hands back the work directory, with a time-shifted copy of the cues, for the video pass.
 */
#include "engines/video/auto_subtitles.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <thread>

#include "core/engine_output.h"
#include "sandbox/limit_failure.h"
#include "core/file_utils.h"
#include "sandbox/sidecar.h"
#include "core/temp_file.h"
#include "core/text_rules.h"
#include "engines/media/number_text.h"
#include "engines/media/media_input.h"
#include "engines/video/srt_shift.h"
#include "models/models.h"

namespace velk {
namespace fs = std::filesystem;

namespace {

// WhisperErrorReader keeps this many of whisper's last non-progress lines for the failure message.
constexpr size_t kKeptErrorLines = 30;
// The most a subtitle file may hold: some hundred thousand lines, far past
// any recording's speech.
constexpr uint64_t kMostSubtitleBytes = uint64_t(64) << 20;
constexpr std::string_view kProgressKey = "progress =";

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }


// Empty text counts as blank, since all_of over nothing is true, so an empty output file reports
// that no speech was found.
bool blank(std::string_view s) { return std::all_of(s.begin(), s.end(), is_space); }

}  // namespace

// Maps 0..1 onto 0..c, clamping first: with c 0.5, 0.8 gives 0.4 and 1.3 gives 0.5. A null
// callback makes the result do nothing.
ProgressFn progress_within(ProgressFn progress, double c) {
  return [progress = std::move(progress), c](double x) {
    if (progress) progress(std::clamp(x, 0.0, 1.0) * c);
  };
}

std::vector<std::string> speech_extract_args(const fs::path& input, const fs::path& output, const Trim& trim) {
  std::vector<std::string> a = {"-hide_banner", "-nostdin", "-y"};
  if (trim.start && *trim.start > 0) a.insert(a.end(), {"-ss", seconds_text(*trim.start)});
  const auto in = file_input(input);
  a.insert(a.end(), in.begin(), in.end());
  // -t is a duration, so it is the end minus the start: a trim from 10 to 25 s gives -t 15.
  if (trim.end) a.insert(a.end(), {"-t", seconds_text(*trim.end - trim.start.value_or(0))});
  // Only the first audio stream is kept, without video, as 16000 Hz mono signed 16-bit PCM.
  a.insert(a.end(), {"-map", "0:a:0", "-vn", "-ar", "16000", "-ac", "1", "-c:a", "pcm_s16le", output.string()});
  return a;
}

std::vector<std::string> whisper_args(const fs::path& model, const fs::path& sound, const fs::path& base,
                                      const AutoSubtitles& subtitles, unsigned threads) {
  std::vector<std::string> a = {"-m",  model.string(),        "-f",  sound.string(), "-osrt",
                                "-of", base.string(),         "-l",  subtitles.language,
                                "-t",  std::to_string(threads), "-pp", "-ml",        "60",
                                "-sow"};
  if (subtitles.translate) a.push_back("-tr");
  return a;
}

// Zero means the count is unknown and gives 4; otherwise at most 8, so 12 gives 8 and 2 gives 2.
unsigned whisper_thread_count(unsigned reported) { return reported == 0 ? 4 : std::min(reported, 8u); }

std::optional<float> whisper_progress_percent(std::string_view line) {
  const size_t at = line.find(kProgressKey);
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view value = line.substr(at + kProgressKey.size());
  // The value stops at any second key on the line, so a line holding two reports yields the first.
  value = trim_ascii_space(value.substr(0, value.find(kProgressKey)));
  while (!value.empty() && value.back() == '%') value.remove_suffix(1);
  value = trim_ascii_space(value);
  // from_chars takes no "+" sign.
  if (!value.empty() && value.front() == '+') {
    // One leading plus is dropped; a sign after it is refused, so "+-5" fails rather than parsing
    // as -5.
    value.remove_prefix(1);
    if (!value.empty() && (value.front() == '+' || value.front() == '-')) return std::nullopt;
  }
  float n = 0;
  const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
  // Trailing characters reject the line: "42x" gives nothing, while "42 %" gives 42.
  if (value.empty() || ec != std::errc() || end != value.data() + value.size()) return std::nullopt;
  return n;
}

void WhisperErrorReader::line(std::string_view line) {
  if (auto percent = whisper_progress_percent(line)) {
    // whisper's percentage can pass 100: held to 0..1 (NaN counts as 0).
    const double f = std::isnan(*percent) ? 0.0 : std::clamp(double(*percent) / 100.0, 0.0, 1.0);
    // Whisper's 0..100 maps onto 0.05..1, above the share already reported for extraction: 50%
    // reports 0.525.
    if (report_) report_(0.05 + 0.95 * f);
    return;
  }
  // Lines that are not progress are kept, the oldest dropped past the limit.
  kept_.emplace_back(line);
  if (kept_.size() > kKeptErrorLines) kept_.pop_front();
}

namespace {

// Runs whisper to its end: progress from its error output, which also gives
// the failure message. Its standard output is drained and thrown away.
Status run_whisper(std::vector<std::string> args, const Confinement& files, const ProgressFn& report,
                   std::stop_token stop) {
  VELK_TRY_ASSIGN(cmd, sidecar_command(Engine::Whisper, std::move(args)));
  cmd.confine = files;
  WhisperErrorReader reader(report);
  RunLimits limits;
  limits.stop = stop;
  // Standard output is kept to none.
  limits.max_out_bytes = 0;
  limits.max_err_bytes = 64 * 1024;
  limits.on_stderr_line = [&reader](std::string_view line) { reader.line(line); };
  VELK_TRY_ASSIGN(ran, run_process(cmd, limits));
  // Cancellation and stalls are checked before limits and the exit code, so they report as such
  // rather than as a failed run.
  if (ran.first == RunEnd::Cancelled) return AppError::cancelled();
  if (ran.first == RunEnd::Stalled) return stall_error("whisper");
  if (auto beyond = limit_failure(cmd.limits(), ran.second)) return *beyond;
  if (ran.second.exit_code != 0) return AppError::message(sidecar_failure_message("whisper", reader.kept()));
  return {};
}

}  // namespace

Result<SubtitleStepResult> run_subtitle_step(const VideoOptions& o, const fs::path& input, const MediaInfo& info,
                                             const std::string& stem, const fs::path& output_dir,
                                             const ProgressFn& progress, std::stop_token stop) {
  // The caller must have set auto_subtitles; it is read without a check.
  const AutoSubtitles& subs = *o.auto_subtitles;
  if (!info.audio)
    return AppError::unsupported_file("this file has no audio, so there is no speech to turn into subtitles");
  VELK_TRY_ASSIGN(work, make_work_dir());
  if (!check_subtitle_language(subs.language)) return AppError::invalid_options("unknown subtitle language");
  VELK_TRY_ASSIGN(model, require_model(subs.model == SpeechModel::Better ? ModelId::SpeechBetter
                                                                        : ModelId::SpeechStandard));
  const bool burn = subs.mode == SubtitleMode::Burn;
  const ProgressFn within = progress_within(progress, burn ? 0.5 : 1.0);

  const fs::path sound = work / "speech.wav";
  if (auto extracted = run_ffmpeg(speech_extract_args(input, sound, o.trim), work.path(), Confinement{}.input(input),
                                  std::nullopt, stop); !extracted) {
    // -map 0:a:0 fails with this text when the input has no audio stream, which is turned into a
    // plainer message.
    if (extracted.error().text().find("matches no streams") != std::string::npos)
      return AppError::unsupported_file("this file has no audio track");
    return extracted.error();
  }
  within(0.05);

  // hardware_concurrency may report 0, handled by whisper_thread_count.
  const unsigned threads = whisper_thread_count(std::thread::hardware_concurrency());
  VELK_TRY(run_whisper(whisper_args(model, sound, work / "subs", subs, threads),
                       Confinement{}.read(model).write(work.path()), within, stop));

  // Whisper writes here because its output base is work/subs and -osrt adds the extension.
  const fs::path made = work / "subs.srt";
  VELK_TRY_ASSIGN(text, read_engine_output(made, kMostSubtitleBytes));
  if (blank(text)) return AppError::message("no speech was found in this file");

  // The text goes to a temporary file first and only then is moved to its unique published name.
  TempFile temp(output_dir, stem);
  VELK_TRY(write_whole_file(temp.path(), text));
  VELK_TRY_ASSIGN(published, move_to_unique_output(std::move(temp), output_dir, stem, "srt"));

  SubtitleStepResult result{published, std::nullopt};
  if (!burn) {
    if (progress) progress(1.0);
    return result;
  }
  // The picture keeps the input's own times inside the subtitle filter, so
  // the cues move by the trim start.
  VELK_TRY(write_whole_file(made, shift_srt(text, o.trim.start.value_or(0))));
  // The burn pass gets a copy of the options pointing at the shifted cues, and the work directory
  // moves into the result so that file lasts until that pass.
  VideoOptions burn_options = o;
  burn_options.subtitles = made;
  result.burn_in = SubtitleBurnIn{std::move(burn_options), std::move(work), 0.5};
  return result;
}

}  // namespace velk
