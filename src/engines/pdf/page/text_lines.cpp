#include "engines/pdf/page/text_lines.h"

#include <hb.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <utility>

#include "core/text_rules.h"
#include "engines/pdf/page/text_layout.h"

namespace velk {

namespace {


bool is_control(char32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }

float height_of(const PositionedChar& c) { return std::max(c.top - c.bottom, 1.0f); }
float centre_of(const PositionedChar& c) { return (c.bottom + c.top) / 2; }

// A character drawn next along a line whose centre is this many heights or
// less from its first character's continues it.
constexpr float kRunDrift = 0.25f;
// A space character fills the gap between two words when it reaches this
// many heights of either word or closer.
constexpr float kSpaceSlack = 0.1f;

// IEEE 754 total order, so NaN positions sort consistently.
bool total_less(float a, float b) {
  auto key = [](float f) {
    int32_t i;
    static_assert(sizeof i == sizeof f);
    std::memcpy(&i, &f, sizeof i);
    return i ^ (((i >> 31) & 0x7FFFFFFF));
  };
  return key(a) < key(b);
}

// Whether a space character, drawn between two characters of a line,
// fills the gap between them: its box lies across it, leaving at either
// end no more than the slack of loose character boxes.
bool fills_gap(const std::optional<PositionedChar>& space, const PositionedChar& before,
               const PositionedChar& after) {
  if (!space || !(space->right > space->left)) return false;
  const float slack = kSpaceSlack * std::min(height_of(before), height_of(after));
  return space->left <= before.right + slack && space->right >= after.left - slack;
}

// Whether spaces drawn between two characters, one after the other, lie
// between them as shown: one end of their box in the gap, however narrow.
// A space drawn inside a right-to-left word, over its letters, does not.
bool in_gap(const std::optional<PositionedChar>& spaces, const PositionedChar& before, const PositionedChar& after) {
  if (!spaces) return false;
  const float slack = kSpaceSlack * std::min(height_of(before), height_of(after));
  const auto inside = [&](float x) { return x >= before.right - slack && x <= after.left + slack; };
  return inside(spaces->left) || inside(spaces->right);
}

// Thai and Lao SARA AM are letters, drawn as a mark on the letter before.
bool joins_letter(char32_t c) { return is_combining_mark(c) || c == 0x0E33 || c == 0x0EB3; }
// The width of the stroke of SARA AM (a SARA AA), in heights of its letter:
// a little more than Thai fonts give it, less than it and a space.
constexpr float kSaraAaWidth = 0.5f;

// The letter a combining mark sits on is among the characters drawn this
// near it, before or after.
constexpr size_t kMarkReach = 64;

// The letter of `kept` a mark drawn next to kept[near] sits on: of those in
// reach on its line and beside it, the one whose box is nearest its
// middle, then whose middle is nearest across.
std::optional<size_t> letter_of(const PositionedChar& mark, size_t near, const std::vector<PositionedChar>& kept) {
  const float x = (mark.left + mark.right) / 2, y = centre_of(mark);
  std::optional<size_t> best;
  // How far outside the box, and how far off its middle across.
  std::array<float, 2> best_key{};
  for (size_t k = near > kMarkReach ? near - kMarkReach : 0; k < std::min(kept.size(), near + kMarkReach + 1); ++k) {
    const PositionedChar& b = kept[k];
    const float dx = std::max({0.0f, b.left - x, x - b.right}), dy = std::max({0.0f, b.bottom - y, y - b.top});
    if (!(dy <= height_of(b) / 2 && dx <= height_of(b))) continue;
    // Marks sit above or below their letter: off it up or down counts half.
    const std::array<float, 2> key{dx + dy / 2, std::fabs((b.left + b.right) / 2 - x)};
    // A glyph of several characters is shared out evenly: a mark between
    // two of its letters, as near the one as the other, goes with the first.
    constexpr float kTie = 0.01f;
    const auto better = [&] {
      for (size_t i = 0; i < key.size(); ++i)
        if (std::fabs(key[i] - best_key[i]) > kTie) return key[i] < best_key[i];
      return false;
    };
    if (!best || better()) {
      best = k;
      best_key = key;
    }
  }
  return best;
}

// Punctuation, whose box in a font without ascent and descent is no more
// than its ink: a full stop's is a dot on the baseline.
bool is_punctuation(char32_t c) {
  if (c < 0x80) return std::ispunct(int(c)) != 0;
  switch (hb_unicode_general_category(hb_unicode_funcs_get_default(), c)) {
    case HB_UNICODE_GENERAL_CATEGORY_CONNECT_PUNCTUATION:
    case HB_UNICODE_GENERAL_CATEGORY_DASH_PUNCTUATION:
    case HB_UNICODE_GENERAL_CATEGORY_CLOSE_PUNCTUATION:
    case HB_UNICODE_GENERAL_CATEGORY_FINAL_PUNCTUATION:
    case HB_UNICODE_GENERAL_CATEGORY_INITIAL_PUNCTUATION:
    case HB_UNICODE_GENERAL_CATEGORY_OTHER_PUNCTUATION:
    case HB_UNICODE_GENERAL_CATEGORY_OPEN_PUNCTUATION: return true;
    default: return false;
  }
}

// Whether punctuation `c`, its box lower than half the letters' of a line
// (whose first character is `f`), lies within their height: it sits on
// that line, however far its middle is from theirs.
bool sits_on(const PositionedChar& c, const PositionedChar& f) {
  const float h = height_of(f);
  return is_punctuation(c.ch) && height_of(c) < 0.5f * h && c.bottom >= f.bottom - kRunDrift * h &&
         c.top <= f.top + kRunDrift * h;
}


// The upright borders of `borders`, left to right.
std::vector<Border> upright_borders(const std::vector<Border>& borders) {
  std::vector<Border> out;
  for (const auto& b : borders)
    if (!b.across) out.push_back(b);
  std::sort(out.begin(), out.end(), [](const Border& a, const Border& b) { return a.at < b.at; });
  return out;
}

// The upright border (of those left to right) that lies between two
// characters of a line, across the middle of the second, if one does.
std::optional<float> border_between(const std::vector<Border>& upright, const PositionedChar& before,
                                    const PositionedChar& after) {
  const float slack = kBorderSlack * std::min(height_of(before), height_of(after));
  const float y = centre_of(after);
  auto it = std::lower_bound(upright.begin(), upright.end(), before.right - slack,
                             [](const Border& b, float x) { return b.at < x; });
  for (; it != upright.end() && it->at <= after.left + slack; ++it)
    if (it->from <= y && y <= it->to) return it->at;
  return std::nullopt;
}

PositionedChar united(const PositionedChar& a, const PositionedChar& b) {
  PositionedChar u = a;
  u.left = std::min(a.left, b.left);
  u.right = std::max(a.right, b.right);
  u.bottom = std::min(a.bottom, b.bottom);
  u.top = std::max(a.top, b.top);
  return u;
}

}  // namespace

std::vector<TextLine> group_chars_into_lines(const std::vector<PositionedChar>& chars, float word_gap,
                                             bool part_cells, const std::vector<Border>& borders) {
  const std::vector<Border> upright = upright_borders(borders);
  std::vector<PositionedChar> kept;
  kept.reserve(chars.size());
  // The one space character drawn between each kept character and the
  // next (none where there are none, or several: a run of spaces pads text
  // out to a column), and the box of all the spaces drawn there with a
  // width (printers put spaces without one where runs of glyphs part).
  std::vector<std::optional<PositionedChar>> space_after, spaces_after;
  // Combining marks, each with the kept character drawn just before it.
  std::vector<std::pair<PositionedChar, size_t>> marks;
  size_t spaces = 0;
  std::optional<PositionedChar> space, drawn;
  // Text apart from the text before that starts with spaces starts at the
  // character after them.
  bool apart = false;
  for (const auto& c : chars) {
    if (is_control(c.ch)) continue;
    if (is_white_space(c.ch)) {
      ++spaces;
      space = c;
      apart = apart || c.apart;
      if (!c.generated && c.right > c.left) drawn = drawn ? united(*drawn, c) : c;
      continue;
    }
    if (joins_letter(c.ch) && !kept.empty()) {
      marks.emplace_back(c, kept.size() - 1);
      continue;
    }
    if (!kept.empty()) {
      if (spaces == 1 && (space->ch == U' ' || space->ch == 0xA0)) space_after.back() = space;
      spaces_after.back() = drawn;
    }
    spaces = 0;
    drawn.reset();
    kept.push_back(c);
    const bool after_spaces = std::exchange(apart, false);
    kept.back().apart = part_cells && (kept.back().apart || after_spaces);
    space_after.emplace_back();
    spaces_after.emplace_back();
  }
  if (kept.empty()) return {};
  // Each mark goes after the letter it sits on (after the marks before it);
  // one on no letter is read as a character of its own.
  std::vector<std::u32string> marks_on(kept.size());
  // How far each character reaches across with its marks: a mark between
  // two letters leaves no gap there.
  std::vector<std::pair<float, float>> reach;
  reach.reserve(kept.size() + marks.size());
  for (const auto& c : kept) reach.emplace_back(c.left, c.right);
  for (const auto& [mark, near] : marks) {
    // SARA AM is a vowel written after its consonant (and the consonant's
    // tone mark): it goes with the letter drawn before it, however far
    // toward the next letter its stroke reaches.
    const bool after_letter = mark.ch == 0x0E33 || mark.ch == 0x0EB3;
    if (const auto letter = after_letter ? std::optional<size_t>(near) : letter_of(mark, near, kept)) {
      marks_on[*letter] += mark.ch;
      reach[*letter] = {std::min(reach[*letter].first, mark.left), std::max(reach[*letter].second, mark.right)};
      // After a tone mark, SARA AM is shaped as its circle over the letter
      // and its stroke beside it, and the PDF gives the character the
      // circle's box alone: the stroke, drawn after the letter with no
      // character of its own, leaves a gap as wide as SARA AA that is no
      // space: the letter's box takes it in.
      PositionedChar& base = kept[*letter];
      if (after_letter && mark.bottom > centre_of(base)) {
        base.right += kSaraAaWidth * height_of(base);
        reach[*letter].second = std::max(reach[*letter].second, base.right);
      }
    } else {
      reach.emplace_back(mark.left, mark.right);
      kept.push_back(mark);
      space_after.emplace_back();
      spaces_after.emplace_back();
      marks_on.emplace_back();
    }
  }

  // Characters drawn one after another along a line, left to right (or
  // right to left, as right-to-left text is drawn), form a run that is
  // placed as a whole by its first character: a letter whose box sits a
  // little higher or lower than its word's (another font, an accent) stays
  // in its word even where the line beside it, in the next column, is not
  // quite level with it.
  struct Run {
    size_t first, end;
    bool leftwards = false;
  };
  std::vector<Run> runs;
  for (size_t k = 0; k < kept.size(); ++k) {
    if (!runs.empty()) {
      Run& run = runs.back();
      const PositionedChar& f = kept[run.first];
      const PositionedChar& prev = kept[k - 1];
      const PositionedChar& c = kept[k];
      const bool level = std::fabs(centre_of(f) - centre_of(c)) < kRunDrift * std::min(height_of(f), height_of(c));
      const bool onwards = run.leftwards ? c.right <= prev.right : c.left >= prev.left;
      const bool turns_left = run.end == run.first + 1 && c.right <= prev.right && c.left < prev.left &&
                              reads_right_to_left(prev.ch) && reads_right_to_left(c.ch);
      if (level && (onwards || turns_left)) {
        run.leftwards = run.leftwards || turns_left;
        run.end = k + 1;
        continue;
      }
    }
    runs.push_back({k, k + 1});
  }
  // Highest first: page space grows upwards.
  std::stable_sort(runs.begin(), runs.end(), [&](const Run& a, const Run& b) {
    return total_less(centre_of(kept[b.first]), centre_of(kept[a.first]));
  });

  // Each run joins the line whose first run it overlaps enough: a line is a
  // span of the sorted runs, from `starts[k]`.
  std::vector<size_t> starts;
  for (size_t k = 0; k < runs.size(); ++k) {
    if (!starts.empty()) {
      const PositionedChar& f = kept[runs[starts.back()].first];
      const PositionedChar& c = kept[runs[k].first];
      const float distance = std::fabs(centre_of(f) - centre_of(c));
      if (std::min(height_of(f), height_of(c)) / 2 > distance || sits_on(c, f)) continue;
    }
    starts.push_back(k);
  }
  starts.push_back(runs.size());

  const auto append = [&](std::string& text, size_t k) {
    append_utf8(text, kept[k].ch);
    for (char32_t m : marks_on[k]) append_utf8(text, m);
  };
  std::vector<TextLine> out;
  out.reserve(starts.size() - 1);
  std::vector<size_t> line;  // indices into kept
  for (size_t l = 0; l + 1 < starts.size(); ++l) {
    line.clear();
    for (size_t r = starts[l]; r < starts[l + 1]; ++r)
      for (size_t k = runs[r].first; k < runs[r].end; ++k) line.push_back(k);
    std::stable_sort(line.begin(), line.end(),
                     [&](size_t a, size_t b) { return total_less(kept[a].left, kept[b].left); });
    TextLine words;
    for (size_t i = 0; i < line.size(); ++i) {
      const PositionedChar& c = kept[line[i]];
      const float h = height_of(c);
      std::optional<float> border;
      if (i > 0) {
        const PositionedChar& prev = kept[line[i - 1]];
        const float gap = reach[line[i]].first - reach[line[i - 1]].second;
        // Spaces drawn between the two, one after the other in either
        // direction (right-to-left text is drawn from the right).
        const size_t a = line[i - 1], b = line[i];
        const auto& between = b == a + 1 ? spaces_after[a] : a == b + 1 ? spaces_after[b] : std::nullopt;
        const bool drawn_space = in_gap(between, prev, c);
        // A border between the two parts them, but for text that runs on
        // over it, a space drawn from the one to the other.
        // Nor does it part letters drawn one after the other that touch:
        // a word run on over it (another cell's text starts apart).
        const bool drawn_on = !c.apart && b == a + 1 && (fills_gap(space_after[a], prev, c) || gap < kPieceGap * h);
        if (!upright.empty() && !drawn_on) border = border_between(upright, prev, c);
        // Another cell's text, however near: a cell's text that its clip
        // cuts short may even run on under the next one's, and shows up to
        // where that begins.
        if (c.apart) words.back().right = std::min(words.back().right, c.left);
        else if (!border && word_gap * h >= gap) {
          if (gap > 0.2f * h || drawn_space) words.back().text += ' ';
          append(words.back().text, line[i]);
          words.back().right = c.right;
          if (words.back().space <= 0) words.back().space = c.space;
          continue;
        }
        // No space joins another cell's text to the one before it.
        words.back().spaced = !border && !c.apart && b == a + 1 && fills_gap(space_after[a], prev, c);
        words.back().crossed = !border && drawn_space && fills_gap(between, prev, c);
      }
      TextWord w;
      append(w.text, line[i]);
      w.left = c.left;
      w.top = c.top;
      w.height = h;
      w.right = c.right;
      w.space = c.space;
      w.apart = i > 0 && (c.apart || border);
      w.border = border;
      words.push_back(std::move(w));
    }
    out.push_back(std::move(words));
  }
  return out;
}

}  // namespace velk
