// Commands of the application shell that the page calls.
#include "app/intent.h"
#include "commands/command_table.h"
#include "core/json.h"

namespace velk {

void register_shell_commands(CommandTable& t) {
  t.add("take_intent", CommandKind::Sync, [](const CommandArgs&, AppContext& app) -> Result<velk::Json> {
    auto pending = app.state<PendingIntent>();
    auto intent = pending ? pending->take() : std::nullopt;
    if (!intent) return velk::Json(nullptr);
    return intent_json(*intent);
  });
}

}  // namespace velk
