#pragma once

#include "common/UiThread.h"
#include "device/FrameLink.h"
#include "diagnosis/Analysis.h"

#include <string>

namespace tarnscope {

// What the sequencer needs from the program around it (UI thread only).
class DiagnosisHost {
public:
    virtual ~DiagnosisHost() = default;
    // A run starts: there are new results to save.
    virtual void diagnosisStarted() = 0;
    virtual void setTitle(const std::string& title) = 0;
    virtual void setButtonEnabled(int buttonId, bool enabled) = 0;
    virtual int progress() const = 0;
    virtual void setProgress(int position) = 0;
    // Re-reads the settings file before every scan start.
    virtual void readConfigFile() = 0;
    // Copies the axis thresholds into the live view.
    virtual void applyScanThresholds(int axis) = 0;
    // The light-value analysis, its picture and its presentation.
    virtual void analyseBadLights(ScannedAxes scanned) = 0;
    // The run has ended and its title is shown.
    virtual void diagnosisFinished() { }
};

// The timed X-then-Y scan of one automatic diagnosis, driven by five timers.
class AutoDiagnosis {
public:
    AutoDiagnosis(FrameLink& link, TimerService& timers, Clock& clock, DiagnosisHost& host);

    // The "Auto Diagnosis" button, also run after every connection.
    void OnAutoDiagnosis();
    // Returns false for timer ids that are not the sequencer's.
    bool OnTimer(int timerId);
    // The frame went away: a run in progress ends at once, without an
    // analysis and without a title of its own. True when a run was in progress.
    bool Abandon();

private:
    void OnScanTimer(int axis, int timerId);
    void OnProgressTimer();
    void OnSwitchAxisTimer();
    void OnFinishTimer();

    FrameLink& m_link;
    TimerService& m_timers;
    Clock& m_clock;
    DiagnosisHost& m_host;
    // The X scan-start timer was stopped by the frame's answer before the switch.
    bool m_xConfirmed = false;
};

} // namespace tarnscope
