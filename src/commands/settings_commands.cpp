// The app preference commands: app_prefs and set_app_prefs.
#include <nlohmann/json.hpp>

#include "app/prefs.h"
#include "commands/command_table.h"
#include "core/json.h"

namespace velk {
using json = velk::Json;

void register_settings_commands(CommandTable& t) {
  t.add("app_prefs", CommandKind::Sync, [](const CommandArgs&, AppContext& app) -> Result<json> {
    auto prefs = app.state<Prefs>();
    // Without a registered Prefs the AppPrefs defaults are answered, so the page still gets a full
    // set.
    return app_prefs_json(prefs ? prefs->get() : AppPrefs{});
  });

  t.add("set_app_prefs", CommandKind::Sync, [](const CommandArgs& a, AppContext& app) -> Result<json> {
    // An object that names any of these fields twice is refused here, before decode_value ever
    // sees it.
    VELK_TRY(a.refuse_repeated_fields("prefs", {"parallelJobs", "hardwareEncoding", "memoryLimitMb"}));
    VELK_TRY_ASSIGN(p, a.decode<AppPrefs>("prefs", [](const json& v) { return opts::decode_value<AppPrefs>(v); }));
    // The answer is built from what replace_app_prefs returns, not from the request.
    VELK_TRY_ASSIGN(stored, replace_app_prefs(app, p));
    return app_prefs_json(stored);
  });
}

}  // namespace velk
