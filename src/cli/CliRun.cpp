#include "cli/CliRun.h"

#include "app/AppPaths.h"
#include "app/FrameSession.h"
#include "app/FrameSource.h"
#include "cli/ConsoleView.h"
#include "cli/DiagnosisJson.h"
#include "cli/WatchReport.h"
#include "common/TimerIds.h"
#include "results/ResultsFolder.h"
#include "sim/Scenario.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QTimer>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace tarnscope {

namespace {

// Longest automatic diagnosis we wait for once a frame is connected.
constexpr int DIAGNOSIS_LIMIT_MS = 30000;
// Longest handshake once a frame is there, and longest wait for a frame to
// confirm a scan start (it is asked every 100 ms).
constexpr int HANDSHAKE_LIMIT_MS = 5000;
constexpr int SCAN_START_LIMIT_MS = 5000;
constexpr int POLL_MS = 10;

std::unique_ptr<FrameSource> MakeSource(const CliOptions& options, std::string& error)
{
    if (!options.useVirtual)
        return FrameSource::CreateHidraw();
    if (!options.scenarioPath)
        return FrameSource::CreateVirtual(DefaultScenario());
    const auto scenario = LoadScenarioFile(*options.scenarioPath, error);
    return scenario ? FrameSource::CreateVirtual(*scenario) : nullptr;
}

std::string WithoutCarriageReturns(std::string text)
{
    std::erase(text, '\r');
    return text;
}

bool WriteTextFile(const std::string& path, const std::string& text)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << text;
    return static_cast<bool>(file.flush());
}

FrameSession::Options BatchOptions(const CliOptions& cli)
{
    FrameSession::Options options = DefaultSessionOptions();
    options.keepResultsOnExit = true;
    options.lightPlot = cli.lightPlot;
    // watch scans one axis by itself.
    options.diagnoseOnConnect = cli.command != CliCommand::Watch;
    return options;
}

// A session on a terminal, run until its first automatic diagnosis finishes,
// the frame refuses, or no frame comes within the wait.
class BatchSession {
public:
    BatchSession(const CliOptions& options, FrameSource& source)
        : m_view(options.json)
        , m_session(source.Backend(), m_clock, m_prompt, m_view, &m_context, BatchOptions(options))
    {
        m_session.SetFinishedHandler([this] {
            m_finished = true;
            m_loop.quit();
        });
        m_session.SetAbandonedHandler([this] {
            m_abandoned = true;
            m_loop.quit();
        });
        m_view.SetQuitHandler([this] { m_loop.quit(); });
        source.Start([this] { m_session.OnDeviceChange(); });
    }
    ~BatchSession() { m_session.Shutdown(); }

    // True when an automatic diagnosis ran to its end.
    bool RunDiagnosis(double waitSeconds)
    {
        m_session.Start();
        QTimer waitForFrame;
        waitForFrame.setSingleShot(true);
        QObject::connect(&waitForFrame, &QTimer::timeout, [this] {
            if (!m_session.Device().IsOpen())
                m_loop.quit();
        });
        waitForFrame.start(static_cast<int>(waitSeconds * 1000));
        QTimer::singleShot(static_cast<int>(waitSeconds * 1000) + DIAGNOSIS_LIMIT_MS, &m_loop, &QEventLoop::quit);
        if (!m_finished && !m_abandoned && !m_view.QuitRequested())
            m_loop.exec();
        return m_finished;
    }

    // The frame was pulled out in the middle of the diagnosis.
    bool Abandoned() const { return m_abandoned; }

    // Runs the event loop for a while (advance passes).
    void RunFor(double seconds)
    {
        QTimer::singleShot(static_cast<int>(seconds * 1000), &m_loop, &QEventLoop::quit);
        m_loop.exec();
    }

