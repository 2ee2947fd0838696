// The document converter's quick commands: "detect_libreoffice".

#include "commands/command_table.h"
#include "core/json.h"
#include "engines/docs/libreoffice.h"

namespace velk {

void register_docs_commands(CommandTable& t) {
  t.add("detect_libreoffice", CommandKind::Sync, [](const CommandArgs& args, AppContext&) -> Result<velk::Json> {
    VELK_TRY_ASSIGN(custom, args.optional_path("custom"));
    const auto found = find_soffice(custom);
    if (!found) return velk::Json(nullptr);
    return velk::Json(lossy_utf8(found->string()));
  });
}

}  // namespace velk
