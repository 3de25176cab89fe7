#pragma once

#include "advance/AdvanceCounters.h"
#include "advance/AdvanceReport.h"
#include "app/DiagnosisRecord.h"
#include "app/QtSeams.h"
#include "app/SessionView.h"
#include "common/Clock.h"
#include "common/UserPrompt.h"
#include "device/CHIDDevice.h"
#include "device/FrameLink.h"
#include "diagnosis/AutoDiagnosis.h"
#include "results/ResultsFolderClaim.h"
#include "results/SaveResults.h"
#include "troubleshoot/KeyCommandHost.h"
#include "troubleshoot/LightFeed.h"
#include "troubleshoot/Settings.h"
#include "troubleshoot/SignalView.h"

#include <memory>
#include <optional>
#include <string>

class QObject;

namespace tarnscope {

// One program's worth of diagnosis state and operations without any widget:
// the device, the link threads, the sequencer, the analysis and picture, the
// advance counting and report, the settings and the save. The window and the
// command-line tool each own one and differ only in their SessionView.
class FrameSession final : public LinkHost, public DiagnosisHost, public KeyCommandHost {
public:
    struct Options {
        std::optional<std::string> documentsFolder {}; // replaces the user's documents folder
        std::string configPath {}; // Config.dat
        // The command-line tool leaves the picture it reported in place.
        bool keepResultsOnExit = false;
        // A connection starts the automatic diagnosis (not for `watch`).
        bool diagnoseOnConnect = true;
        // Every automatic diagnosis also leaves its light plot in the results folder.
        bool lightPlot = false;
        // Replaces the program's data folder, where results go when the
        // documents folder cannot take them.
        std::optional<std::string> fallbackFolder {};
        // The window offers results an interrupted program kept for saving
        // before it empties the folder; the command-line tool leaves them be.
        bool offerKeptResults = false;
    };
    // The UI thread's event queue and window timers; ticks go to OnTimer.
    struct EventSeams {
        UiThread& ui;
        TimerService& timers;
    };
    // With Qt's event queue and timers, in the thread of `uiContext`.
    FrameSession(
        HidBackend& backend, Clock& clock, UserPrompt& prompt, SessionView& view, QObject* uiContext, Options options);
    FrameSession(
        HidBackend& backend, Clock& clock, UserPrompt& prompt, SessionView& view, EventSeams seams, Options options);
    ~FrameSession() override;

    // Start-up: claim and empty the results folder and connect an attached frame.
    void Start();
    // Shut-down: leave advance and diagnosis mode, stop the threads, empty queue
    // and folder.
    void Shutdown();
    // The program ends without the user (a signal at logout): Shutdown then
    // keeps unsaved results in the folder, with their log, for the next start
    // instead of emptying it.
    void KeepUnsavedResults() { m_bKeepUnsaved = true; }

    void OnDeviceChange() { m_link.OnDeviceChange(); }
    void OnAutoDiagnosis() { m_sequencer.OnAutoDiagnosis(); }
    void OnTimer(int timerId) { m_sequencer.OnTimer(timerId); }
    // Keys X and Y: a scan of one axis in scan mode 0 that runs until another starts.
    void StartAxisScan(int axis) override;
    // Ends such a scan: reading paused, scan starts stopped, the frame out of
    // diagnosis mode. False when the frame did not take the command.
    bool EndAxisScan();
    // True when the frame entered advance mode and the advance screen is up.
    bool OnAdvanceDiagnosis();
    void OnAdvanceNotice(int first, int second);
    SaveOutcome OnSave(const std::optional<std::string>& fixedPath = {});
    CloseDecision OnCloseRequest();

    FrameLink& Link() override { return m_link; }
    CHIDDevice& Device() { return m_device; }
    TimerService& Timers() { return m_timers; }
    SignalView& View() override { return m_signalView; }
    LightFeed& Lights() { return m_lightFeed; }
    DiagnosisSettings& Settings() override { return m_settings; }
    const std::optional<DiagnosisRecord>& LastDiagnosis() const { return m_lastDiagnosis; }
    bool Saved() const { return m_bSaved; }
    // The folder this program's results go to; the user is told once when it
    // is not the usual one.
    std::string ResultsFolder();

