#pragma once
// How a finished engine run that ended on one of its limits is answered:
// whatever the engine printed, the person reads which limit stopped it.
#include <optional>

#include "core/app_error.h"
#include "sandbox/child_process.h"
#include "sandbox/engine_limits.h"

namespace velk {

// Whether the run wrote as much in all as its file limit: a write that
// crosses the limit is cut short rather than signalled.
bool wrote_to_file_limit(const ChildLimits& limits, const ProcessOutput& out);

// The plain error when a run under `limits` that did not succeed ended on one
// of them: stopped at the file limit or killed past the memory limit, or out
// of memory by its own account.
std::optional<AppError> limit_failure(const ChildLimits& limits, const ProcessOutput& out);

}  // namespace velk
