/*
 * Serves updater.check, updater.downloadAndInstall and process.restart. Check and install run on
 * the executor's blocking pool and deliver their answers on the main thread. The offer from the
 * last successful check is kept in a process-wide, mutex-guarded FoundUpdate; install reads it
 * from there, and the installing flag stops a second install from starting. process.restart sets a
 * flag that restart_requested reports, then quits the GTK main loop.
 */
#include "shell/update_services.h"

#include <gtk/gtk.h>

#include <atomic>
#include <mutex>
#include <optional>

#include "app/service_endpoints.h"
#include "app/update_package.h"
#include "app/updater.h"
#include "core/app_dirs.h"
#include "core/executor.h"
#include "core/work_dir.h"
#include "shell/shell_app.h"

namespace velk::shell {
using json = velk::Json;
using Done = std::function<void(bool, json)>;

namespace {

// Set by process.restart and never cleared here.
std::atomic<bool> g_restart{false};

// The update the last check found; an install takes it from here.
struct FoundUpdate {
  std::mutex mu;
  std::optional<UpdateOffer> offer;
  bool installing = false;
};
FoundUpdate& found() {
  static FoundUpdate f;
  return f;
}

// `done` has to run on the main thread, so worker threads post it through on_main_thread along
// with the moved value.
void answer_on_main(Done done, bool ok, json value) {
  on_main_thread([done = std::move(done), ok, value = std::move(value)] { done(ok, value); });
}

void check(ShellApp& shell, Done done) {
  auto endpoints = endpoints_of(shell.app());
  Executor::instance().spawn_blocking([endpoints, done = std::move(done)] {
    auto r = check_for_update(*endpoints, VELK_VERSION);
    // A failed check leaves the earlier offer in place.
    if (!r) return answer_on_main(done, false, r.error().text());
    std::lock_guard lock(found().mu);
    // A successful check always replaces the stored offer, even with an empty one when no update
    // exists; the page then receives null.
    found().offer = *r;
    answer_on_main(done, true, *r ? (*r)->to_json() : json(nullptr));
  });
}

void download_and_install(ShellApp& shell, Done done) {
  const auto root = installed_app_root();
  // A copy built from source is not where updates are installed.
  if (root.empty() || !runs_from_installed_copy(root, executable_dir()))
    return done(false, "this copy was built from source; update it with your source tree");
  std::optional<UpdateOffer> offer;
  {
    std::lock_guard lock(found().mu);
    // The test and the set share one lock, so two calls cannot both start installing. The offer is
    // copied out, so a later check may replace it meanwhile.
    if (found().installing) return done(false, "the update is already being installed");
    offer = found().offer;
    if (offer) found().installing = true;
  }
  // With no offer stored, installing was never set, so nothing needs resetting.
  if (!offer) return done(false, "there is no update to install; check for updates first");
  auto endpoints = endpoints_of(shell.app());
  Executor::instance().spawn_blocking([&shell, endpoints, offer = *offer, root, done = std::move(done)] {
    auto emit = [&shell](const json& e) {
      on_main_thread([&shell, e] { shell.emit_all("updater://progress", e); });
    };
    Status r = [&]() -> Status {
      // On failure VELK_TRY_ASSIGN returns from this inner lambda only, so the flag below is still
      // reset.
      VELK_TRY_ASSIGN(work, make_work_dir());
      return velk::download_and_install(*endpoints, offer, root, work.path(), emit);
    }();
    {
      std::lock_guard lock(found().mu);
      // Reset on success and on failure alike, which allows a retry.
      found().installing = false;
    }
    if (!r) return answer_on_main(done, false, r.error().text());
    answer_on_main(done, true, nullptr);
  });
}

}  // namespace

bool restart_requested() { return g_restart.load(); }

// Returns false for names it does not handle, so run_service keeps looking.
bool run_update_service(ShellApp& shell, const std::string& name, Done done) {
  if (name == "updater.check") {
    check(shell, std::move(done));
    return true;
  }
  if (name == "updater.downloadAndInstall") {
    download_and_install(shell, std::move(done));
    return true;
  }
  if (name == "process.restart") {
    // The flag is set before the quit is posted, so it is already visible when the loop ends.
    g_restart = true;
    done(true, nullptr);
    // The loop ends after this answer is delivered; `run` then starts the new program.
    on_main_thread([] { gtk_main_quit(); });
    return true;
  }
  return false;
}

}  // namespace velk::shell
