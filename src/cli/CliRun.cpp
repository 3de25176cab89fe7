#include "cli/CliRun.h"

#include "app/AppPaths.h"
#include "app/FrameSession.h"
#include "app/FrameSource.h"
#include "app/QuitSignals.h"
#include "cli/CliOutput.h"
#include "cli/CliTrace.h"
#include "cli/ConsoleView.h"
#include "cli/DiagnosisJson.h"
#include "cli/WatchReport.h"
#include "common/TimerIds.h"
#include "results/ResultsFolder.h"
#include "results/ResultsFolderClaim.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace tarnscope {

namespace {

// Longest automatic diagnosis we wait for once a frame is connected.
constexpr int DIAGNOSIS_LIMIT_MS = 30000;
// Longest handshake once a frame is there, and longest wait for a frame to
// confirm a scan start (it is asked every 100 ms).
constexpr int HANDSHAKE_LIMIT_MS = 5000;
constexpr int SCAN_START_LIMIT_MS = 5000;
constexpr int POLL_MS = 10;

ReplayPace PaceOf(const CliOptions& options)
{
    return options.fastReplay ? ReplayPace::AsFastAsRead : ReplayPace::Recorded;
}

std::string WithoutCarriageReturns(std::string text)
{
    std::erase(text, '\r');
    return text;
}

// Writes `text` to `path`; empty when done, else why not.
std::string WriteTextFile(const std::string& path, const std::string& text)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return std::strerror(errno);
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    const int error = errno;
    if (std::fclose(file) != 0 || !written)
        return std::strerror(written ? errno : error);
    return {};
}

int Milliseconds(double seconds)
{
    return static_cast<int>(seconds * 1000);
}

FrameSession::Options BatchOptions(const CliOptions& cli)
{
    FrameSession::Options options = DefaultSessionOptions();
    options.keepResultsOnExit = true;
    options.lightPlot = cli.lightPlot;
    // watch scans one axis by itself.
    options.diagnoseOnConnect = cli.command != "watch";
    return options;
}

// A session on a terminal, run until its first automatic diagnosis finishes,
// the frame refuses, no frame comes within the wait, or a signal ends it.
class BatchSession {
public:
    BatchSession(const CliOptions& options, FrameSource& source)
        : m_signals([this](int) { m_loop.quit(); })
        , m_view(options.json)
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
        waitForFrame.start(Milliseconds(waitSeconds));
        QTimer::singleShot(Milliseconds(waitSeconds) + DIAGNOSIS_LIMIT_MS, &m_loop, &QEventLoop::quit);
        if (!m_finished && !m_abandoned && !m_view.QuitRequested() && !Interrupted())
            m_loop.exec();
        return m_finished;
    }

    // The frame was pulled out in the middle of the diagnosis.
    bool Abandoned() const { return m_abandoned; }

    // Runs the event loop for a while (advance passes, a watched scan); false
    // when a signal ended it.
    bool RunFor(double seconds)
    {
        QTimer::singleShot(Milliseconds(seconds), &m_loop, &QEventLoop::quit);
        if (!Interrupted())
            m_loop.exec();
        return !Interrupted();
    }

    // Runs the event loop until `done` holds, `limitMs` have passed or a
    // signal came; the result of `done`.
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
        if (!done() && !Interrupted())
            m_loop.exec();
        return done();
    }

    // Connects a frame without diagnosing it: true once it has shaken hands.
    bool Connect(double waitSeconds)
    {
        m_session.Start();
        FrameLink& link = m_session.Link();
        const int waitMs = Milliseconds(waitSeconds);
        QElapsedTimer waited;
        waited.start();
        const auto ended = [&] {
            const bool noFrame = waited.elapsed() >= waitMs && !m_session.Device().IsOpen();
            return link.m_bHandshakeDone || noFrame || m_view.QuitRequested() || !m_prompt.LastProblem().empty();
        };
        return RunUntil(ended, waitMs + HANDSHAKE_LIMIT_MS) && link.m_bHandshakeDone;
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
    bool m_abandoned = false;
};

