#include "cli/CliTrace.h"

#include "app/FrameSource.h"
#include "device/TraceWriter.h"

#include <cstdio>

namespace tarnscope {

bool StartCliTrace(const CliOptions& options, FrameSource& source)
{
    if (!options.tracePath)
        return true;
    std::string error;
    if (source.StartTrace(*options.tracePath, error))
        return true;
    std::fprintf(stderr, "tarnscope-cli: cannot record the trace: %s\n", error.c_str());
    return false;
}

int FinishCliTrace(FrameSource& source, int code)
{
    if (!source.Trace() || source.FinishTrace())
        return code;
    std::fprintf(
        stderr, "tarnscope-cli: the trace %s could not be written completely\n", source.Trace()->path().c_str());
    return code == EXIT_NOTHING_FOUND || code == EXIT_PROBLEMS_FOUND ? EXIT_SAVE_FAILED : code;
}

nlohmann::json RecordJson(const CliOptions& options, FrameSource& source)
{
    const TraceWriter::Counts counts = source.Trace()->counts();
    return { { "schema", "tarnscope.record" }, { "schemaVersion", 1 }, { "trace", source.Trace()->path() },
        { "seconds", options.captureSeconds }, { "interfaces", counts.interfaces },
        { "frameReports", counts.inputReports }, { "hostReports", counts.outputReports } };
}

int ReportCapture(const CliOptions& options, FrameSource& source)
{
    const int code = FinishCliTrace(source, EXIT_NOTHING_FOUND);
    const TraceWriter::Counts counts = source.Trace()->counts();
    if (options.json)
        std::printf("%s\n", RecordJson(options, source).dump(2).c_str());
    else
        std::printf("Recorded %s: %d interface%s, %llu reports from the frame, %llu from the program.\n",
            source.Trace()->path().c_str(), counts.interfaces, counts.interfaces == 1 ? "" : "s",
            static_cast<unsigned long long>(counts.inputReports),
            static_cast<unsigned long long>(counts.outputReports));
    if (code != EXIT_NOTHING_FOUND)
        return code;
    if (counts.interfaces == 0) {
        std::fprintf(stderr, "No touch frame found within %g s.\n", options.captureSeconds);
        return EXIT_NO_DIAGNOSIS;
    }
    return EXIT_NOTHING_FOUND;
}

} // namespace tarnscope
