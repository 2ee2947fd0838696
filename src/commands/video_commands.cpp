// The video tools' commands: "probe_media" and "estimate_compress".

#include "commands/command_table.h"
#include "core/executor.h"
#include "core/file_utils.h"
#include "core/json.h"
#include "engines/media/media_probe.h"
#include "engines/video/compress_options.h"

namespace velk {
namespace {

// ffprobe is waited for on the blocking pool, not on the runtime's threads.
Result<MediaInfo> probe_on_blocking_pool(const std::filesystem::path& path) {
  // Blocks the calling task until ffprobe_media finishes on the blocking pool, then passes on its
  // result or error.
  return Executor::instance().run_blocking([path] { return ffprobe_media(path); }).get();
}

}  // namespace

void register_video_commands(CommandTable& t) {
  t.add("probe_media", CommandKind::Async, [](const CommandArgs& args, AppContext&) -> Result<velk::Json> {
    VELK_TRY_ASSIGN(path, args.path("path"));
    // The file is checked before ffprobe starts, so a bad path gives the file error rather than a
    // probe failure.
    VELK_TRY(check_input_file(path));
    VELK_TRY_ASSIGN(info, probe_on_blocking_pool(path));
    return media_info_json(info);
  });
  // Options are parsed before probing, so bad options fail without running ffprobe. The plan is
  // built from the probed media info together with those options.
  t.add("estimate_compress", CommandKind::Async, [](const CommandArgs& args, AppContext&) -> Result<velk::Json> {
    VELK_TRY_ASSIGN(path, args.path("path"));
    VELK_TRY_ASSIGN(raw, args.value("options"));
    VELK_TRY(check_input_file(path));
    VELK_TRY_ASSIGN(options, parse_compress_options(raw));
    VELK_TRY_ASSIGN(info, probe_on_blocking_pool(path));
    VELK_TRY_ASSIGN(plan, plan_compress(info, options));
    return compress_plan_json(plan);
  });
}

}  // namespace velk
