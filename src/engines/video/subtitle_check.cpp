/*
 * Validates a user's subtitle text and returns it as UTF-8. check_subtitle_text first turns UTF-16
 * or UTF-32 into UTF-8 through wide_as_utf8, strips a UTF-8 byte-order mark, and refuses NUL bytes
 * and malformed UTF-8. It then walks the lines once: it enforces the line length and collects each
 * cue's start and end with arrow_times (SRT, WebVTT) or dialogue_times (ASS, SSA), both built on
 * clock_ms and digits. It also keeps the first non-blank line to confirm the format's opening. Cue
 * count and most_at_once then bound the work the renderer faces.
 */
#include "engines/video/subtitle_check.h"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "core/text_rules.h"
#include "engines/media/number_text.h"
#include "text/text_file.h"

namespace velk {

namespace {

AppError refuse(std::string text) { return AppError::unsupported_file(std::move(text)); }

bool is_utf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    size_t more = 0;
    uint32_t least = 0;
    if (c < 0x80) more = 0;
    else if ((c & 0xE0) == 0xC0) more = 1, least = 0x80;
    else if ((c & 0xF0) == 0xE0) more = 2, least = 0x800;
    else if ((c & 0xF8) == 0xF0) more = 3, least = 0x10000;
    else return false;
    // A lead byte whose continuation bytes would run past the end is refused.
    if (i + more >= s.size() && more > 0) return false;
    uint32_t cp = more == 0 ? c : c & (0x3F >> more);
    for (size_t k = 1; k <= more; ++k) {
      const auto d = static_cast<unsigned char>(s[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (d & 0x3F);
    }
    // Refuses overlong forms (a value that fits a shorter sequence), values beyond U+10FFFF and
    // UTF-16 surrogates.
    if (more > 0 && (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) return false;
    i += more + 1;
  }
  return true;
}


std::optional<int64_t> digits(std::string_view s) {
  // At most nine digits keeps the value below 10^9, far from overflow in the sums that use it;
  // empty text gives nothing.
  if (s.empty() || s.size() > 9) return std::nullopt;
  int64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + (c - '0');
  }
  return v;
}

// "[H:]M:S" with a fraction after "," or "." in milliseconds.
std::optional<int64_t> clock_ms(std::string_view s) {
  s = trim_ascii_space(s);
  const auto dot = s.find_first_of(",.");
  if (dot == std::string_view::npos) return std::nullopt;
  std::string_view whole = s.substr(0, dot), frac = s.substr(dot + 1);
  auto fraction = digits(frac);
  if (!fraction) return std::nullopt;
  int64_t ms = *fraction;
  // The fraction is scaled to three digits: ".5" gives 500, and ".1234" gives 123 with the rest
  // dropped.
  for (size_t n = frac.size(); n < 3; ++n) ms *= 10;
  for (size_t n = frac.size(); n > 3; --n) ms /= 10;
  int64_t seconds = 0;
  int parts = 0;
  while (!whole.empty()) {
    const auto colon = whole.find(':');
    auto part = digits(whole.substr(0, colon));
    if (!part || ++parts > 3) return std::nullopt;
    seconds = seconds * 60 + *part;
    whole = colon == std::string_view::npos ? std::string_view() : whole.substr(colon + 1);
  }
  // A bare seconds value such as "03.5" does not read.
  if (parts < 2) return std::nullopt;
  return seconds * 1000 + ms;
}

// "T --> T" with anything after the second time (cue settings).
std::optional<std::pair<int64_t, int64_t>> arrow_times(std::string_view line) {
  const auto arrow = line.find("-->");
  if (arrow == std::string_view::npos) return std::nullopt;
  std::string_view rest = trim_ascii_space(line.substr(arrow + 3));
  // Only the first word after the arrow is the time; cue settings after a space or tab are
  // ignored.
  rest = rest.substr(0, rest.find_first_of(" \t"));
  auto a = clock_ms(line.substr(0, arrow)), b = clock_ms(rest);
  if (!a || !b) return std::nullopt;
  return std::pair{*a, *b};
}

// "Dialogue: Layer,Start,End,...": the second and third fields.
std::optional<std::pair<int64_t, int64_t>> dialogue_times(std::string_view line) {
  // The only caller passes lines beginning "Dialogue:", so a colon is always found.
  std::string_view rest = line.substr(line.find(':') + 1);
  std::string_view fields[3];
  for (auto& f : fields) {
    const auto comma = rest.find(',');
    if (comma == std::string_view::npos) return std::nullopt;
    f = rest.substr(0, comma);
    rest = rest.substr(comma + 1);
  }
  auto a = clock_ms(fields[1]), b = clock_ms(fields[2]);
  if (!a || !b) return std::nullopt;
  return std::pair{*a, *b};
}

// The most cues shown at one moment.
size_t most_at_once(std::vector<std::pair<int64_t, int64_t>>& cues) {
  std::vector<std::pair<int64_t, int>> edges;
  edges.reserve(cues.size() * 2);
  for (const auto& [start, end] : cues) {
    // Cues of zero or negative length are never on screen and add no edges.
    if (end <= start) continue;
    edges.emplace_back(start, 1);
    edges.emplace_back(end, -1);
  }
  // An end sorts before a start at the same moment: back-to-back cues do not overlap.
  std::sort(edges.begin(), edges.end());
  size_t now = 0, top = 0;
  for (const auto& [at, step] : edges) {
    now += step;
    top = std::max(top, now);
  }
  return top;
}

// Subtitle files saved as UTF-16 or UTF-32, with a byte-order mark or
// without (told as every text file is), are the UTF-8 text they stand for.
// Anything else passes as is.
std::optional<std::string> wide_as_utf8(std::string_view s) {
  DecodedText decoded = decode_text(std::string(s));
  // Text not read as UTF-16 or UTF-32 gives nothing, and the caller keeps its own bytes.
  if (!decoded.encoding.starts_with("UTF-16") && !decoded.encoding.starts_with("UTF-32")) return std::nullopt;
  return std::move(decoded.text);
}

}  // namespace

Status check_subtitle_size(uint64_t bytes, const SubtitleLimits& limits) {
  if (bytes <= limits.max_bytes) return {};
  return refuse(fmt::format("the subtitle file is larger than {} MB", shortest_decimal(limits.max_bytes / 1e6)));
}

Result<std::string> check_subtitle_text(std::string_view text, const std::string& ext,
                                        const SubtitleLimits& limits) {
  const std::string upper = ext == "vtt" ? "WebVTT" : ext == "srt" ? "SRT" : "ASS/SSA";
  const auto unreadable = [&] { return refuse(fmt::format("this is not a readable {} subtitle file", upper)); };
  VELK_TRY(check_subtitle_size(text.size(), limits));
  const std::optional<std::string> wide = wide_as_utf8(text);
  // text now views the converted string, which lives to the end of the function and is copied out
  // on return.
  if (wide) text = *wide;
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  if (text.find('\0') != std::string_view::npos) return unreadable();
  if (!is_utf8(text)) return refuse("the subtitle file is not UTF-8 text; save it as UTF-8 and try again");

  std::vector<std::pair<int64_t, int64_t>> cues;
  std::optional<std::string_view> first;  // the first line that is not blank
  size_t filled = 0;                      // lines that are not blank, so far
  bool srt_start = false;                 // SRT: the file opens with [number line,] time line
  // The `<=` runs one more pass for the text after the last newline, even when it is empty; `at`
  // then passes the size and the loop ends.
  for (size_t at = 0; at <= text.size();) {
    const size_t end = std::min(text.find('\n', at), text.size());
    const std::string_view raw = text.substr(at, end - at);
    at = end + 1;
    if (raw.size() > limits.max_line_bytes)
      return refuse(fmt::format("the subtitle file has a line longer than {} bytes", limits.max_line_bytes));
    const std::string_view line = trim_ascii_space(raw);
    if (line.empty()) continue;
    if (!first) first = line;
    std::optional<std::pair<int64_t, int64_t>> times;
    if (ext == "ass" || ext == "ssa") {
      // Only Dialogue lines carry times in ASS or SSA; one whose times do not read makes the whole
      // file unreadable.
      if (line.substr(0, 9) == "Dialogue:" && !(times = dialogue_times(line))) return unreadable();
    } else if (line.find("-->") != std::string_view::npos) {
      times = arrow_times(line);
      if (!times) return unreadable();
      // Decided once, at the first cue: SRT opens with its time line, or with a single number line
      // just before it.
      if (cues.empty()) srt_start = filled == 0 || (filled == 1 && digits(*first).has_value());
    }
    if (times) {
      // Checked before the push, so at most max_cues cues are kept.
      if (cues.size() == limits.max_cues)
        return refuse(fmt::format("the subtitle file has more than {} subtitles", limits.max_cues));
      cues.push_back(*times);
    }
    ++filled;
  }
  const std::string_view head = first.value_or("");
  // WebVTT needs its first non-blank line to begin with "WEBVTT"; ASS and SSA need it to be
  // exactly "[Script Info]".
  const bool opened = ext == "srt"   ? srt_start
                      : ext == "vtt" ? head.substr(0, 6) == "WEBVTT"
                                     : head == "[Script Info]";
  if (!opened || cues.empty()) return unreadable();
  if (most_at_once(cues) > limits.max_at_once)
    return refuse(fmt::format("the subtitle file shows more than {} subtitles at once", limits.max_at_once));
  return std::string(text);
}

}  // namespace velk
