#pragma once

#include "cli/CliOptions.h"

#include <nlohmann/json.hpp>
#include <optional>

namespace tarnscope {

class FrameSource;

// Starts the trace the options ask for (--trace, or record's file) on
// `source`, before the session takes its backend. The exit code of the
// failure when the file cannot be written; nothing when it runs or none is
// asked for.
std::optional<int> StartCliTrace(const CliOptions& options, FrameSource& source);

// Ends the trace. The exit code: `code`, or EXIT_SAVE_FAILED when the trace
// could not be written completely although the run itself went well.
int FinishCliTrace(FrameSource& source, int code);

// `record` without --diagnose or --advance, once the session has ended:
// finishes the trace and prints its summary (or its JSON document); the exit
// code.
int ReportCapture(const CliOptions& options, FrameSource& source);
nlohmann::json RecordJson(const CliOptions& options, FrameSource& source);

} // namespace tarnscope
