/*
 * Holds one program's diagnosis state without widgets: the constructors wire the device, either
 * Qt's or injected event seams, the link and the sequencer, and the link then calls back through
 * the LinkHost and DiagnosisHost methods. Start empties the results folder and asks the link to
 * connect; Shutdown takes the frame out of its modes, stops the threads and either keeps or clears
 * the folder. An automatic diagnosis flows from analyseBadLights into a DiagnosisRecord, its PNG
 * files and the view, while an advance run flows from TallyAdvance through OnAdvanceNotice into
 * BuildAdvanceResult. m_bSaved is cleared when new results begin and set by OnSave, and it decides
 * what closing and shutdown offer or keep.
 */
#include "app/FrameSession.h"

#include "advance/AdvanceReport.h"
#include "common/TimerIds.h"
#include "diagnosis/BoardModel.h"
#include "diagnosis/PictureRenderer.h"
#include "results/ResultsFolder.h"
#include "troubleshoot/LightPlotPainter.h"

#include <QLoggingCategory>
#include <cstdlib>
#include <filesystem>
#include <fstream>

Q_LOGGING_CATEGORY(lcAnalysis, "tarnscope.analysis", QtWarningMsg)
Q_LOGGING_CATEGORY(lcSession, "tarnscope.session", QtWarningMsg)

