#include "cli/CliRun.h"

#include "app/AppPaths.h"
#include "app/FrameSession.h"
#include "app/FrameSource.h"
#include "cli/CliOutput.h"
#include "cli/ConsoleView.h"
#include "cli/DiagnosisJson.h"
#include "results/ResultsFolder.h"

#include <QEventLoop>
#include <QTimer>
#include <cstdio>
#include <fstream>

namespace tarnscope {

namespace {

// Longest automatic diagnosis we wait for once a frame is connected.
constexpr int DIAGNOSIS_LIMIT_MS = 30000;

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

int Milliseconds(double seconds)
{
    return static_cast<int>(seconds * 1000);
}

FrameSession::Options BatchOptions()
{
    FrameSession::Options options = DefaultSessionOptions();
    options.keepResultsOnExit = true;
    return options;
}

// A session on a terminal, run until its first automatic diagnosis finishes,
// the frame refuses, or no frame comes within the wait.
class BatchSession {
public:
    BatchSession(const CliOptions& options, FrameSource& source)
        : m_view(options.json)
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
        waitForFrame.start(Milliseconds(waitSeconds));
        QTimer::singleShot(Milliseconds(waitSeconds) + DIAGNOSIS_LIMIT_MS, &m_loop, &QEventLoop::quit);
        if (!m_finished && !m_view.QuitRequested())
            m_loop.exec();
        return m_finished;
    }

