#pragma once
// Accelerator texts ("CommandOrControl+Shift+X") as X key combinations.
#include <cstdint>
#include <optional>
#include <string_view>

namespace velk::platform {

// X modifier masks: Shift, Control, Alt (Mod1), Super (Mod4).
inline constexpr uint16_t kModShift = 1, kModControl = 4, kModAlt = 8, kModSuper = 64;

struct KeyCombo {
  uint16_t modifiers = 0;
  uint32_t keysym = 0;
  bool operator==(const KeyCombo&) const = default;
  bool operator<(const KeyCombo& o) const {
    return modifiers != o.modifiers ? modifiers < o.modifiers : keysym < o.keysym;
  }
};

// Tokens joined by "+", compared without letter case and surrounding white
// space: modifiers, then one key. Nothing for an empty token, a modifier
// after the key, a second key, modifiers alone or an unknown key name.
std::optional<KeyCombo> parse_accelerator(std::string_view text);

}  // namespace velk::platform