    // Runs the event loop until `done` holds or `limitMs` have passed; the result of `done`.
    bool RunUntil(const std::function<bool()>& done, int limitMs)
    {
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (done())
                m_loop.quit();
        });
        poll.start(POLL_MS);
        // Local, so that it cannot end a later run of the loop.
        QTimer limit;
        limit.setSingleShot(true);
        QObject::connect(&limit, &QTimer::timeout, &m_loop, &QEventLoop::quit);
        limit.start(limitMs);
        if (!done())
            m_loop.exec();
        return done();
    }

    // Connects a frame without diagnosing it: true once it has shaken hands.
    bool Connect(double waitSeconds)
    {
        m_session.Start();
        FrameLink& link = m_session.Link();
        const int waitMs = static_cast<int>(waitSeconds * 1000);
        QElapsedTimer waited;
        waited.start();
        const auto ended = [&] {
            const bool noFrame = waited.elapsed() >= waitMs && !m_session.Device().IsOpen();
            return link.m_bHandshakeDone || noFrame || m_view.QuitRequested() || m_prompt.MessageCount() > 0;
        };
        return RunUntil(ended, waitMs + HANDSHAKE_LIMIT_MS) && link.m_bHandshakeDone;
    }

    FrameSession& Session() { return m_session; }
    ConsoleView& View() { return m_view; }
    ConsolePrompt& Prompt() { return m_prompt; }

private:
    SteadyClock m_clock;
    ConsoleView m_view;
    ConsolePrompt m_prompt;
    QObject m_context;
    FrameSession m_session;
    QEventLoop m_loop;
    bool m_finished = false;
    bool m_abandoned = false;
};

// Why a command ended without a diagnosis: a reason scripts can test and the
// message for the user.
struct NoDiagnosis {
    std::string reason;
    std::string message;
};

NoDiagnosis WhyNoDiagnosis(BatchSession& batch, double waitSeconds)
{
    if (batch.View().QuitRequested())
        return { "frame-not-answering", batch.Prompt().LastMessage() };
    // Also when a second frame attached during the run dropped the connection.
    if (batch.Prompt().MessageCount() > 0)
        return { "frame-refused", batch.Prompt().LastMessage() };
    if (batch.Abandoned())
        return { "frame-removed", "The frame was removed during the diagnosis." };
    char text[64];
    std::snprintf(text, sizeof text, "No touch frame found within %g s.", waitSeconds);
    return { "no-frame", text };
}

// The one place that reports a missing diagnosis: the message on the
// standard error (unless a message box already said it) and, with --json,
// an error document.
int ReportNoDiagnosis(const NoDiagnosis& why, const CliOptions& options, const char* command, bool alreadyShown)
{
    if (!alreadyShown)
        std::fprintf(stderr, "%s\n", why.message.c_str());
    if (options.json) {
        const nlohmann::json doc = { { "schema", "tarnscope.error" }, { "schemaVersion", 1 }, { "command", command },
            { "exitCode", EXIT_NO_DIAGNOSIS }, { "reason", why.reason }, { "message", why.message } };
        std::printf("%s\n", doc.dump(2).c_str());
    }
    return EXIT_NO_DIAGNOSIS;
}

// Connects one frame and runs its first automatic diagnosis (as the window
// does after every connection), then `next`.
int RunAfterDiagnosis(const CliOptions& options, const char* command, const std::function<int(BatchSession&)>& next)
{
    std::string error;
    auto source = MakeSource(options, error);
    if (!source) {
        std::fprintf(stderr, "tarnscope-cli: %s\n", error.c_str());
        return EXIT_USAGE;
    }
    BatchSession batch(options, *source);
    if (!batch.RunDiagnosis(options.waitSeconds) || !batch.Session().LastDiagnosis()) {
        const NoDiagnosis why = WhyNoDiagnosis(batch, options.waitSeconds);
        return ReportNoDiagnosis(why, options, command, batch.Prompt().MessageCount() > 0);
    }
    return next(batch);
}