    // Runs the event loop for a while (advance passes).
    void RunFor(double seconds)
    {
        QTimer::singleShot(Milliseconds(seconds), &m_loop, &QEventLoop::quit);
        m_loop.exec();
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
};

// Why no diagnosis came: the frame never answered, it was refused (with the
// message the window would show), or none came within the wait.
int ReportNoDiagnosis(const CliOptions& options, BatchSession& batch)
{
    const std::string& problem = batch.Prompt().LastProblem();
    if (batch.View().QuitRequested())
        return ReportFailure(options, EXIT_NO_DIAGNOSIS, FailureReason::FrameNotAnswering,
            problem.empty() ? "the frame does not answer" : problem);
    if (!problem.empty())
        return ReportFailure(options, EXIT_NO_DIAGNOSIS, FailureReason::FrameRefused, problem);
    char message[80];
    std::snprintf(message, sizeof message, "no touch frame found within %g s", options.waitSeconds);
    return ReportFailure(
        options, EXIT_NO_DIAGNOSIS, FailureReason::NoFrame, message, { { "waitSeconds", options.waitSeconds } });
}

int ReportNoModel(const CliOptions& options, const DiagnosisRecord& record)
{
    return ReportFailure(options, EXIT_NO_DIAGNOSIS, FailureReason::NoModel,
        "board size " + std::to_string(record.boardSize) + " has no model; nothing was analysed",
        { { "board", BoardJson(record) } });
}

// Saves the archive to --save, when given, and notes it in `document`. On
// failure, the exit code: the error document carries `document` (what the run
// found) and the results folder, so that nothing is lost.
std::optional<int> SaveIfAsked(
    const CliOptions& options, BatchSession& batch, nlohmann::json& document, std::string& savedPath)
{
    if (!options.savePath)
        return std::nullopt;
    const SaveOutcome outcome = batch.Session().OnSave(*options.savePath);
    if (outcome.marksSaved()) {
        savedPath = outcome.archivePath;
        document["saved"] = savedPath;
        return std::nullopt;
    }
    document["saved"] = nullptr;
    const std::string& problem = batch.Prompt().LastProblem();
    return ReportFailure(options, EXIT_SAVE_FAILED, FailureReason::SaveFailed,
        *options.savePath + ": " + (problem.empty() ? "not saved" : problem),
        { { "file", *options.savePath }, { "results", batch.Session().ResultsFolder() }, { "document", document } });
}

// Connects one frame and runs its first automatic diagnosis (as the window
// does after every connection), then `next`.
int RunAfterDiagnosis(const CliOptions& options, const std::function<int(BatchSession&)>& next)
{
    InputError error;
    auto source = FrameSource::Create(options.virtualFrame, error);
    if (!source)
        return ReportInputError(options, error);
    BatchSession batch(options, *source);
    if (!batch.RunDiagnosis(options.waitSeconds) || !batch.Session().LastDiagnosis())
        return ReportNoDiagnosis(options, batch);
    return next(batch);
}

int ReportDiagnosis(const CliOptions& options, BatchSession& batch)
{
    const DiagnosisRecord& record = *batch.Session().LastDiagnosis();
    if (!record.result)
        return ReportNoModel(options, record);
    if (options.dumpStatePath && !WriteTextFile(*options.dumpStatePath, StateJson(record).dump(2) + "\n"))
        std::fprintf(stderr, "tarnscope-cli: cannot write %s\n", options.dumpStatePath->c_str());

    nlohmann::json document = DiagnosisJson(record, "diagnosis");
    document["title"] = batch.View().LastTitle();
    document["saved"] = nullptr;
    std::string saved;
    if (const auto failed = SaveIfAsked(options, batch, document, saved))
        return *failed;
    if (options.json) {
        PrintJson(document);
    } else {
        std::printf("%s", WithoutCarriageReturns(DiagnosisSummary(record)).c_str());
        if (!saved.empty())
            std::printf("Saved: %s\n", saved.c_str());
    }
    return DiagnosisFoundProblems(record) ? EXIT_PROBLEMS_FOUND : EXIT_NOTHING_FOUND;
}

int RunAdvancePasses(const CliOptions& options, BatchSession& batch)
{
    FrameSession& session = batch.Session();
    if (!session.OnAdvanceDiagnosis())
        return ReportFailure(
            options, EXIT_NO_DIAGNOSIS, FailureReason::FrameNotAnswering, batch.Prompt().LastProblem());
    for (int axis : options.Passes()) {
        session.OnAdvanceNotice(axis, 0);
        batch.RunFor(options.passSeconds);
    }
    session.OnAdvanceNotice(0, 1);
    const auto& report = session.LastAdvanceReport();
    const int boardSize = session.Link().BoardSize();
    if (!report)
        return ReportFailure(options, EXIT_NO_DIAGNOSIS, FailureReason::NoModel,
            "board size " + std::to_string(boardSize) + " has no advance report");

    nlohmann::json document = AdvanceJson(*report, boardSize);
    std::string saved;
    if (const auto failed = SaveIfAsked(options, batch, document, saved))
        return *failed;
    if (options.json) {
        PrintJson(document);
    } else {
        std::printf("%s\n", WithoutCarriageReturns(report->reportText).c_str());
        if (!saved.empty())
            std::printf("Saved: %s\n", saved.c_str());
    }
    const bool found = !report->missingX.empty() || !report->missingY.empty() || !report->interferenceX.empty()
        || !report->interferenceY.empty();
    return found ? EXIT_PROBLEMS_FOUND : EXIT_NOTHING_FOUND;
}

} // namespace

int RunDiagnose(const CliOptions& options)
{
    return RunAfterDiagnosis(options, [&](BatchSession& batch) { return ReportDiagnosis(options, batch); });
}

int RunAnalyse(const CliOptions& options)
{
    const std::string& path = options.operands.front();
    InputError error;
    const auto text = ReadInputFile(path, MAX_INPUT_BYTES, error);
    auto record = text ? RecordFromState(*text, path, error) : std::nullopt;
    if (!record)
        return ReportInputError(options, error);
    BadLightList x = record->xBadLights;
    BadLightList y = record->yBadLights;
    record->result = AnalyseBadLights(x, y, record->boardSize);
    if (!record->result)
        return ReportNoModel(options, *record);
    DrawRecordPicture(*record, GetResultsFolder());
    if (options.json)
        PrintJson(DiagnosisJson(*record, "analysis"));
    else
        std::printf("%s", WithoutCarriageReturns(DiagnosisSummary(*record)).c_str());
    return DiagnosisFoundProblems(*record) ? EXIT_PROBLEMS_FOUND : EXIT_NOTHING_FOUND;
}

int RunAdvance(const CliOptions& options)
{
    return RunAfterDiagnosis(options, [&](BatchSession& batch) { return RunAdvancePasses(options, batch); });
}

} // namespace tarnscope
