#include "cli/CliRun.h"

#include "app/AppPaths.h"
#include "app/FrameSession.h"
#include "app/FrameSource.h"
#include "app/QuitSignals.h"
#include "cli/ConsoleView.h"
#include "cli/DiagnosisJson.h"
#include "results/ResultsFolder.h"
#include "results/ResultsFolderClaim.h"
#include "sim/Scenario.h"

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
    file.close();
    return !file.fail();
}

FrameSession::Options BatchOptions()
{
    FrameSession::Options options = DefaultSessionOptions();
    options.keepResultsOnExit = true;
    return options;
}

// A session on a terminal, run until its first automatic diagnosis finishes,
// the frame refuses, no frame comes within the wait, or a signal ends it.
class BatchSession {
public:
    BatchSession(const CliOptions& options, FrameSource& source)
        : m_signals([this](int) { m_loop.quit(); })
        , m_view(options.json)
        , m_session(source.Backend(), m_clock, m_prompt, m_view, &m_context, BatchOptions())
    {
        m_session.SetFinishedHandler([this] {
            m_finished = true;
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
        if (!m_finished && !m_view.QuitRequested() && !Interrupted())
            m_loop.exec();
        return m_finished;
    }

    // Runs the event loop for a while (advance passes); false when a signal
    // ended it.
    bool RunFor(double seconds)
    {
        QTimer::singleShot(static_cast<int>(seconds * 1000), &m_loop, &QEventLoop::quit);
        if (!Interrupted())
            m_loop.exec();
        return !Interrupted();
    }

    static bool Interrupted() { return QuitSignals::Received() != 0; }

    FrameSession& Session() { return m_session; }
    ConsoleView& View() { return m_view; }
    ConsolePrompt& Prompt() { return m_prompt; }

private:
    // First, so that it outlives the shut-down of the session.
    QuitSignals m_signals;
    SteadyClock m_clock;
    ConsoleView m_view;
    ConsolePrompt m_prompt;
    QObject m_context;
    FrameSession m_session;
    QEventLoop m_loop;
    bool m_finished = false;
};

int ReportNoDiagnosis(BatchSession& batch, double waitSeconds)
{
    if (!batch.View().QuitRequested() && batch.Prompt().MessageCount() == 0)
        std::fprintf(stderr, "No touch frame found within %g s.\n", waitSeconds);
    return EXIT_NO_DIAGNOSIS;
}

// False when the state was asked for and could not be written.
bool DumpState(const CliOptions& options, const DiagnosisRecord& record)
{
    if (!options.dumpStatePath || WriteTextFile(*options.dumpStatePath, StateJson(record).dump(2) + "\n"))
        return true;
    std::fprintf(stderr, "tarnscope-cli: cannot write %s\n", options.dumpStatePath->c_str());
    return false;
}

// What the frame gave so far, for a run that ended before its analysis.
DiagnosisRecord MeasuredSoFar(FrameSession& session)
{
    DiagnosisRecord record;
    record.boardSize = session.Link().BoardSize();
    record.firmware = session.Link().Firmware();
    record.serialId = session.Link().SerialIdCopy();
    session.Link().WithBadLights([&](BadLightList& x, BadLightList& y) {
        record.xBadLights = x;
        record.yBadLights = y;
    });
    return record;
}

// A signal ended the run: everything measured so far is printed, dumped and
// saved as asked, and the exit code says which signal it was.
int ReportInterrupted(const CliOptions& options, const char* command, BatchSession& batch)
{
    const int signalNumber = QuitSignals::Received();
    const int exitCode = QuitSignals::ExitCode(signalNumber);
    FrameSession& session = batch.Session();
    const std::optional<DiagnosisRecord>& diagnosis = session.LastDiagnosis();
    const DiagnosisRecord measured = diagnosis ? *diagnosis : MeasuredSoFar(session);
    const bool connected = measured.boardSize != 0;
    if (diagnosis)
        DumpState(options, *diagnosis);
    std::optional<std::string> saved;
    if (options.savePath && connected) {
        const SaveOutcome outcome = session.OnSave(*options.savePath);
        if (outcome.marksSaved())
            saved = outcome.archivePath;
    }
    const std::string message = std::string("Interrupted by ") + QuitSignals::Name(signalNumber)
        + (diagnosis ? "." : " before the diagnosis finished.");
    const std::optional<AdvanceReport>& advance = session.LastAdvanceReport();
    if (options.json) {
        nlohmann::json doc = { { "schema", "tarnscope.error" }, { "schemaVersion", 1 }, { "command", command },
            { "exitCode", exitCode }, { "reason", "interrupted" }, { "message", message },
            { "signal", QuitSignals::Name(signalNumber) }, { "title", batch.View().LastTitle() } };
        doc.update(connected ? MeasuredJson(measured) : nlohmann::json { { "board", nullptr } });
        doc["diagnosis"] = diagnosis ? DiagnosisJson(*diagnosis, batch.View().LastTitle()) : nlohmann::json(nullptr);
        doc["advance"] = advance ? AdvanceJson(*advance) : nlohmann::json(nullptr);
        doc["saved"] = saved ? nlohmann::json(*saved) : nlohmann::json(nullptr);
        std::printf("%s\n", doc.dump(2).c_str());
    } else {
        if (diagnosis)
            std::printf("%s", WithoutCarriageReturns(DiagnosisSummary(*diagnosis)).c_str());
        else if (connected)
            std::printf("%s", MeasuredSummary(measured).c_str());
        if (advance)
            std::printf("%s\n", WithoutCarriageReturns(advance->reportText).c_str());
        if (saved)
            std::printf("Saved: %s\n", saved->c_str());
        std::fprintf(stderr, "tarnscope-cli: %s\n", message.c_str());
    }
    return exitCode;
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
    const bool diagnosed = batch.RunDiagnosis(options.waitSeconds);
    if (!diagnosed && BatchSession::Interrupted())
        return ReportInterrupted(options, command, batch);
    if (!diagnosed || !batch.Session().LastDiagnosis())
        return ReportNoDiagnosis(batch, options.waitSeconds);
    return next(batch);
}

int ReportDiagnosis(const CliOptions& options, BatchSession& batch)
{
    const DiagnosisRecord& record = *batch.Session().LastDiagnosis();
    const bool dumped = DumpState(options, record);

    std::optional<std::string> saved;
    bool saveFailed = false;
    if (options.savePath) {
        const SaveOutcome outcome = batch.Session().OnSave(*options.savePath);
        saveFailed = !outcome.marksSaved();
        if (!saveFailed)
            saved = outcome.archivePath;
    }

    if (options.json) {
        nlohmann::json doc = DiagnosisJson(record, batch.View().LastTitle());
        doc["saved"] = saved ? nlohmann::json(*saved) : nlohmann::json(nullptr);
        std::printf("%s\n", doc.dump(2).c_str());
    } else {
        std::printf("%s", WithoutCarriageReturns(DiagnosisSummary(record)).c_str());
        if (saved)
            std::printf("Saved: %s\n", saved->c_str());
    }
    if (!record.result)
        return EXIT_NO_DIAGNOSIS;
    // The session has said what it could not write.
    if (saveFailed || !dumped || record.picturePath.empty())
        return EXIT_SAVE_FAILED;
    return DiagnosisFoundProblems(record) ? EXIT_PROBLEMS_FOUND : EXIT_NOTHING_FOUND;
}

int RunAdvancePasses(const CliOptions& options, BatchSession& batch)
{
    FrameSession& session = batch.Session();
    if (!session.OnAdvanceDiagnosis())
        return EXIT_NO_DIAGNOSIS;
    for (int axis : options.passes) {
        session.OnAdvanceNotice(axis, 0);
        if (!batch.RunFor(options.passSeconds))
            break;
    }
    // Also after a signal: the frame leaves advance mode and what was counted
    // is reported.
    session.OnAdvanceNotice(0, 1);
    if (BatchSession::Interrupted())
        return ReportInterrupted(options, "advance", batch);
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
    // A folder of its own while a window or another run holds the usual one.
    ResultsFolderClaim folder({ DocumentsFolder(), FallbackFolder() });
    const std::string resultsFolder = folder.Path();
    if (const std::string notice = folder.TakeNotice(); !notice.empty())
        std::fprintf(stderr, "Warning: %s\n", notice.c_str());
    DrawRecordPicture(*record, resultsFolder);
    if (options.json)
        std::printf("%s\n", DiagnosisJson(*record, {}).dump(2).c_str());
    else
        std::printf("%s", WithoutCarriageReturns(DiagnosisSummary(*record)).c_str());
    if (!record->result)
        return EXIT_NO_DIAGNOSIS;
    if (record->picturePath.empty()) {
        std::fprintf(stderr, "tarnscope-cli: the picture could not be saved in %s\n", resultsFolder.c_str());
        return EXIT_SAVE_FAILED;
    }
    return DiagnosisFoundProblems(*record) ? EXIT_PROBLEMS_FOUND : EXIT_NOTHING_FOUND;
}

int RunAdvance(const CliOptions& options)
{
    return RunAfterDiagnosis(options, "advance", [&](BatchSession& batch) { return RunAdvancePasses(options, batch); });
}

} // namespace tarnscope
