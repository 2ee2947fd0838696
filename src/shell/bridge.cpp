#include "shell/bridge.h"
#include "core/json.h"

#include <fmt/format.h>
#include <openssl/crypto.h>
#include <sys/random.h>

#include <cerrno>
#include <stdexcept>

namespace velk::shell {
using json = velk::Json;

namespace {
std::string js_text(std::string_view s) {
  return json(std::string(s)).dump(-1, ' ', false, json::error_handler_t::replace);
}
}  // namespace

std::string make_channel_key() {
  unsigned char bytes[32];
  // The kernel's generator: the crypto library's own would set itself up
  // (configuration, threads) before the window for these 32 bytes.
  for (size_t got = 0; got < sizeof bytes;) {
    ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw std::runtime_error("no random bytes for the channel key");
    got += static_cast<size_t>(n);
  }
  std::string key;
  for (unsigned char b : bytes) key += fmt::format("{:02x}", b);
  return key;
}

std::string bridge_script(std::string_view label, std::string_view key) {
  // Everything the page can reach is captured here, before any page script
  // runs, so a later script cannot intercept the key.
  return fmt::format(R"JS((() => {{
  if (window.top !== window) return;
  const key = {key};
  const label = {label};
  const handler = window.webkit.messageHandlers.velk;
  const post = handler.postMessage.bind(handler);
  const parse = JSON.parse;
  const text = (e) => (e && typeof e.message === 'string') ? e.message : String(e);
  const call = async (kind, name, args) => {{
    let answer;
    try {{
      answer = await post({{ key, kind, name: String(name), args: args === undefined || args === null ? {{}} : args }});
    }} catch (e) {{
      throw text(e);
    }}
    const r = parse(answer);
    if ('err' in r) throw r.err;
    return r.ok;
  }};
  Object.defineProperty(window, '__VELK__', {{
    value: Object.freeze({{
      label,
      invoke: (cmd, args) => call('invoke', cmd, args),
      service: (name, args) => call('service', name, args),
    }}),
    writable: false,
    configurable: false,
  }});
}})();
)JS",
                     fmt::arg("key", js_text(key)), fmt::arg("label", js_text(label)));
}

std::variant<BridgeCall, std::string> parse_bridge_message(const json& msg, std::string_view key) {
  if (!msg.is_object()) return std::string("malformed message");
  auto k = msg.find("key");
  // Constant-time comparison: the key is the only proof that the page sent it.
  if (k == msg.end() || !k->is_string() || k->get_ref<const std::string&>().size() != key.size() ||
      CRYPTO_memcmp(k->get_ref<const std::string&>().data(), key.data(), key.size()) != 0) {
    return std::string("refused: the message did not come from this program's page");
  }
  auto kind = msg.find("kind"), name = msg.find("name"), args = msg.find("args");
  if (kind == msg.end() || !kind->is_string() || name == msg.end() || !name->is_string()) {
    return std::string("malformed message");
  }
  BridgeCall call;
  if (*kind == "invoke") call.kind = BridgeCall::Kind::Invoke;
  else if (*kind == "service") call.kind = BridgeCall::Kind::Service;
  else return std::string("malformed message");
  call.name = name->get<std::string>();
  call.args = (args == msg.end() || args->is_null()) ? json::object() : *args;
  if (!call.args.is_object()) return std::string("the arguments must be an object");
  return call;
}

std::string bridge_reply(bool ok, const json& value) {
  json r = json::object();
  r[ok ? "ok" : "err"] = value;
  return r.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string event_script(std::string_view event, const json& payload) {
  // WebKit may report a page loaded before its scripts have run: an event
  // sent then waits in __VELK_EARLY__ until the page takes it.
  return fmt::format(
      "if (typeof window.__VELK_EVENT__ === 'function') window.__VELK_EVENT__({0}, {1});"
      " else (window.__VELK_EARLY__ = window.__VELK_EARLY__ || []).push([{0}, {1}]);",
      js_text(event), payload.dump(-1, ' ', false, json::error_handler_t::replace));
}

}  // namespace velk::shell
