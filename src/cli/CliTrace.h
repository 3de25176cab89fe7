#pragma once

#include "cli/CliOptions.h"

#include <nlohmann/json.hpp>

namespace tarnscope {

class FrameSource;

// Starts the trace the options ask for (--trace, or record's file) on
// `source`, before the session takes its backend. False, with a message,
// when the file cannot be written; true when no trace is asked for.
bool StartCliTrace(const CliOptions& options, FrameSource& source);

// Ends the trace. The exit code: `code`, or EXIT_SAVE_FAILED when the trace
// could not be written completely although the run itself went well.
int FinishCliTrace(FrameSource& source, int code);

// `record` without --diagnose or --advance, once the trace is finished: the
// summary (or its JSON document) and the exit code.
int ReportCapture(const CliOptions& options, FrameSource& source);
nlohmann::json RecordJson(const CliOptions& options, FrameSource& source);

} // namespace tarnscope