int ReportDiagnosis(const CliOptions& options, BatchSession& batch)
{
    const DiagnosisRecord& record = *batch.Session().LastDiagnosis();
    if (options.dumpStatePath && !WriteTextFile(*options.dumpStatePath, StateJson(record).dump(2) + "\n"))
        std::fprintf(stderr, "tarnscope-cli: cannot write %s\n", options.dumpStatePath->c_str());

    std::optional<std::string> saved;
    bool saveFailed = false;
    if (options.savePath) {
        const SaveOutcome outcome = batch.Session().OnSave(*options.savePath);
        saveFailed = !outcome.marksSaved();
        if (!saveFailed)
            saved = outcome.archivePath;
    }

    const std::optional<std::string> lightPlot
        = record.lightPlotPath.empty() ? std::nullopt : std::optional(record.lightPlotPath);
    if (options.json) {
        nlohmann::json doc = DiagnosisJson(record, batch.View().LastTitle());
        doc["saved"] = saved ? nlohmann::json(*saved) : nlohmann::json(nullptr);
        doc["lightPlot"] = lightPlot ? nlohmann::json(*lightPlot) : nlohmann::json(nullptr);
        std::printf("%s\n", doc.dump(2).c_str());
    } else {
        std::printf("%s", WithoutCarriageReturns(DiagnosisSummary(record)).c_str());
        if (lightPlot)
            std::printf("Light plot: %s\n", lightPlot->c_str());
        if (saved)
            std::printf("Saved: %s\n", saved->c_str());
    }
    if (!record.result)
        return EXIT_NO_DIAGNOSIS;
    if (saveFailed)
        return EXIT_SAVE_FAILED;
    if (!record.scanned.all()) {
        // Not a pass: the boards of that axis were never looked at.
        for (const auto& [axis, scanned] :
            { std::pair { "X", record.scanned.x }, std::pair { "Y", record.scanned.y } }) {
            if (!scanned)
                std::fprintf(
                    stderr, "The frame did not confirm the %s scan: the %s axis was not scanned.\n", axis, axis);
        }
        return EXIT_NO_DIAGNOSIS;
    }
    return DiagnosisFoundProblems(record) ? EXIT_PROBLEMS_FOUND : EXIT_NOTHING_FOUND;
}

int RunAdvancePasses(const CliOptions& options, BatchSession& batch)
{
    FrameSession& session = batch.Session();
    if (!session.OnAdvanceDiagnosis())
        return EXIT_NO_DIAGNOSIS;
    for (int axis : options.passes) {
        session.OnAdvanceNotice(axis, 0);
        batch.RunFor(options.passSeconds);
    }
    session.OnAdvanceNotice(0, 1);
    const auto& report = session.LastAdvanceReport();
    if (!report)
        return EXIT_NO_DIAGNOSIS;
    if (options.json)
        std::printf("%s\n", AdvanceJson(*report).dump(2).c_str());
    else
        std::printf("%s\n", WithoutCarriageReturns(report->reportText).c_str());
    const bool found = !report->missingX.empty() || !report->missingY.empty() || !report->interferenceX.empty()
        || !report->interferenceY.empty();
    return found ? EXIT_PROBLEMS_FOUND : EXIT_NOTHING_FOUND;
}

int WatchFailed(const CliOptions& options, int exitCode, const std::string& reason, const std::string& message)
{
    if (options.json)
        std::printf("%s\n", WatchErrorJson(exitCode, reason, message).dump(2).c_str());
    else
        std::fprintf(stderr, "tarnscope-cli: %s\n", message.c_str());
    return exitCode;
}

int ReportWatch(const CliOptions& options, const LightMap& map)
{
    const int axis = options.watchAxis;
    if (options.json) {
        std::printf("%s\n", WatchJson(map, axis, options.watchSeconds).dump(2).c_str());
    } else {
        std::printf("%s", WatchSummary(map, axis, options.watchSeconds).c_str());
        if (options.csvPath && !WriteTextFile(*options.csvPath, WatchCsv(map, axis))) {
            std::fprintf(stderr, "tarnscope-cli: cannot write %s\n", options.csvPath->c_str());
            return EXIT_SAVE_FAILED;
        }
    }
    return WatchFoundProblems(map, axis) ? EXIT_PROBLEMS_FOUND : EXIT_NOTHING_FOUND;
}

} // namespace

