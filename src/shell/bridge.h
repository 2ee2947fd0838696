#pragma once
// The page-program bridge: the script injected into every page before its
// own scripts, and the checks on each message that script sends.
#include <nlohmann/json.hpp>
#include "core/json.h"
#include <string>
#include <string_view>
#include <variant>

namespace velk::shell {

// A fresh random key for this start (64 hex digits).
std::string make_channel_key();

// Defines the frozen window.__VELK__ {label, invoke, service}. The key stays
// in the script's closure and travels with every message.
std::string bridge_script(std::string_view label, std::string_view key);

struct BridgeCall {
  enum class Kind { Invoke, Service } kind;
  std::string name;
  velk::Json args;  // always an object
};

// The call, or the sentence to answer with when the message is refused.
std::variant<BridgeCall, std::string> parse_bridge_message(const velk::Json& msg, std::string_view key);

// What the injected script expects back: {"ok": value} or {"err": text}.
std::string bridge_reply(bool ok, const velk::Json& value);

// JavaScript that hands an event to the page's listener, if it has one.
std::string event_script(std::string_view event, const velk::Json& payload);

}  // namespace velk::shell
