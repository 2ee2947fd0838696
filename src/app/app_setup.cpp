#include "app/app_setup.h"

#include "app/asset_scope.h"
#include "app/intent.h"
#include "app/prefs.h"
#include "app/screen_freezer.h"
#include "core/app_dirs.h"
#include "core/crash_hook.h"
#include "core/run_record.h"
#include "engines/capture/capture_state.h"
#include "engines/capture/recorder_state.h"
#include "jobs/job_queue.h"
#include "sandbox/run_guard.h"

namespace velk {

namespace {
// Sends job events to every window through the application's event sink.
JobEventSink emit_job_event(std::shared_ptr<EventSink> events) {
  return [events = std::move(events)](const JobEvent& e) {
    if (!events) return;
    try {
      events->emit(e.name(), e.payload());
    } catch (...) {
      // A window that cannot take an event does not stop the job.
    }
  };
}
}  // namespace

void record_app_dirs() {
  AppDirs dirs;
  dirs.resource_dir = executable_dir();
  if (auto local = local_data_dir(); !local.empty()) {
    dirs.models_dir = local / "models";
    dirs.crash_dir = local / "crashes";
    // Creates nothing yet: the folder is made by the first report.
    install_crash_hook(dirs.crash_dir);
    guard_run_record(open_run_record(local / "runs"));
  }
  set_app_dirs(std::move(dirs));
}

void register_shared_states(AppContext& app) {
  // States are added here as their subsystems are built.
  app.manage(JobQueue::create(emit_job_event(app.events())));
  app.manage(std::make_shared<Recorder>());
  app.manage(std::make_shared<Capture>());
  app.manage(std::make_shared<ScreenFreezer>());
  app.manage(std::make_shared<PendingIntent>());
  // The file-asset scope starts empty; capture views add what they show.
  app.manage(std::make_shared<AssetScope>());
  app.manage(std::make_shared<Prefs>(load_app_prefs()));
  set_parallelism(app);
}

void stop_jobs(const AppContext& app) {
  if (auto queue = app.state<JobQueue>()) queue->shutdown();
}

}  // namespace velk
