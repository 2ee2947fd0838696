#include "platform/accelerator.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <string>

namespace velk::platform {
namespace {

std::string lower_trimmed(std::string_view t) {
  while (!t.empty() && std::isspace(static_cast<unsigned char>(t.front()))) t.remove_prefix(1);
  while (!t.empty() && std::isspace(static_cast<unsigned char>(t.back()))) t.remove_suffix(1);
  std::string s(t);
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::optional<uint16_t> modifier(const std::string& t) {
  static const std::map<std::string, uint16_t> m{
      {"control", kModControl},       {"ctrl", kModControl},         {"commandorcontrol", kModControl},
      {"cmdorctrl", kModControl},     {"cmdorcontrol", kModControl}, {"commandorctrl", kModControl},
      {"alt", kModAlt},               {"option", kModAlt},           {"shift", kModShift},
      {"super", kModSuper},           {"cmd", kModSuper},            {"command", kModSuper}};
  auto it = m.find(t);
  if (it == m.end()) return std::nullopt;
  return it->second;
}

// X keysyms of the named keys.
std::optional<uint32_t> key(const std::string& t) {
  if (t.size() == 1 && t[0] >= 'a' && t[0] <= 'z') return uint32_t(t[0]);
  if (t.size() == 4 && t.rfind("key", 0) == 0 && t[3] >= 'a' && t[3] <= 'z') return uint32_t(t[3]);
  if (t.size() == 1 && t[0] >= '0' && t[0] <= '9') return uint32_t(t[0]);
  for (const char* p : {"digit", "num", "numpad"}) {
    const std::string pre = p;
    if (t.size() == pre.size() + 1 && t.rfind(pre, 0) == 0 && std::isdigit(static_cast<unsigned char>(t.back())))
      return pre == "digit" ? uint32_t(t.back()) : 0xffb0u + uint32_t(t.back() - '0');
  }
  if (t.size() >= 2 && t.size() <= 3 && t[0] == 'f' && std::all_of(t.begin() + 1, t.end(), ::isdigit)) {
    const int n = std::stoi(t.substr(1));
    if (n >= 1 && n <= 24) return 0xffbdu + uint32_t(n);
  }
  static const std::map<std::string, uint32_t> named{
      {"printscreen", 0xff61}, {"up", 0xff52}, {"down", 0xff54}, {"left", 0xff51}, {"right", 0xff53},
      {"arrowup", 0xff52}, {"arrowdown", 0xff54}, {"arrowleft", 0xff51}, {"arrowright", 0xff53},
      {"home", 0xff50}, {"end", 0xff57}, {"pageup", 0xff55}, {"pagedown", 0xff56}, {"insert", 0xff63},
      {"delete", 0xffff}, {"backspace", 0xff08}, {"enter", 0xff0d}, {"return", 0xff0d}, {"tab", 0xff09},
      {"escape", 0xff1b}, {"esc", 0xff1b}, {"space", 0x20}, {"capslock", 0xffe5}, {"numlock", 0xff7f},
      {"scrolllock", 0xff14}, {"pause", 0xff13}, {"plus", 0x2b}, {"minus", 0x2d}, {"equal", 0x3d},
      {"comma", 0x2c}, {"period", 0x2e}, {"slash", 0x2f}, {"backslash", 0x5c}, {"semicolon", 0x3b},
      {"quote", 0x27}, {"backquote", 0x60}, {"bracketleft", 0x5b}, {"bracketright", 0x5d},
      {"-", 0x2d}, {"=", 0x3d}, {",", 0x2c}, {".", 0x2e}, {"/", 0x2f}, {"\\", 0x5c}, {";", 0x3b},
      {"'", 0x27}, {"`", 0x60}, {"[", 0x5b}, {"]", 0x5d},
      {"numadd", 0xffab}, {"numsub", 0xffad}, {"numsubtract", 0xffad}, {"nummult", 0xffaa},
      {"nummultiply", 0xffaa}, {"numdiv", 0xffaf}, {"numdivide", 0xffaf}, {"numdec", 0xffae},
      {"numdecimal", 0xffae}, {"volumeup", 0x1008ff13}, {"volumedown", 0x1008ff11},
      {"volumemute", 0x1008ff12}, {"mediaplaypause", 0x1008ff14}, {"mediastop", 0x1008ff15},
      {"mediaprevioustrack", 0x1008ff16}, {"mediaprevtrack", 0x1008ff16}, {"medianexttrack", 0x1008ff17}};
  auto it = named.find(t);
  if (it == named.end()) return std::nullopt;
  return it->second;
}

}  // namespace

std::optional<KeyCombo> parse_accelerator(std::string_view text) {
  KeyCombo combo;
  bool have_key = false;
  size_t start = 0;
  for (;;) {
    const size_t plus = text.find('+', start);
    const std::string tok = lower_trimmed(text.substr(start, plus == std::string_view::npos ? text.npos : plus - start));
    if (tok.empty()) return std::nullopt;
    if (have_key) return std::nullopt;  // nothing may follow the key
    if (auto m = modifier(tok)) {
      combo.modifiers |= *m;
    } else if (auto k = key(tok)) {
      combo.keysym = *k;
      have_key = true;
    } else {
      return std::nullopt;
    }
    if (plus == std::string_view::npos) break;
    start = plus + 1;
  }
  if (!have_key) return std::nullopt;
  return combo;
}

}  // namespace velk::platform
