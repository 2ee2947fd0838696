#include "app/tool_engines.h"

namespace velk {

// Each record lives in app/tools/.
extern const ToolEngine kVideoTool, kImageTool, kDocsTool, kPdfTool, kCompressTool, kRecorderTool, kScreenshotTool;

// The list of tools: a tool is known by being here.
const opts::EnumDef<const ToolEngine*>& describe(opts::Tag<const ToolEngine*>) {
  static const auto d = opts::enumeration<const ToolEngine*>({
      {kVideoTool.name, &kVideoTool},
      {kImageTool.name, &kImageTool},
      {kDocsTool.name, &kDocsTool},
      {kPdfTool.name, &kPdfTool},
      {kCompressTool.name, &kCompressTool},
      {kRecorderTool.name, &kRecorderTool},
      {kScreenshotTool.name, &kScreenshotTool},
  });
  return d;
}

std::span<const ToolEngine* const> tool_engines() { return describe(opts::Tag<const ToolEngine*>{}).values(); }

const ToolEngine* find_tool_engine(std::string_view name) {
  auto tool = describe(opts::Tag<const ToolEngine*>{}).decode(velk::Json(name), {});
  return tool ? *tool : nullptr;
}

}  // namespace velk
