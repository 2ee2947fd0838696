// The video tool: one conversion per input, or all inputs joined into one.
#include "app/tool_engines.h"
#include "engines/video/video_job.h"
#include "engines/video/video_options.h"

namespace velk {
namespace {

Result<ToolPlan> plan_video(const velk::Json& options) {
  VELK_TRY_ASSIGN(video, parse_video_options(options));
  ToolPlan plan;
  plan.one_job_for_all = video.merge;
  if (video.auto_subtitles)
    plan.models.push_back(video.auto_subtitles->model == SpeechModel::Better ? ModelId::SpeechBetter
                                                                             : ModelId::SpeechStandard);
  plan.shown_options = options;
  plan.runner = bind_options(std::move(video), &run_video_job);
  return plan;
}

}  // namespace

extern const ToolEngine kVideoTool{"video", &plan_video, &video_options_schema};

}  // namespace velk
