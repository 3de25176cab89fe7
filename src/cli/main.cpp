// tarnscope-cli: the automatic diagnosis, the analysis of a saved state, the
// advance diagnosis, the light of one axis and the inspection of saved reports
// without a window, for scripts and factory lines.
#include "cli/CliOptions.h"
#include "cli/CliOutput.h"
#include "common/RuntimeDir.h"

#include <QGuiApplication>
#include <cstdio>

int main(int argc, char** argv)
{
    using namespace tarnscope;
    const std::vector<std::string> args(argv + 1, argv + argc);
    const CliParse parse = ParseCliArguments(args);
    if (!parse.error.empty()) {
        ReportFailure(parse.options, EXIT_USAGE, FailureReason::Usage, parse.error);
        std::fprintf(stderr, "%s\n", parse.tryHelp.c_str());
        return EXIT_USAGE;
    }
    if (!parse.command) {
        std::printf("%s", parse.output.c_str());
        return 0;
    }
    if (!parse.command->needsGui)
        return parse.command->run(parse.options);
    // The picture is drawn with fonts, which needs a GUI platform; no display is used.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    ProvideRuntimeDir();
    QGuiApplication app(argc, argv);
    QCoreApplication::setApplicationName("tarnscope");
    return parse.command->run(parse.options);
}
