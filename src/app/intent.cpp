/*
 * Holds at most one pending intent under a mutex and brings the main window forward. The event
 * carries no payload, so the page takes the intent itself.
 */
#include "app/intent.h"

#include "core/app_error.h"
#include "core/json.h"

namespace velk {

velk::Json intent_json(const Intent& intent) {
  velk::Json j;
  j["route"] = intent.route;
  j["edit"] = intent.edit ? velk::Json(path_display(*intent.edit)) : velk::Json();
  return j;
}

void PendingIntent::put(Intent intent) {
  std::lock_guard lock(mu_);
  value_ = std::move(intent);
}

std::optional<Intent> PendingIntent::take() {
  std::lock_guard lock(mu_);
  // exchange empties the slot, so each intent is taken once only.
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
