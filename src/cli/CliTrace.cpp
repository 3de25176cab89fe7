/*
 * Records a frame trace around a command run and reports a plain capture run. StartCliTrace must
 * be called before a session talks to the frame, and FinishCliTrace after the session has shut
 * down. ReportCapture finishes the trace itself before it reads the trace's counts. A trace that
 * could not be fully written turns a success exit code into a save failure.
 */
#include "cli/CliTrace.h"

#include "app/FrameSource.h"
#include "app/QuitSignals.h"
#include "cli/CliOutput.h"
#include "device/TraceWriter.h"

#include <cstdio>

namespace tarnscope {

std::optional<int> StartCliTrace(const CliOptions& options, FrameSource& source)
{
    std::string error;
    // With no --trace path this returns nullopt and the caller goes on; a failed start returns the
    // exit code.
    if (!options.tracePath || source.StartTrace(*options.tracePath, error))
        return std::nullopt;
    return ReportFailure(options, EXIT_SAVE_FAILED, FailureReason::SaveFailed, "cannot record the trace: " + error,
        { { "file", *options.tracePath } });
}

int FinishCliTrace(FrameSource& source, int code)
{
    // With no trace, or a trace finished completely, the exit code is kept.
    if (!source.Trace() || source.FinishTrace())
        return code;
    std::fprintf(
        stderr, "tarnscope-cli: the trace %s could not be written completely\n", source.Trace()->path().c_str());
    // Only a success code becomes EXIT_SAVE_FAILED; an earlier failure keeps its own code.
    return code == EXIT_NOTHING_FOUND || code == EXIT_PROBLEMS_FOUND ? EXIT_SAVE_FAILED : code;
}

nlohmann::json RecordJson(const CliOptions& options, FrameSource& source)
{
    // A trace must have been started, since Trace() is dereferenced without a check.
    const TraceWriter::Counts counts = source.Trace()->counts();
    return { { "schema", "tarnscope.record" }, { "schemaVersion", 1 }, { "trace", source.Trace()->path() },
        { "seconds", options.captureSeconds }, { "interfaces", counts.interfaces },
        { "frameReports", counts.inputReports }, { "hostReports", counts.outputReports } };
}

int ReportCapture(const CliOptions& options, FrameSource& source)
{
    // The trace is finished first, so the counts and the path describe the complete file.
    const bool written = source.FinishTrace();
    const std::string& path = source.Trace()->path();
    const TraceWriter::Counts counts = source.Trace()->counts();
    const nlohmann::json document = RecordJson(options, source);
    if (!options.json)
        std::printf("Recorded %s: %d interface%s, %llu reports from the frame, %llu from the program.\n", path.c_str(),
            counts.interfaces, counts.interfaces == 1 ? "" : "s", static_cast<unsigned long long>(counts.inputReports),
            static_cast<unsigned long long>(counts.outputReports));
    // What was recorded is kept in every case; the error document carries its summary.
    if (const int signalNumber = QuitSignals::Received())
        return ReportFailure(options, QuitSignals::ExitCode(signalNumber), FailureReason::Interrupted,
            std::string("interrupted by ") + QuitSignals::Name(signalNumber),
            { { "signal", QuitSignals::Name(signalNumber) }, { "document", document } });
    // A signal is checked first, so a run that was interrupted reports that even when the write
    // also failed.
    if (!written)
        return ReportFailure(options, EXIT_SAVE_FAILED, FailureReason::SaveFailed,
            "the trace " + path + " could not be written completely", { { "file", path }, { "document", document } });
    // No interface recorded means no frame appeared during the capture time.
    if (counts.interfaces == 0) {
        char message[80];
        std::snprintf(message, sizeof message, "no touch frame found within %g s", options.captureSeconds);
        return ReportFailure(options, EXIT_NO_DIAGNOSIS, FailureReason::NoFrame, message,
            { { "waitSeconds", options.captureSeconds }, { "document", document } });
    }
    if (options.json)
        PrintJson(document);
    // A capture finds nothing to judge, so success is always EXIT_NOTHING_FOUND.
    return EXIT_NOTHING_FOUND;
}

} // namespace tarnscope
