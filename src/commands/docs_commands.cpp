// The document converter's quick commands: "detect_libreoffice", "libreoffice_installer_available"
// and "install_libreoffice" with its "libreoffice://progress" events.

#include <mutex>

#include "commands/command_table.h"
#include "core/app_dirs.h"
#include "core/executor.h"
#include "core/json.h"
#include "engines/office/libreoffice.h"
#include "engines/office/libreoffice_installer.h"
#include "models/model_store.h"

namespace velk {

namespace {

// One run's progress events: the first report and every report with
// done == total go out, the others at most one per 100 ms.
class LibreOfficeProgress {
 public:
  explicit LibreOfficeProgress(std::shared_ptr<EventSink> events) : events_(std::move(events)) {}
  void emit(LoInstallPhase phase, uint64_t done, uint64_t total) {
    std::lock_guard lock(mu_);
    if (!throttle_.due(done, total)) return;
    events_->emit("libreoffice://progress",
                  velk::Json{{"phase", lo_phase_name(phase)}, {"done", done}, {"total", total}});
  }

 private:
  std::shared_ptr<EventSink> events_;
  std::mutex mu_;
  ModelProgressThrottle throttle_;  // the same rule as the model downloads'
};

// Registered settings (tests) or the build's.
std::shared_ptr<const LoInstallerSettings> installer_settings(const AppContext& app) {
  if (auto s = app.state<LoInstallerSettings>()) return s;
  return std::shared_ptr<const LoInstallerSettings>(&LoInstallerSettings::build(), [](const LoInstallerSettings*) {});
}

}  // namespace

void register_docs_commands(CommandTable& t) {
  t.add("detect_libreoffice", CommandKind::Sync, [](const CommandArgs& args, AppContext&) -> Result<velk::Json> {
    VELK_TRY_ASSIGN(custom, args.optional_path("custom"));
    const auto found = find_soffice(custom);
    if (!found) return velk::Json(nullptr);
    return velk::Json(lossy_utf8(found->string()));
  });

  t.add("libreoffice_installer_available", CommandKind::Sync,
        [](const CommandArgs&, AppContext& app) -> Result<velk::Json> { return velk::Json(installer_settings(app)->available()); });

  t.add("install_libreoffice", CommandKind::Async, [](const CommandArgs&, AppContext& app) -> Result<velk::Json> {
    auto settings = installer_settings(app);
    auto progress = std::make_shared<LibreOfficeProgress>(app.events());
    const auto data_dir = local_data_dir();
    const auto destination = data_dir.empty() ? data_dir : private_libreoffice_dir(data_dir);
    // The downloads and gpgv block their thread for as long as they take.
    auto work = Executor::instance().run_blocking([settings, progress, destination] {
      return install_libreoffice(*settings, destination, [progress](LoInstallPhase phase, uint64_t done,
                                                                    uint64_t total) {
        progress->emit(phase, done, total);
      });
    });
    VELK_TRY(work.get());
    const auto found = find_soffice(std::nullopt);
    if (!found) return velk::Json(nullptr);
    return velk::Json(lossy_utf8(found->string()));
  });
}

}  // namespace velk
