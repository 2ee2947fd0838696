#pragma once
// A recording edit job: the kept parts of a recording, at their speeds,
// between optional title cards, as one new MP4 "<stem> (edited).mp4".
#include "core/result.h"
#include "engines/capture/export_options.h"
#include "jobs/job_context.h"

namespace velk {

Result<JobOutputs> run_export_job(const ExportOptions& options, JobContext& ctx);

}  // namespace velk
