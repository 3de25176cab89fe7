/*
 * Reads the command line into AppArguments and runs the program in one of three ways. It prints
 * help or the version, opens saved report archives in report views without a main window, or opens
 * a frame source and runs the main window over it. Usage, input and trace failures end with
 * sysexits codes before any window is shown. A QuitSignals handler is set up before the main
 * window and reaches it through a pointer that is set only while the window is fully built and its
 * event loop runs.
 */
#include "app/CTarnscopeApp.h"

#include "app/AppPaths.h"
#include "app/CTarnscopeDlg.h"
#include "app/FrameSource.h"
#include "app/QuitSignals.h"
#include "common/CommandLine.h"
#include "common/Version.h"
#include "results/CReportView.h"
#include "widgets/QtUserPrompt.h"

#include <QTimer>
#include <cstdio>
#include <sysexits.h>

namespace tarnscope {

namespace {

// The options are built around the given AppArguments, which parsing then fills; the help flag
// also answers to -h.
std::vector<OptionSpec> AppOptions(AppArguments& arguments)
{
    OptionSpec help = FlagOption("help", "show this help and exit", arguments.help);
    help.shortName = 'h';
    return { VirtualFrameOption(arguments.virtualFrame), TraceOption(arguments.trace),
        FlagOption("light-plot",
            "after every automatic diagnosis also save a plot of the light of every LED of both axes beside the "
            "picture, so that the saved .rep carries it",
            arguments.lightPlot),
        help, FlagOption("version", "show the version and exit", arguments.version) };
}

} // namespace

AppArguments ParseAppArguments(std::span<const std::string> args)
{
    AppArguments arguments;
    const std::vector<OptionSpec> options = AppOptions(arguments);
    if (auto operands = ParseCommandLine(args, options, arguments.error))
        arguments.reports = std::move(*operands);
    // Report mode excludes the frame options, so "--trace t.log a.rep" is a usage error.
    if (!arguments.reports.empty() && (arguments.virtualFrame || arguments.lightPlot || arguments.trace))
        arguments.error = "reports open without a frame: --virtual, --trace and --light-plot do not go with FILE.rep";
    return arguments;
}

std::string AppHelp()
{
    AppArguments unused;
    return "Usage: tarnscope [OPTION]...\n       tarnscope FILE.rep...\n"
        + WrapText("Diagnosis tool for infrared touch frames. Plug a frame in: the program connects it and runs an "
                   "automatic diagnosis (X then Y scan, about nine seconds), shows the frame's faulty boards, flat "
                   "cables and LEDs, runs the guided touch test (\"Advance Diagnosis\") and saves the results as "
                   "one .rep archive.",
            0)
        + "\n"
        + WrapText("Given saved .rep archives, opens each in a report view, without the main window and without "
                   "touching any frame or the results folder.",
            0)
        + "\nOptions:\n" + OptionsHelp(AppOptions(unused))
        + "\nQt's own options (-platform, -style, ...) are accepted as well.\n";
}

CTarnscopeApp::CTarnscopeApp(int& argc, char** argv)
    : QApplication(argc, argv)
{
    setApplicationName("tarnscope");
    setApplicationVersion(TARNSCOPE_VERSION);
    // Lets Wayland desktops match the window with tarnscope.desktop and its icon.
    setDesktopFileName("tarnscope");
}

int CTarnscopeApp::Run(std::chrono::steady_clock::time_point started)
{
    std::vector<std::string> args;
    for (const QString& arg : arguments().mid(1))
        args.push_back(arg.toStdString());
    const AppArguments parsed = ParseAppArguments(args);
    if (!parsed.error.empty()) {
        std::fprintf(stderr, "tarnscope: %s\nTry 'tarnscope --help' for more information.\n", parsed.error.c_str());
        return EX_USAGE;
    }
    // When both are given, help is printed rather than the version.
    if (parsed.help || parsed.version) {
        std::printf(
            "%s", parsed.help ? AppHelp().c_str() : (std::string("tarnscope ") + TARNSCOPE_VERSION + "\n").c_str());
        return 0;
    }

    if (!parsed.reports.empty()) {
        QStringList reports;
        for (const std::string& report : parsed.reports)
            reports.push_back(QString::fromStdString(report));
        QtUserPrompt prompt(nullptr);
        // The event loop runs only if at least one report view opened; otherwise the exit code is
        // EX_NOINPUT.
        return CReportView::OpenAll(reports, nullptr, prompt) > 0 ? exec() : EX_NOINPUT;
    }

    InputError error;
    auto source = FrameSource::Create(parsed.virtualFrame, error);
    if (!source) {
        std::fprintf(stderr, "tarnscope: %s\n", error.message.c_str());
        // An unreadable input gives EX_NOINPUT, and any other fault gives EX_DATAERR.
        return error.fault == InputFault::Unreadable ? EX_NOINPUT : EX_DATAERR;
    }
    if (std::string why; parsed.trace && !source->StartTrace(*parsed.trace, why)) {
        std::fprintf(stderr, "tarnscope: cannot record the trace: %s\n", why.c_str());
        return EX_CANTCREAT;
    }

    FrameSession::Options options = DefaultSessionOptions();
    options.lightPlot = parsed.lightPlot;
    // Outlives the window, so a signal while it shuts down is still noted.
    CTarnscopeDlg* window = nullptr;
    // Without a window, the handler ends the event loop itself with the signal's exit code.
    const QuitSignals quitSignals([&window](int signalNumber) {
        if (window)
            window->EndOnSignal(signalNumber);
        else
            QCoreApplication::exit(QuitSignals::ExitCode(signalNumber));
    });
    CTarnscopeDlg dialog(std::move(source), std::move(options));
    // A signal received while the dialog was being built found no window, and
    // QCoreApplication::exit does nothing before exec runs, so it is checked here.
    if (const int received = QuitSignals::Received())
        return QuitSignals::ExitCode(received);
    window = &dialog;
    dialog.show();
    if (qEnvironmentVariableIsSet("TARNSCOPE_STARTUP_PROBE")) {
        // The start-up benchmark: report once the window is up, then end.
        QTimer::singleShot(0, this, [this, started] {
            const auto elapsed = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started);
            std::printf("startup-ms %.1f\n", elapsed.count());
            exit(0);
        });
    }
    const int exitCode = exec();
    // Cleared before the dialog is destroyed at the end of this scope, so a later signal takes the
    // direct exit path.
    window = nullptr;
    return exitCode;
}

} // namespace tarnscope