// Why no diagnosis came: the frame never answered, it was refused (with the
// message the window would show; also when a second frame attached during the
// run dropped the connection), it was pulled out, or none came within the wait.
int ReportNoDiagnosis(const CliOptions& options, BatchSession& batch)
{
    const std::string& problem = batch.Prompt().LastProblem();
    if (batch.View().QuitRequested())
        return ReportFailure(options, EXIT_NO_DIAGNOSIS, FailureReason::FrameNotAnswering,
            problem.empty() ? "the frame does not answer" : problem);
    if (!problem.empty())
        return ReportFailure(options, EXIT_NO_DIAGNOSIS, FailureReason::FrameRefused, problem);
    if (batch.Abandoned())
        return ReportFailure(
            options, EXIT_NO_DIAGNOSIS, FailureReason::FrameRemoved, "the frame was removed during the diagnosis");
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

// An axis whose scan the frame never confirmed was not looked at, so this is
// no diagnosis of the whole frame. The error document carries `document`: what
// the scanned axis showed and the "not-scanned" marks of the other.
int ReportNotScanned(const CliOptions& options, const DiagnosisRecord& record, const nlohmann::json& document)
{
    const bool neither = !record.scanned.x && !record.scanned.y;
    const std::string axes = neither ? "X and Y" : record.scanned.x ? "Y" : "X";
    return ReportFailure(options, EXIT_NO_DIAGNOSIS, FailureReason::NotScanned,
        "the frame did not confirm the " + axes
            + (neither ? " scans: neither axis was scanned" : " scan: that axis was not scanned"),
        { { "document", document } });
}

// Saves the archive to --save, when given, and notes it in `document`. On
// failure, the exit code: the error document carries `document` (what the run
// found) and the results folder, so that nothing is lost.
// A save packs the picture and the light plot into the archive and empties
// the results folder: a diagnosis document then names their entries in the
// archive instead of files that are gone.
void NameArchivedPictures(nlohmann::json& document)
{
    for (const auto& [field, entry] : { std::pair { "picture", "pictureEntry" }, { "lightPlot", "lightPlotEntry" } }) {
        if (!document.contains(field) || !document[field].is_string())
            continue;
        document[entry] = std::filesystem::path(document[field].get<std::string>()).filename().string();
        document[field] = nullptr;
    }
}

std::optional<int> SaveIfAsked(
    const CliOptions& options, BatchSession& batch, nlohmann::json& document, std::string& savedPath)
{
    if (!options.savePath)
        return std::nullopt;
    const SaveOutcome outcome = batch.Session().OnSave(*options.savePath);
    if (outcome.marksSaved()) {
        savedPath = outcome.archivePath;
        document["saved"] = savedPath;
        NameArchivedPictures(document);
        return std::nullopt;
    }
    document["saved"] = nullptr;
    const std::string& problem = batch.Prompt().LastProblem();
    return ReportFailure(options, EXIT_SAVE_FAILED, FailureReason::SaveFailed,
        *options.savePath + ": " + (problem.empty() ? "not saved" : problem),
        { { "file", *options.savePath }, { "results", batch.Session().ResultsFolder() }, { "document", document } });
}

// Writes the analysis inputs to --dump-state when asked for; empty when done
// or not asked, else why not.
std::string DumpState(const CliOptions& options, const DiagnosisRecord& record)
{
    return options.dumpStatePath ? WriteTextFile(*options.dumpStatePath, StateJson(record).dump(2) + "\n") : "";
}

// The document `diagnose --json` prints for an analysed record, "saved" null.
nlohmann::json DiagnosisDocument(const DiagnosisRecord& record, BatchSession& batch)
{
    nlohmann::json document = DiagnosisJson(record, "diagnosis");
    document["title"] = batch.View().LastTitle();
    document["lightPlot"]
        = record.lightPlotPath.empty() ? nlohmann::json(nullptr) : nlohmann::json(record.lightPlotPath);
    document["saved"] = nullptr;
    document["pictureEntry"] = nullptr;
    document["lightPlotEntry"] = nullptr;
    return document;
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

// A signal ended the run: everything measured so far is printed, dumped once
// the analysis ran and saved as asked, and the exit code says which signal it
// was. The session's shut-down then takes the frame out of its modes.
int ReportInterrupted(const CliOptions& options, BatchSession& batch)
{
    const int signalNumber = QuitSignals::Received();
    FrameSession& session = batch.Session();
    const std::optional<DiagnosisRecord>& diagnosis = session.LastDiagnosis();
    const bool analysed = diagnosis && diagnosis->result;
    const DiagnosisRecord measured = diagnosis ? *diagnosis : MeasuredSoFar(session);
    const bool connected = measured.boardSize != 0;
    if (analysed) {
        if (const std::string why = DumpState(options, *diagnosis); !why.empty())
            std::fprintf(stderr, "tarnscope-cli: cannot write %s: %s\n", options.dumpStatePath->c_str(), why.c_str());
    }
    std::optional<std::string> saved;
    if (options.savePath && connected) {
        const SaveOutcome outcome = session.OnSave(*options.savePath);
        if (outcome.marksSaved())
            saved = outcome.archivePath;
    }
    const std::optional<AdvanceReport>& advance = session.LastAdvanceReport();

    nlohmann::json extra = { { "signal", QuitSignals::Name(signalNumber) }, { "title", batch.View().LastTitle() } };
    if (connected)
        extra.update(MeasuredJson(measured));
    extra["diagnosis"] = analysed ? DiagnosisDocument(*diagnosis, batch) : nlohmann::json(nullptr);
    if (analysed && saved)
        NameArchivedPictures(extra["diagnosis"]);
    extra["advance"] = advance ? AdvanceJson(*advance, measured.boardSize) : nlohmann::json(nullptr);
    extra["saved"] = saved ? nlohmann::json(*saved) : nlohmann::json(nullptr);
    if (!options.json) {
        if (analysed)
            std::printf("%s", WithoutCarriageReturns(DiagnosisSummary(*diagnosis, saved.value_or(""))).c_str());
        else if (connected)
            std::printf("%s", MeasuredSummary(measured).c_str());
        if (advance)
            std::printf("%s\n", WithoutCarriageReturns(advance->reportText).c_str());
        if (saved)
            std::printf("Saved: %s\n", saved->c_str());
    }
    const std::string message = std::string("interrupted by ") + QuitSignals::Name(signalNumber)
        + (diagnosis ? "" : " before the diagnosis finished");
    return ReportFailure(options, QuitSignals::ExitCode(signalNumber), FailureReason::Interrupted, message, extra);
}

// Connects one frame and runs its first automatic diagnosis (as the window
// does after every connection), then `next`.
int RunAfterDiagnosis(const CliOptions& options, const std::function<int(BatchSession&)>& next)
{
    InputError error;
    auto source = FrameSource::Create(options.virtualFrame, error, PaceOf(options));
    if (!source)
        return ReportInputError(options, error);
    if (const auto failed = StartCliTrace(options, *source))
        return *failed;
    int code = EXIT_NO_DIAGNOSIS;
    {
        BatchSession batch(options, *source);
        const bool diagnosed = batch.RunDiagnosis(options.waitSeconds);
        if (!diagnosed && BatchSession::Interrupted())
            code = ReportInterrupted(options, batch);
        else if (!diagnosed || !batch.Session().LastDiagnosis())
            code = ReportNoDiagnosis(options, batch);
        else
            code = next(batch);
    } // the session has said goodbye to the frame: the trace is complete
    return FinishCliTrace(*source, code);
}

// record without --diagnose or --advance: the program connects as the window
// does (which starts a diagnosis) and talks to the frame for a while.
int RunCapture(const CliOptions& options)
{
    InputError error;
    auto source = FrameSource::Create(options.virtualFrame, error, PaceOf(options));
    if (!source)
        return ReportInputError(options, error);
    if (const auto failed = StartCliTrace(options, *source))
        return *failed;
    {
        BatchSession batch(options, *source);
        batch.Session().Start();
        batch.RunFor(options.captureSeconds);
    }
    return ReportCapture(options, *source);
}

int ReportDiagnosis(const CliOptions& options, BatchSession& batch)
{
    const DiagnosisRecord& record = *batch.Session().LastDiagnosis();
    if (!record.result)
        return ReportNoModel(options, record);
    const std::string dumpFailure = DumpState(options, record);

    nlohmann::json document = DiagnosisDocument(record, batch);
    std::string saved;
    if (const auto failed = SaveIfAsked(options, batch, document, saved))
        return *failed;
    if (!options.json) {
        std::printf("%s", WithoutCarriageReturns(DiagnosisSummary(record, saved)).c_str());
        if (!saved.empty())
            std::printf("Saved: %s\n", saved.c_str());
    }
    // What could not be written fails the run; the error document carries
    // what it found.
    if (!dumpFailure.empty())
        return ReportFailure(options, EXIT_SAVE_FAILED, FailureReason::SaveFailed,
            *options.dumpStatePath + ": " + dumpFailure,
            { { "file", *options.dumpStatePath }, { "document", document } });
    if (record.picturePath.empty() || (options.lightPlot && record.lightPlotPath.empty())) {
        const std::string folder = batch.Session().ResultsFolder();
        return ReportFailure(options, EXIT_SAVE_FAILED, FailureReason::SaveFailed,
            "the picture could not be saved in " + folder, { { "results", folder }, { "document", document } });
    }
    if (!record.scanned.all())
        return ReportNotScanned(options, record, document);
    if (options.json)
        PrintJson(document);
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
        if (!batch.RunFor(options.passSeconds) || batch.Abandoned())
            break;
    }
    if (batch.Abandoned())
        return ReportFailure(
            options, EXIT_NO_DIAGNOSIS, FailureReason::FrameRemoved, "the frame was removed during the advance passes");
    // Also after a signal: the frame leaves advance mode and what was counted
    // is reported.
    session.OnAdvanceNotice(0, 1);
    if (BatchSession::Interrupted())
        return ReportInterrupted(options, batch);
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

int ReportWatch(const CliOptions& options, const LightMap& map)
{
    const int axis = options.watchAxis;
    if (options.json) {
        PrintJson(WatchJson(map, axis, options.watchSeconds));
    } else {
        std::printf("%s", WatchSummary(map, axis, options.watchSeconds).c_str());
        if (options.csvPath) {
            if (const std::string why = WriteTextFile(*options.csvPath, WatchCsv(map, axis)); !why.empty())
                return ReportFailure(options, EXIT_SAVE_FAILED, FailureReason::SaveFailed,
                    *options.csvPath + ": " + why, { { "file", *options.csvPath } });
        }
    }
    return WatchFoundProblems(map, axis) ? EXIT_PROBLEMS_FOUND : EXIT_NOTHING_FOUND;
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
    // A folder of its own while a window or another run holds the usual one.
    ResultsFolderClaim folder({ DocumentsFolder(), FallbackFolder() });
    const std::string resultsFolder = folder.Path();
    if (const std::string notice = folder.TakeNotice(); !notice.empty())
        std::fprintf(stderr, "tarnscope-cli: warning: %s\n", notice.c_str());
    DrawRecordPicture(*record, resultsFolder);
    const nlohmann::json document = DiagnosisJson(*record, "analysis");
    if (!options.json)
        std::printf("%s", WithoutCarriageReturns(DiagnosisSummary(*record)).c_str());
    if (record->picturePath.empty())
        return ReportFailure(options, EXIT_SAVE_FAILED, FailureReason::SaveFailed,
            "the picture could not be saved in " + resultsFolder,
            { { "results", resultsFolder }, { "document", document } });
    if (!record->scanned.all())
        return ReportNotScanned(options, *record, document);
    if (options.json)
        PrintJson(document);
    return DiagnosisFoundProblems(*record) ? EXIT_PROBLEMS_FOUND : EXIT_NOTHING_FOUND;
}

int RunAdvance(const CliOptions& options)
{
    return RunAfterDiagnosis(options, [&](BatchSession& batch) { return RunAdvancePasses(options, batch); });
}

int RunWatch(const CliOptions& options)
{
    InputError error;
    auto source = FrameSource::Create(options.virtualFrame, error);
    if (!source)
        return ReportInputError(options, error);
    BatchSession batch(options, *source);
    FrameSession& session = batch.Session();
    const auto interrupted = [&](const nlohmann::json& document) {
        const int signalNumber = QuitSignals::Received();
        nlohmann::json extra = { { "signal", QuitSignals::Name(signalNumber) }, { "title", batch.View().LastTitle() } };
        if (!document.is_null())
            extra["document"] = document;
        return ReportFailure(options, QuitSignals::ExitCode(signalNumber), FailureReason::Interrupted,
            std::string("interrupted by ") + QuitSignals::Name(signalNumber), extra);
    };
    if (!batch.Connect(options.waitSeconds))
        return BatchSession::Interrupted() ? interrupted(nullptr) : ReportNoDiagnosis(options, batch);
    const int axis = options.watchAxis;
    session.StartAxisScan(axis);
    // The worker stops the scan start once the frame confirms the scan.
    const int scanTimer = axis == SCAN_AXIS_X ? TIMER_SCAN_X : TIMER_SCAN_Y;
    if (!batch.RunUntil([&] { return !session.Timers().isTimerActive(scanTimer); }, SCAN_START_LIMIT_MS)) {
        session.EndAxisScan();
        if (BatchSession::Interrupted())
            return interrupted(nullptr);
        return ReportFailure(
            options, EXIT_NO_DIAGNOSIS, FailureReason::FrameNotAnswering, "the frame did not start the scan");
    }
    QElapsedTimer watched;
    watched.start();
    const bool watchedToTheEnd = batch.RunFor(options.watchSeconds);
    const bool removed = !session.Device().IsOpen();
    session.EndAxisScan();
    if (removed)
        return ReportFailure(
            options, EXIT_NO_DIAGNOSIS, FailureReason::FrameRemoved, "the frame was removed during the scan");
    auto map = std::make_unique<LightMap>();
    session.Lights().CopyTo(*map);
    if (!watchedToTheEnd) {
        // What the LEDs read until the signal is still worth having.
        const double seconds = static_cast<double>(watched.elapsed()) / 1000;
        if (!options.json)
            std::printf("%s", WatchSummary(*map, axis, seconds).c_str());
        return interrupted(WatchJson(*map, axis, seconds));
    }
    return ReportWatch(options, *map);
}

int RunRecord(const CliOptions& options)
{
    CliOptions run = options;
    run.tracePath = options.operands.front();
    if (options.recordDiagnose)
        return RunDiagnose(run);
    if (options.recordAdvance) {
        run.passSeconds = options.recordSeconds.value_or(run.passSeconds);
        return RunAdvance(run);
    }
    run.captureSeconds = options.recordSeconds.value_or(run.captureSeconds);
    return RunCapture(run);
}

} // namespace tarnscope