int RunDiagnose(const CliOptions& options)
{
    return RunAfterDiagnosis(options, "diagnose", [&](BatchSession& batch) { return ReportDiagnosis(options, batch); });
}

int RunAnalyse(const CliOptions& options)
{
    std::ifstream file(options.statePath, std::ios::binary);
    if (!file) {
        std::fprintf(stderr, "tarnscope-cli: cannot read %s\n", options.statePath.c_str());
        return EXIT_USAGE;
    }
    std::stringstream text;
    text << file.rdbuf();
    std::string error;
    auto record = RecordFromState(text.str(), error);
    if (!record) {
        std::fprintf(stderr, "tarnscope-cli: %s: %s\n", options.statePath.c_str(), error.c_str());
        return EXIT_USAGE;
    }
    BadLightList x = record->xBadLights;
    BadLightList y = record->yBadLights;
    record->result = AnalyseBadLights(x, y, record->boardSize);
    DrawRecordPicture(*record, GetResultsFolder());
    if (options.json)
        std::printf("%s\n", DiagnosisJson(*record, {}).dump(2).c_str());
    else
        std::printf("%s", WithoutCarriageReturns(DiagnosisSummary(*record)).c_str());
    if (!record->result)
        return EXIT_NO_DIAGNOSIS;
    return DiagnosisFoundProblems(*record) ? EXIT_PROBLEMS_FOUND : EXIT_NOTHING_FOUND;
}

int RunAdvance(const CliOptions& options)
{
    return RunAfterDiagnosis(options, "advance", [&](BatchSession& batch) { return RunAdvancePasses(options, batch); });
}

int RunWatch(const CliOptions& options)
{
    std::string error;
    auto source = MakeSource(options, error);
    if (!source) {
        std::fprintf(stderr, "tarnscope-cli: %s\n", error.c_str());
        return EXIT_USAGE;
    }
    BatchSession batch(options, *source);
    FrameSession& session = batch.Session();
    if (!batch.Connect(options.waitSeconds)) {
        if (batch.View().QuitRequested())
            return WatchFailed(options, EXIT_NO_DIAGNOSIS, "frame-not-answering", "The frame did not answer.");
        if (batch.Prompt().MessageCount() > 0)
            return WatchFailed(options, EXIT_NO_DIAGNOSIS, "frame-refused", "The frame was refused.");
        char message[96];
        std::snprintf(message, sizeof message, "No touch frame found within %g s.", options.waitSeconds);
        return WatchFailed(options, EXIT_NO_DIAGNOSIS, "no-frame", message);
    }
    const int axis = options.watchAxis;
    session.StartAxisScan(axis);
    // The worker stops the scan start once the frame confirms the scan.
    const int scanTimer = axis == SCAN_AXIS_X ? TIMER_SCAN_X : TIMER_SCAN_Y;
    if (!batch.RunUntil([&] { return !session.Timers().isTimerActive(scanTimer); }, SCAN_START_LIMIT_MS)) {
        session.EndAxisScan();
        return WatchFailed(options, EXIT_NO_DIAGNOSIS, "frame-not-answering", "The frame did not start the scan.");
    }
    batch.RunFor(options.watchSeconds);
    const bool removed = !session.Device().IsOpen();
    session.EndAxisScan();
    if (removed)
        return WatchFailed(options, EXIT_NO_DIAGNOSIS, "frame-removed", "The frame was pulled out during the scan.");
    auto map = std::make_unique<LightMap>();
    session.Lights().CopyTo(*map);
    return ReportWatch(options, *map);
}

} // namespace tarnscope