    // LinkHost and DiagnosisHost.
    void setTitle(const std::string& title) override;
    void setButtonEnabled(int buttonId, bool enabled) override { m_view.setButtonEnabled(buttonId, enabled); }
    void quitProgram() override;
    void runAutoDiagnosis() override;
    void connectionLost() override;
    void diagnosisStarted() override;
    int progress() const override { return m_view.progress(); }
    void setProgress(int position) override { m_view.setProgress(position); }
    void readConfigFile() override;
    void applyScanThresholds(int axis) override;
    void analyseBadLights(ScannedAxes scanned) override;
    void diagnosisFinished() override;

    // Called after every automatic diagnosis has finished (for batch runs).
    void SetFinishedHandler(std::function<void()> handler) { m_finished = std::move(handler); }
    // Called when the frame went away in the middle of an automatic diagnosis
    // or an advance run.
    void SetAbandonedHandler(std::function<void()> handler) { m_abandoned = std::move(handler); }
    // A diagnosis or advance report exists that has not been saved since.
    bool HasUnsavedResults() const;
    const std::optional<AdvanceReport>& LastAdvanceReport() const { return m_lastAdvanceReport; }

    Clock& SessionClock() override { return m_clock; }
    // The settings dialog ended with OK: the values go live and into
    // Config.dat. The view's thresholds wait for the next scan start.
    void ApplySettings(const DiagnosisSettings& settings, int clientHeight) override;
    // Clears the live view and positions it on the light range again.
    void ResetSignalView(int clientHeight) override;

    // KeyCommandHost.
    bool SignalViewOn() const override { return m_bSignalViewOn; }
    void SetSignalViewOn(bool on) override { m_bSignalViewOn = on; }
    void ClearIModeBuffer() override { m_iModeBuffer.fill(0); }

    // Window state of the troubleshooting keys: whether the live view is
    // shown, and the buffer the mode key zeroes.
    bool m_bSignalViewOn = false;
    std::array<std::uint8_t, 2048> m_iModeBuffer {};

private:
    // Qt's seams when `seams` is empty, else the given ones.
    FrameSession(HidBackend& backend, Clock& clock, UserPrompt& prompt, SessionView& view,
        std::optional<EventSeams> seams, std::unique_ptr<QtUiThread> qtUi, std::unique_ptr<QtTimerService> qtTimers,
        Options options);
    void TallyAdvance(const HidReport& report);
    void SaveLightPlot(DiagnosisRecord& record, const std::string& folder);
    void RemoveEarlierPictures(const DiagnosisRecord& record, const std::string& folder);
    void BuildAdvanceResult();
    LogInputs CollectLogInputs(std::time_t saveTime);
    // Anything measured and not saved: a picture, an advance report or a
    // packet log of a scan that did not finish.
    bool HasResultsToKeep();
    void KeepResults(const std::string& folder);
    bool OfferKeptResults(const std::string& folder);

    Clock& m_clock;
    UserPrompt& m_prompt;
    SessionView& m_view;
    Options m_options;
    ResultsFolderClaim m_folder;
    bool m_bKeepUnsaved = false;
    CHIDDevice m_device;
    LightFeed m_lightFeed; // fed by the link's worker, so it outlives the link
    std::unique_ptr<QtUiThread> m_qtUi; // only when the session makes its own seams
    std::unique_ptr<QtTimerService> m_qtTimers;
    UiThread& m_ui;
    TimerService& m_timers;
    FrameLink m_link;
    AutoDiagnosis m_sequencer;
    SignalView m_signalView;
    DiagnosisSettings m_settings;
    AdvanceCounters m_advanceCounters;
    std::string m_advanceLog;
    bool m_bSaved = false;
    std::optional<DiagnosisRecord> m_lastDiagnosis;
    std::optional<AdvanceReport> m_lastAdvanceReport;
    std::function<void()> m_finished;
    std::function<void()> m_abandoned;
};

} // namespace tarnscope
