#include "app/intent.h"

#include "core/app_error.h"

namespace velk {

nlohmann::json intent_json(const Intent& intent) {
  nlohmann::json j;
  j["route"] = intent.route;
  j["edit"] = intent.edit ? nlohmann::json(path_display(*intent.edit)) : nlohmann::json();
  return j;
}

void PendingIntent::put(Intent intent) {
  std::lock_guard lock(mu_);
  value_ = std::move(intent);
}

std::optional<Intent> PendingIntent::take() {
  std::lock_guard lock(mu_);
  return std::exchange(value_, std::nullopt);
}

void show_main_window(AppContext& app, std::optional<Intent> intent) {
  if (intent) {
    if (auto pending = app.state<PendingIntent>()) pending->put(std::move(*intent));
  }
  auto host = app.state<WindowHost>();
  if (!host) return;
  if (!host->present_main_window()) return;  // the intent stays pending
  host->emit_to("main", "app://intent", nullptr);
}

}  // namespace velk
