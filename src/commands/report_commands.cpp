// Crash and error reports: send_error_report, flush_crash_reports. Both wait
// on the network, so they run as tasks.
#include <nlohmann/json.hpp>

#include "app/crash_reports.h"
#include "app/service_endpoints.h"
#include "commands/command_table.h"
#include "core/app_dirs.h"
#include "core/json.h"
#include "core/scrub_report.h"

namespace velk {
using json = velk::Json;

// Both commands take the service endpoints from the app context.
void register_report_commands(CommandTable& t) {
  t.add("send_error_report", CommandKind::Async, [](const CommandArgs& a, AppContext& app) -> Result<json> {
    VELK_TRY_ASSIGN(message, a.text("message"));
    // The message is scrubbed with the user name and home folder before posting, so post_report
    // only sees the scrubbed text.
    const std::string scrubbed = scrub_report(message, take_user_name(), take_home_folder());
    VELK_TRY(post_report(*endpoints_of(app), "error", scrubbed));
    return json(nullptr);
  });

  t.add("flush_crash_reports", CommandKind::Async, [](const CommandArgs& a, AppContext& app) -> Result<json> {
    VELK_TRY_ASSIGN(send, a.boolean("send"));
    // The "send" flag is passed through, and the answer is whatever flush_crash_reports returns
    // for the crash folder.
    return json(flush_crash_reports(*endpoints_of(app), app_dirs().crash_dir, send));
  });
}

}  // namespace velk
