// The capture, preview and picture-editor commands.
#include <nlohmann/json.hpp>

#include "app/capture_flow.h"
#include "app/preview.h"
#include "commands/command_table.h"
#include "core/json.h"

namespace velk {
using json = velk::Json;

namespace {
template <class T>
Result<T> decode_arg(const CommandArgs& a, const char* key) {
  return a.decode<T>(key, [](const json& v) { return opts::decode_value<T>(v); });
}
Result<json> unit(const Status& s) {
  if (!s) return s.error();
  return json(nullptr);
}
}  // namespace

void register_capture_commands(CommandTable& t) {
  t.add("capture_start", CommandKind::Async, [](const CommandArgs& a, AppContext& app) -> Result<json> {
    VELK_TRY_ASSIGN(mode, decode_arg<CaptureMode>(a, "mode"));
    return unit(run_shortcut_action(app, mode, true));
  });
  t.add("capture_info", CommandKind::Sync, [](const CommandArgs& a, AppContext& app) -> Result<json> {
    VELK_TRY_ASSIGN(index, a.u32("index"));
    return capture_info(app, index);
  });
  t.add("capture_cancel", CommandKind::Sync, [](const CommandArgs&, AppContext& app) -> Result<json> {
    end_capture(app);  // the dropped session removes its pictures
    return json(nullptr);
  });
  t.add("capture_finish", CommandKind::Async, [](const CommandArgs& a, AppContext& app) -> Result<json> {
    VELK_TRY_ASSIGN(index, a.u32("index"));
    VELK_TRY_ASSIGN(rect, decode_arg<Rect>(a, "rect"));
    return unit(capture_finish(app, index, rect));
  });
  t.add("preview_info", CommandKind::Sync,
        [](const CommandArgs&, AppContext& app) -> Result<json> { return preview_info(app); });
  t.add("preview_action", CommandKind::Sync, [](const CommandArgs& a, AppContext& app) -> Result<json> {
    VELK_TRY_ASSIGN(action, a.text("action"));
    return unit(preview_action(app, action));
  });
}

}  // namespace velk
