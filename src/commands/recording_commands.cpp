// The screen recorder's commands: sources, start, pause, resume, stop.
#include <nlohmann/json.hpp>

#include "app/recording.h"
#include "commands/command_table.h"
#include "core/app_error.h"
#include "core/executor.h"
#include "core/json.h"

namespace velk {
using json = velk::Json;

// All five recorder commands run as Async. Apart from recorder_sources, each one hands the app
// context to the app/recording functions that hold the recorder's state.
void register_recording_commands(CommandTable& t) {
  t.add("recorder_sources", CommandKind::Async, [](const CommandArgs&, AppContext&) -> Result<json> {
    // The listing runs on the blocking pool; a fault there answers "supported" false.
    try {
      // .get() rethrows what the listing threw, and it is caught here. The fallback has the same
      // keys with empty lists, so the page reads it the same way as a real answer.
      return Executor::instance().run_blocking([] { return recorder_sources(); }).get();
    } catch (...) {
      return json{{"supported", false}, {"reason", nullptr}, {"microphones", json::array()},
                  {"windows", json::array()}, {"cameras", json::array()}};
    }
  });
  t.add("recorder_start", CommandKind::Async, [](const CommandArgs& a, AppContext& app) -> Result<json> {
    VELK_TRY_ASSIGN(raw, a.value("options"));
    VELK_TRY_ASSIGN(dir, a.path("outputDir"));
    // Both arguments are read and the options parsed before start_recording, so a bad argument or
    // bad options start nothing.
    VELK_TRY_ASSIGN(options, parse_record_options(raw));
    VELK_TRY(start_recording(app, options, dir, FinishMode::None));
    return json(nullptr);
  });
  t.add("recorder_pause", CommandKind::Async, [](const CommandArgs&, AppContext& app) -> Result<json> {
    VELK_TRY(recorder_pause(app));
    return json(nullptr);
  });
  t.add("recorder_resume", CommandKind::Async, [](const CommandArgs&, AppContext& app) -> Result<json> {
    VELK_TRY(recorder_resume(app));
    return json(nullptr);
  });
  t.add("recorder_stop", CommandKind::Async, [](const CommandArgs&, AppContext& app) -> Result<json> {
    // Answers the finished file's path as display text, with invalid UTF-8 replaced by U+FFFD.
    VELK_TRY_ASSIGN(path, finish_recording(app));
    return json(path_display(path));
  });
}

}  // namespace velk
