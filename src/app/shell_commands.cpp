// Commands of the application shell that the page calls.
#include "app/intent.h"
#include "commands/command_table.h"

namespace velk {

void register_shell_commands(CommandTable& t) {
  t.add("take_intent", CommandKind::Sync, [](const CommandArgs&, AppContext& app) -> Result<nlohmann::json> {
    auto pending = app.state<PendingIntent>();
    auto intent = pending ? pending->take() : std::nullopt;
    if (!intent) return nlohmann::json(nullptr);
    return intent_json(*intent);
  });
}

}  // namespace velk
