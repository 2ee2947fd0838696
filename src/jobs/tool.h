/*
 * Pairs each Tool value with the name used for it in job records and commands, in one table built
 * on first use; tool_name reads a value's name back from that same table, so both directions share
 * one spelling.
 */
#pragma once
// The tools, as their names are written in job records and commands.
#include <string_view>

#include "jobs/job_context.h"
#include "jobs/options_decoder.h"

namespace velk {

inline const auto& describe(opts::Tag<Tool>) {
  // A function-local static, so the table is built once, thread-safely, and every caller gets the
  // same object.
  static const auto d = opts::enumeration<Tool>({{"video", Tool::Video},
                                                 {"image", Tool::Image},
                                                 {"docs", Tool::Docs},
                                                 {"pdf", Tool::Pdf},
                                                 {"compress", Tool::Compress},
                                                 {"recorder", Tool::Recorder},
                                                 {"screenshot", Tool::Screenshot}});
  return d;
}

inline std::string_view tool_name(Tool t) { return describe(opts::Tag<Tool>{}).name_of(t); }

}  // namespace velk
