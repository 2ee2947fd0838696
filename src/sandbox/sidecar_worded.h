#pragma once
// A sidecar run whose failing exit its caller words, for an engine whose own
// last lines mislead (LibreOffice's launcher always ends on a Java warning).
#include <chrono>
#include <functional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "sandbox/child_process.h"

namespace velk {

// The text for a run that exited with `exit_code` (128 + N when killed by
// signal N) after printing `lines` on stderr.
using FailureText = std::function<std::string(int exit_code, const std::vector<std::string>& lines)>;

// As run_sidecar_output, with a non-zero exit worded by `failure`;
// `on_stdout_line` hears each line as it comes.
Result<ProcessOutput> run_sidecar_worded(const ProcessCommand& cmd, const std::string& display,
                                         std::chrono::seconds limit, std::stop_token stop, const FailureText& failure,
                                         std::function<void(std::string_view)> on_stdout_line = {});

}  // namespace velk
