// The model store's commands: model_status, download_model, remove_model.
// (cancel_model_download only raises the shared flag; it lives with the file
// commands.)
#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "commands/command_table.h"
#include "commands/file_commands.h"
#include "core/executor.h"
#include "core/json.h"
#include "models/model_store.h"
#include "models/models.h"

namespace velk {
using json = velk::Json;

namespace {

// A registered store (tests) or the program's own.
std::shared_ptr<const ModelStore> store_of(const AppContext& app) {
  if (auto s = app.state<ModelStore>()) return s;
  return ModelStore::standard();
}

Result<const ModelEntry*> model_arg(const CommandArgs& a, const ModelStore& store) {
  VELK_TRY_ASSIGN(id, a.decode<ModelId>("id", [](const json& v) { return opts::decode_value<ModelId>(v); }));
  if (const ModelEntry* e = store.find(model_name(id))) return e;
  return AppError::message(fmt::format("the {} is not in this build's model table", model_label(id)));
}

}  // namespace

void register_model_commands(CommandTable& t) {
  t.add("model_status", CommandKind::Sync,
        [](const CommandArgs&, AppContext& app) -> Result<json> { return store_of(app)->status(); });

  t.add("download_model", CommandKind::Async, [](const CommandArgs& a, AppContext& app) -> Result<json> {
    auto store = store_of(app);
    VELK_TRY_ASSIGN(entry, model_arg(a, *store));
    auto events = app.events();
    auto progress = [events, id = entry->id](uint64_t done, uint64_t total) {
      events->emit("model://progress", json{{"id", id}, {"done", done}, {"total", total}});
    };
    // The transfer blocks its thread for as long as the download takes.
    auto work = Executor::instance().run_blocking(
        [store, entry, progress] { return store->download(*entry, progress, model_download_cancelled()); });
    VELK_TRY(work.get());
    return json(nullptr);
  });

  t.add("remove_model", CommandKind::Sync, [](const CommandArgs& a, AppContext& app) -> Result<json> {
    auto store = store_of(app);
    VELK_TRY_ASSIGN(entry, model_arg(a, *store));
    VELK_TRY(store->remove(*entry));
    return json(nullptr);
  });
}

}  // namespace velk
