// Screenshots are taken with the capture commands: the name is known so the
// refusal is plain, and no job is ever planned.
#include "app/tool_engines.h"

namespace velk {
namespace {

Result<ToolPlan> plan_screenshot(const velk::Json&) {
  return AppError::invalid_options("screenshots are taken with the capture commands");
}

}  // namespace

extern const ToolEngine kScreenshotTool{"screenshot", &plan_screenshot, nullptr};

}  // namespace velk