namespace tarnscope {

namespace {

// Tries to take the frame out of diagnosis mode before entering advance mode. The loop stops at
// the first accepted command, and failing every try does not stop the attempt.
constexpr int LEAVE_DIAGNOSIS_ATTEMPTS = 10;

// Folders given in the options win. Otherwise the user's documents folder and the program's
// fallback folder are used.
ResultsPlaces PlacesOf(const FrameSession::Options& options)
{
    return { options.documentsFolder.value_or(DocumentsFolder()), options.fallbackFolder.value_or(FallbackFolder()) };
}

} // namespace

// Qt's seams are made here and handed to the private constructor, which owns them. Timer ticks
// reach OnTimer and from there the sequencer.
FrameSession::FrameSession(
    HidBackend& backend, Clock& clock, UserPrompt& prompt, SessionView& view, QObject* uiContext, Options options)
    : FrameSession(backend, clock, prompt, view, std::nullopt, std::make_unique<QtUiThread>(uiContext),
        std::make_unique<QtTimerService>([this](int id) { OnTimer(id); }), std::move(options))
{ }

// The session owns no seam objects here and only keeps references, so the given UiThread and
// TimerService must outlive it.
FrameSession::FrameSession(
    HidBackend& backend, Clock& clock, UserPrompt& prompt, SessionView& view, EventSeams seams, Options options)
    : FrameSession(backend, clock, prompt, view, seams, nullptr, nullptr, std::move(options))
{ }

// Member order matters here. m_ui and m_timers bind to the owned Qt objects only after m_qtUi and
// m_qtTimers exist, and m_link needs them, the device and this host before m_sequencer takes
// m_link. An empty handler means kept results are not offered.
FrameSession::FrameSession(HidBackend& backend, Clock& clock, UserPrompt& prompt, SessionView& view,
    std::optional<EventSeams> seams, std::unique_ptr<QtUiThread> qtUi, std::unique_ptr<QtTimerService> qtTimers,
    Options options)
    : m_clock(clock)
    , m_prompt(prompt)
    , m_view(view)
    , m_options(std::move(options))
    , m_folder(PlacesOf(m_options),
          m_options.offerKeptResults ? ResultsFolderClaim::KeptResultsHandler(
              [this](const std::string& folder) { return OfferKeptResults(folder); })
                                     : ResultsFolderClaim::KeptResultsHandler())
    , m_device(backend)
    , m_qtUi(std::move(qtUi))
    , m_qtTimers(std::move(qtTimers))
    , m_ui(seams ? seams->ui : *m_qtUi)
    , m_timers(seams ? seams->timers : *m_qtTimers)
    , m_link({ m_device, clock, m_ui, m_timers, prompt, *this })
    , m_sequencer(m_link, m_timers, clock, *this)
{
    // Advance reports go to the counters, and the light feed observes the link's packets for the
    // light plot.
    m_link.SetAdvanceHandler([this](const HidReport& report) { TallyAdvance(report); });
    m_link.SetPacketObserver(&m_lightFeed);
}

FrameSession::~FrameSession()
{
    // The link's threads use this session's handler and light feed, so they stop before any member
    // is destroyed.
    m_link.StopThreads();
}

std::string FrameSession::ResultsFolder()
{
    const std::string folder = m_folder.Path();
    // The notice is taken, so it is shown once and later calls stay silent unless the claim has a
    // new one.
    if (const std::string notice = m_folder.TakeNotice(); !notice.empty())
        m_prompt.showNotice(notice);
    return folder;
}

void FrameSession::Start()
{
    // Files left by an earlier run are removed before any frame is connected.
    ClearResultsFolder(ResultsFolder());
    m_link.m_bCollecting = false;
    m_link.m_scanMode = SCAN_MODE_ALL;
    m_link.m_bPauseReading = false;
    // Seeds the handshake nonces.
    std::srand(static_cast<unsigned>(m_clock.nowMs()));
    // Runs the connection procedure once for a frame already attached at start.
    m_link.OnDeviceChange();
}

void FrameSession::Shutdown()
{
    // Reading pauses before the mode commands, and the advance handler is switched off before
    // advance mode is left.
    m_link.m_bPauseReading = true;
    if (m_link.AdvanceActive()) {
        m_link.SetAdvanceActive(false);
        m_link.LeaveAdvanceMode();
    }
    m_link.SendDiagnosisMode(false);
    m_clock.sleepMs(10);
    m_link.StopThreads();
    m_link.ClearPacketQueue();
    // A signal keeps unsaved results with their log for the next start. Otherwise a held folder is
    // emptied unless the options keep results. The claim is released in every case.
    if (m_bKeepUnsaved && HasResultsToKeep())
        KeepResults(ResultsFolder());
    else if (!m_options.keepResultsOnExit && m_folder.Held())
        ClearResultsFolder(m_folder.Path());
    m_folder.Release();
}

bool FrameSession::HasResultsToKeep()
{
    // Pictures count only in a held folder. An advance report or a non-empty packet log counts
    // even without pictures.
    const bool pictures = m_folder.Held() && !ResultFiles(m_folder.Path()).empty();
    return !m_bSaved && (pictures || m_lastAdvanceReport || !m_link.PacketLogCopy().empty());
}

void FrameSession::KeepResults(const std::string& folder)
{
    // The log is what a save would write now; the next start packs it as it is.
    WriteResultLog(folder, CollectLogInputs(m_clock.calendarTime()));
    // The marker beside the log tells the next start that this folder holds kept results.
    std::ofstream(folder + KEPT_RESULTS_MARKER)
        << "Results of an interrupted run, offered for saving at the next start.\n";
}

bool FrameSession::OfferKeptResults(const std::string& folder)
{
    const auto save = [&] { return SaveKeptResults(m_prompt, m_clock, folder); };
    // AskBeforeClose gets false for "saved", so it always asks. On StayOpen nothing is cleared and
    // false is returned; otherwise the folder is emptied and true returned.
    if (AskBeforeClose(false, m_prompt, save) == CloseDecision::StayOpen)
        return false;
    ClearResultsFolder(folder);
    return true;
}

void FrameSession::setTitle(const std::string& title)
{
    // Shows where a run without a window stands.
    qCDebug(lcSession, "title: %s", title.c_str());
    m_view.setTitle(title);
}

void FrameSession::runAutoDiagnosis()
{
    // The link's request is ignored when the options turn off diagnosing on connect.
    if (m_options.diagnoseOnConnect)
        OnAutoDiagnosis();
}

void FrameSession::diagnosisStarted()
{
    // A new run makes results count as unsaved again, even if earlier ones were saved.
    m_bSaved = false;
    // The light plot shows this run's scans only.
    m_lightFeed.Clear();
}

void FrameSession::StartAxisScan(int axis)
{
    m_link.m_scanMode = SCAN_MODE_ALL;
    // The other axis's timer stops first, so only one axis's scan timer runs at a time. Any axis
    // other than X counts as Y.
    m_timers.stopTimer(axis == SCAN_AXIS_X ? TIMER_SCAN_Y : TIMER_SCAN_X);
    m_timers.startTimer(axis == SCAN_AXIS_X ? TIMER_SCAN_X : TIMER_SCAN_Y, TIMER_SCAN_PERIOD_MS);
}

bool FrameSession::EndAxisScan()
{
    m_link.m_bPauseReading = true;
    m_timers.stopTimer(TIMER_SCAN_X);
    m_timers.stopTimer(TIMER_SCAN_Y);
    // Nonzero means the frame accepted the command.
    return m_link.SendDiagnosisMode(false) != 0;
}

void FrameSession::readConfigFile()
{
    // Only a successful read copies colours and range into the signal view.
    if (ReadConfigFile(m_options.configPath, m_settings)) {
        m_signalView.m_lowColour = m_settings.lowColour;
        m_signalView.m_highColour = m_settings.highColour;
        m_signalView.m_differenceRange = m_settings.differenceRange;
    }
}

void FrameSession::ApplySettings(const DiagnosisSettings& settings, int clientHeight)
{
    m_settings = settings;
    m_signalView.m_lowColour = settings.lowColour;
    m_signalView.m_highColour = settings.highColour;
    m_signalView.m_differenceRange = settings.differenceRange;
    WriteConfigFile(m_options.configPath, m_settings);
    // The view is reset only when it is shown. Otherwise the new colours apply when it is next
    // drawn.
    if (m_bSignalViewOn)
        ResetSignalView(clientHeight);
}

void FrameSession::ResetSignalView(int clientHeight)
{
    m_signalView.Clear();
    // Scrolls to the configured light range index within a client area of clientHeight.
    m_signalView.ScrollToItem(m_settings.lightRangeIndex, clientHeight);
}

void FrameSession::applyScanThresholds(int axis)
{
    // Any axis other than X gets the Y thresholds.
    const bool x = axis == SCAN_AXIS_X;
    m_signalView.m_lowThreshold = x ? m_settings.xLowThreshold : m_settings.yLowThreshold;
    m_signalView.m_highThreshold = x ? m_settings.xHighThreshold : m_settings.yHighThreshold;
}

void FrameSession::quitProgram()
{
    // The program ends whatever the answer; a save first keeps the results.
    if (HasUnsavedResults())
        OnCloseRequest();
    m_view.quitProgram();
}

bool FrameSession::HasUnsavedResults() const
{
    // Unlike HasResultsToKeep, a packet log alone does not count here.
    return !m_bSaved && (m_lastDiagnosis || m_lastAdvanceReport);
}

void FrameSession::connectionLost()
{
    // The abandoned handler fires only if Abandon returned true or an advance run was active.
    const bool diagnosing = m_sequencer.Abandon();
    const bool advancing = m_link.AdvanceActive();
    if (advancing) {
        // The run ends as at "Close": passes cut short would list every
        // position not yet swept as missing, so no report is built and the
        // earlier lists and advance listing stay for the save.
        m_link.SetAdvanceActive(false);
        m_view.closeAdvanceScreen();
    }
    if ((diagnosing || advancing) && m_abandoned)
        m_abandoned();
}

void FrameSession::analyseBadLights(ScannedAxes scanned)
{
    DiagnosisRecord record;
    record.scanned = scanned;
    // The frame's identity and the analysis time are read first, so the record and its picture
    // carry them.
    record.boardSize = m_link.BoardSize();
    record.firmware = m_link.Firmware();
    record.serialId = m_link.SerialIdCopy();
    record.analysisTime = m_clock.calendarTime();
    const TraceSink trace = [](const std::string& line) { qCDebug(lcAnalysis, "%s", line.c_str()); };
    // The analysis runs on the lists the link hands over, and the record keeps copies of them as
    // collected.
    m_link.WithBadLights([&](BadLightList& x, BadLightList& y) {
        record.xBadLights = x;
        record.yBadLights = y;
        // No result means the board size has no model. The record is still drawn as nothing and
        // stored as the last diagnosis.
        record.result = AnalyseBadLights(x, y, record.boardSize, trace);
    });
    const std::string folder = ResultsFolder();
    DrawRecordPicture(record, folder);
    if (m_options.lightPlot)
        SaveLightPlot(record, folder);
    // Warns only when there was a result: the picture is missing, or the light plot was asked for
    // and is missing. With lightPlot off and the picture written, an empty lightPlotPath gives no
    // warning.
    if (record.result && (record.picturePath.empty() || (m_options.lightPlot && record.lightPlotPath.empty())))
        m_prompt.showMessage(
            "The diagnosis picture could not be saved in " + folder + ".", "Warning", MessageIcon::Warning);
    // Must run before m_lastDiagnosis is replaced, because it reads the earlier record's paths.
    RemoveEarlierPictures(record, folder);
    if (record.result)
        m_view.showDiagnosisPicture(*record.layout, record.result->model->showMaximised, !scanned.all());
    m_lastDiagnosis = std::move(record);
}

void FrameSession::SaveLightPlot(DiagnosisRecord& record, const std::string& folder)
{
    auto map = std::make_unique<LightMap>();
    // Copies the lights seen since diagnosisStarted cleared the feed.
    m_lightFeed.CopyTo(*map);
    const QImage plot = RenderLightPlot(LayoutLightPlot(*map, record.serialId, record.analysisTime));
    const std::string path = folder + LightPlotFileName(record.serialId);
    // As for the picture, an empty path marks a missing encoder or a failed write.
    record.lightPlotPath = FindPngEncoder() && SavePicturePng(plot, path) ? path : std::string();
}

void FrameSession::RemoveEarlierPictures(const DiagnosisRecord& record, const std::string& folder)
{
    // The folder is packed whole at a save: pictures of an earlier frame
    // (another serial id) must not travel with this frame's log. Only those
    // in the folder this program holds are its own; a folder it let go of
    // after a save may since belong to another program.
    if (!m_lastDiagnosis)
        return;
    for (const std::string* earlier : { &m_lastDiagnosis->picturePath, &m_lastDiagnosis->lightPlotPath }) {
        const std::filesystem::path path(*earlier);
        std::error_code ignored;
        // folder ends in a separator, as the joined file names show, so parent_path() / "" must
        // equal it exactly. A path the new record reuses is kept, and removal errors are ignored.
        if (!earlier->empty() && *earlier != record.picturePath && *earlier != record.lightPlotPath
            && path.parent_path() / "" == std::filesystem::path(folder))
            std::filesystem::remove(path, ignored);
    }
}

void FrameSession::diagnosisFinished()
{
    if (m_finished)
        m_finished();
}

bool FrameSession::OnAdvanceDiagnosis()
{
    // Without an open device nothing is sent and the screen stays hidden.
    if (!m_device.IsOpen()) {
        m_prompt.showMessage("Hardware is not connected,Connect hardware first!", "Warning", MessageIcon::Information);
        return false;
    }
    m_link.m_bPauseReading = false;
    for (int attempt = 0; attempt < LEAVE_DIAGNOSIS_ATTEMPTS; ++attempt) {
        if (m_link.SendDiagnosisMode(false))
            break;
    }
    // On failure reading pauses again and the advance screen is not shown.
    if (!m_link.EnterAdvanceMode(m_view.screenWidth(), m_view.screenHeight())) {
        m_link.m_bPauseReading = true;
        m_prompt.showMessage("Enter Advance Mode failed,Please retry!", "Warning", MessageIcon::Information);
        return false;
    }
    // Counters are emptied before SetAdvanceActive routes advance reports to TallyAdvance, so no
    // report of this run is lost or counted into an old run.
    m_advanceCounters.clear();
    m_view.showAdvanceScreen();
    m_link.SetAdvanceActive(true);
    m_bSaved = false;
    return true;
}

void FrameSession::TallyAdvance(const HidReport& report)
{
    // The scan axis set by OnAdvanceNotice decides how a report is counted. Only reports that
    // yield a position move the marker.
    if (const auto position = TallyAdvanceReport(m_advanceCounters, report, m_link.m_scanAxis))
        m_view.showCurrentPos(*position);
}

void FrameSession::OnAdvanceNotice(int first, int second)
{
    // A notice with second 0 only records the scan axis given in first; any other notice ends the
    // run.
    if (second == 0) {
        m_link.m_scanAxis = first;
        return;
    }
    // Already ended when the frame went away.
    if (!m_link.AdvanceActive())
        return;
    // The advance screen is hidden: reports take the normal path again.
    m_link.SetAdvanceActive(false);
    m_link.LeaveAdvanceMode();
    // first == 1 ends the run without a report, keeping the earlier results.
    if (first != 1)
        BuildAdvanceResult();
}

void FrameSession::BuildAdvanceResult()
{
    // Built from a snapshot of the counts. No report means the board size is not supported, and
    // the earlier lists and results stay.
    const auto report = BuildAdvanceReport(
        m_advanceCounters.snapshot(), m_link.BoardSize(), m_link.SerialIdCopy(), m_clock.calendarTime());
    if (!report) {
        m_prompt.showMessage("Current is not support", "Warning", MessageIcon::Information);
        return;
    }
    m_lastAdvanceReport = report;
    // Kept apart from the report so CollectLogInputs writes the latest advance log at any later
    // save.
    m_advanceLog = report->advanceLog;
    m_view.setListTexts(report->xListBoxText, report->yListBoxText);
    m_view.setResultText(report->reportText);
    m_prompt.showMessage("Advance Diagnosis complete! Please save and send diagnosis result to us.", "Complete",
        MessageIcon::Information);
}

LogInputs FrameSession::CollectLogInputs(std::time_t saveTime)
{
    LogInputs inputs;
    inputs.serialId = m_link.SerialIdCopy();
    inputs.boardSize = m_link.BoardSize();
    inputs.firmware = m_link.Firmware();
    inputs.extraId = m_link.ExtraIdCopy();
    // The list texts are read back from the view, so the log holds what the window shows.
    inputs.xListText = m_view.listText(LIST_X);
    inputs.yListText = m_view.listText(LIST_Y);
    inputs.advanceLog = m_advanceLog;
    inputs.packetLog = m_link.PacketLogCopy();
    inputs.saveTime = saveTime;
    return inputs;
}

SaveOutcome FrameSession::OnSave(const std::optional<std::string>& fixedPath)
{
    const auto collect = [this](std::time_t saveTime) { return CollectLogInputs(saveTime); };
    // SaveResults chooses the save time and calls collect with it, so the log is gathered at the
    // moment of saving.
    SaveOutcome outcome = SaveResults(m_prompt, m_clock, collect, fixedPath, ResultsFolder());
    // m_bSaved follows marksSaved(). Any other outcome leaves it as it was.
    if (outcome.marksSaved())
        m_bSaved = true;
    return outcome;
}

CloseDecision FrameSession::OnCloseRequest()
{
    // A save chosen at the question goes through OnSave, so it sets m_bSaved too.
    return AskBeforeClose(m_bSaved, m_prompt, [this] { return OnSave(); });
}

} // namespace tarnscope
