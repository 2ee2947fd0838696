#pragma once
#include "app/app_context.h"

namespace velk {

// Records the process folders (resource, models, crashes) and, when the
// local data folder is known, installs the crash hook. Creates nothing.
void record_app_dirs();

// Creates and registers every shared state (job queue, recorder, capture,
// pending intent, preferences) and applies the number of parallel jobs.
// The window's set-up hook and velk-invoke both call it.
void register_shared_states(AppContext& app);

// Before the process ends: cancels every job and waits until their threads
// are done (see JobQueue::shutdown). Nothing when no queue was registered.
void stop_jobs(const AppContext& app);

}  // namespace velk
