#pragma once
// The options of a "recorder" job: the edit of one recording (the parts to
// keep, their speed and sound, the title cards and the quality).
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/result.h"
#include "engines/media/quality_level.h"

namespace velk {

struct Segment {
  double start = 0;  // seconds of the recording
  double end = 0;
  double speed = 1.0;
  bool muted = false;
};

struct TitleCard {
  std::string text;  // up to four lines separated by "\n"
  double seconds = 3.0;
};

struct ExportOptions {
  std::vector<Segment> segments;  // in output order
  QualityLevel quality = QualityLevel::Medium;
  std::optional<TitleCard> intro;
  std::optional<TitleCard> outro;
};

// Decodes and checks; every failure is InvalidOptions.
Result<ExportOptions> validate_export_options(const velk::Json& raw);

// The JSON Schema of these options, printed from the table that decodes them.
Result<velk::Json> export_options_schema();

// Lines of a card text: "\n" separates them ("\r\n" is one break) and a
// final break starts no new line.
size_t card_line_count(std::string_view text);

}  // namespace velk
