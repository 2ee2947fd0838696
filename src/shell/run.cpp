#include "shell/run.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

#include "app/app_setup.h"
#include "app/capture_shortcuts.h"
#include "app/update_package.h"
#include "app/intent.h"
#include "app/user_scope.h"
#include "core/app_dirs.h"
#include "sandbox/confinement.h"
#include "sandbox/run_guard.h"
#include "core/run_record.h"
#include "shell/app_config.h"
#include "shell/bridge.h"
#include "shell/capture_windows.h"
#include "shell/embedded_page.h"
#include "shell/shell_app.h"
#include "shell/single_instance.h"
#include "shell/update_services.h"

namespace velk::shell {
namespace {

struct Context {
  WindowConfig main;
  std::string error;  // set when the context cannot be built
};

// Checks that the configuration and the embedded page can be read: a page
// that does not decode ends the start here, not as a blank window.
void* build_context(void* p) {
  auto* ctx = static_cast<Context*>(p);
  try {
    ctx->main = main_window_config();
    const EmbeddedFile* index = find_embedded(ctx->main.page);
    if (!index) throw std::runtime_error("the page has no " + ctx->main.page);
    for (const auto& f : embedded_files()) {
      if (f.path == ctx->main.page && !decompress(f)) throw std::runtime_error("the page's " + std::string(f.path) + " is damaged");
    }
    if (embedded_script_hash().size() != 51) throw std::runtime_error("the page's script hash is malformed");
  } catch (const std::exception& e) {
    ctx->error = e.what();
  }
  return nullptr;
}

[[noreturn]] void leave(int status) {
  // Workers of the runtime may still be busy; they end with the process,
  // their engines and part files with them.
  end_run(status);
}

// The set-up hook: runs once on the main thread when the loop is ready and
// the main window exists.
void setup_app(ShellApp& shell) {
  record_app_dirs();
  register_shared_states(shell.app());
  // Before the window: a person who sees it may press a shortcut at once.
  start_capture_shortcuts(shell.app());
  show_main_window(shell.app(), std::nullopt);
  // A shortcut can start a capture at any time: its overlays wait ready.
  const auto status = shortcut_status(shell.app());
  if (std::ranges::any_of(status, [](const auto& s) { return s.second; })) prepare_overlays_once_loaded(shell);
}

void second_instance_callback(ShellApp& shell, SecondLaunch) { show_main_window(shell.app(), std::nullopt); }

}  // namespace

void run(int argc, char** argv) {
  ::signal(SIGPIPE, SIG_IGN);
  // First: the guard and every thread start inside the scope it may get.
  settle_in_user_scope();
  guard_run_ends();
  const std::string key = make_channel_key();

  Context ctx;
  pthread_attr_t attr;
  pthread_t thread;
  if (pthread_attr_init(&attr) != 0 || pthread_attr_setstacksize(&attr, 8u << 20) != 0 ||
      pthread_create(&thread, &attr, &build_context, &ctx) != 0) {
    std::fprintf(stderr, "unable to create thread with 8MiB stack\n");
    leave(101);
  }
  pthread_attr_destroy(&attr);
  pthread_join(thread, nullptr);
  if (!ctx.error.empty()) {
    std::fprintf(stderr, "failed to build the application context: %s\n", ctx.error.c_str());
    leave(101);
  }

  // The guard comes first: a second launch ends here, before any window.
  SecondLaunch launch;
  for (int i = 1; i < argc; ++i) launch.args.emplace_back(argv[i]);
  std::error_code ec;
  launch.cwd = std::filesystem::current_path(ec).string();
  auto* guard = new SingleInstance();  // lives as long as the process
  auto outcome = SingleInstance::acquire(instance_name(kAppIdentifier), launch, guard);
  if (outcome == SingleInstance::Outcome::Forwarded) leave(0);
  if (outcome == SingleInstance::Outcome::Unguarded) {
    std::fprintf(stderr, "velk-pdf-toolkit: running without the single-instance guard\n");
  }
  // Said once, in the run's log, when this kernel cannot confine the engines.
  if (const std::string notice = velk::confinement_notice(); !notice.empty())
    std::fprintf(stderr, "velk-pdf-toolkit: %s\n", notice.c_str());

  g_set_prgname(std::string(kProgramName).c_str());
  g_set_application_name(kProductName);
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "failed to build the application: cannot open the display\n");
    leave(101);
  }

  auto* shell = new ShellApp(key);  // lives as long as the process
  if (guard->fd() >= 0) guard->listen([shell](SecondLaunch l) { second_instance_callback(*shell, std::move(l)); });
  shell->create_window(ctx.main);
  g_idle_add_full(
      G_PRIORITY_HIGH,
      [](gpointer p) -> gboolean {
        setup_app(*static_cast<ShellApp*>(p));
        return G_SOURCE_REMOVE;
      },
      shell, nullptr);
  gtk_main();
  // No job's thread outlives the window's loop: each is cancelled and joined.
  stop_jobs(shell->app());
  if (restart_requested()) {
    // The new program takes the single-instance socket, so let it go first.
    delete guard;
    end_engines_and_leftovers();
    std::fflush(stdout);
    std::fflush(stderr);
    auto e = exec_installed_program(installed_app_root(), argv);
    std::fprintf(stderr, "velk-pdf-toolkit: %s\n", e.text().c_str());
    leave(1);
  }
  leave(0);
}

}  // namespace velk::shell
