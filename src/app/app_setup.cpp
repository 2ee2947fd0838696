#include "app/app_setup.h"

#include "core/app_dirs.h"

namespace velk {

void record_app_dirs() {
  AppDirs dirs;
  dirs.resource_dir = executable_dir();
  if (auto local = local_data_dir(); !local.empty()) {
    dirs.models_dir = local / "models";
    dirs.crash_dir = local / "crashes";
  }
  set_app_dirs(std::move(dirs));
}

void register_shared_states(AppContext& app) {
  // States are added here as their subsystems are built.
  (void)app;
}

}  // namespace velk
