/*
 * Decodes the export options from JSON through field tables that also print their JSON Schema,
 * then checks what the decoder leaves open. Those checks require at least one part, valid text and
 * seconds on each card present, and sane bounds and speed on each part. The first failure answers,
 * as InvalidOptions.
 */
#include "engines/capture/export_options.h"

#include <cmath>

#include "core/text_rules.h"
#include "jobs/options_decoder.h"

namespace velk {

static const auto& describe(opts::Tag<Segment>) {
  static const auto d = opts::record<Segment>(
      "Segment", opts::field("start", &Segment::start), opts::field("end", &Segment::end),
      opts::field("speed", &Segment::speed, opts::with_default), opts::field("muted", &Segment::muted, opts::with_default));
  return d;
}

static const auto& describe(opts::Tag<TitleCard>) {
  static const auto d = opts::record<TitleCard>("TitleCard", opts::field("text", &TitleCard::text),
                                                opts::field("seconds", &TitleCard::seconds, opts::with_default));
  return d;
}

static const auto& describe(opts::Tag<ExportOptions>) {
  using E = ExportOptions;
  static const auto d = opts::record<E>("ExportOptions", opts::field("segments", &E::segments),
                                        opts::field("quality", &E::quality, opts::with_default),
                                        opts::field("intro", &E::intro), opts::field("outro", &E::outro));
  return d;
}

Result<velk::Json> export_options_schema() { return opts::schema_document<ExportOptions>(); }

// Counts the breaks plus one and takes one back for a trailing break, so "a\nb\n" is 2 lines and
// "" is 1; a "\r\n" counts once because only '\n' is counted.
size_t card_line_count(std::string_view text) {
  size_t lines = 1;
  for (char c : text)
    if (c == '\n') ++lines;
  if (!text.empty() && text.back() == '\n') --lines;
  return lines;
}

namespace {

// Blank text, more than 200 by char_count, or more than 4 lines fails before the seconds are
// looked at.
Status check_card(const TitleCard& card) {
  if (is_blank(card.text) || char_count(card.text) > 200 || card_line_count(card.text) > 4)
    return AppError::invalid_options("a title card needs 1-200 characters on up to 4 lines");
  // Written so that NaN fails too.
  if (!(card.seconds >= 1 && card.seconds <= 10)) return AppError::invalid_options("a title card lasts 1-10 seconds");
  return {};
}

// Ends must be finite, start not negative, length at least 0.05 s (10 to 10.04 fails), speed
// 0.5..2. A NaN speed fails both comparisons; whether start lies before the recording's end is
// checked by the job, which knows the length.
bool segment_ok(const Segment& s) {
  return std::isfinite(s.start) && std::isfinite(s.end) && s.start >= 0 && s.end - s.start >= 0.05 &&
         s.speed >= 0.5 && s.speed <= 2;
}

}  // namespace

// Decoder errors come back as they are; the checks then run as parts present, cards, each part.
Result<ExportOptions> validate_export_options(const velk::Json& raw) {
  VELK_TRY_ASSIGN(o, opts::decode_options<ExportOptions>(raw));
  if (o.segments.empty()) return AppError::invalid_options("keep at least one part of the recording");
  for (const auto* card : {&o.intro, &o.outro})
    if (*card) VELK_TRY(check_card(**card));
  for (const auto& s : o.segments)
    if (!segment_ok(s)) return AppError::invalid_options("a timeline part is invalid");
  return o;
}

}  // namespace velk
