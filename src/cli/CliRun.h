#pragma once

#include "cli/CliOptions.h"

namespace tarnscope {

// Each returns the process exit code. They need a QGuiApplication.
int RunDiagnose(const CliOptions& options);
int RunAnalyse(const CliOptions& options);
int RunAdvance(const CliOptions& options);
// Scans one axis for a while and reports the light of every LED.
int RunWatch(const CliOptions& options);
// Records the conversation with the frame while it runs its mode.
int RunRecord(const CliOptions& options);

} // namespace tarnscope
