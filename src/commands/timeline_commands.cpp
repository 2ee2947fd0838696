// The recording editor's command: "recorder_timeline".

#include "app/asset_scope.h"
#include "commands/command_table.h"
#include "core/executor.h"
#include "engines/capture/recording_timeline.h"

namespace velk {

void register_timeline_commands(CommandTable& t) {
  t.add("recorder_timeline", CommandKind::Async, [](const CommandArgs& args, AppContext& app) -> Result<velk::Json> {
    VELK_TRY_ASSIGN(path, args.path("path"));
    // Two ffmpeg runs are waited for on the blocking pool, not on the runtime's threads.
    VELK_TRY_ASSIGN(timeline, Executor::instance().run_blocking([path] { return recording_timeline(path); }).get());
    // The editor plays the file itself through its file-asset address.
    if (auto scope = app.state<AssetScope>()) scope->allow_file(path);
    return timeline_json(timeline);
  });
}

}  // namespace velk
