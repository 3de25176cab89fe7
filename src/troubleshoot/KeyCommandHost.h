#pragma once

#include "common/Clock.h"
#include "device/FrameLink.h"
#include "troubleshoot/Settings.h"
#include "troubleshoot/SignalView.h"

#include <string>

namespace tarnscope {

// What the troubleshooting keys need from the program around them: the frame's
// link, the live view, the settings and the window state the keys toggle.
// Called on the UI thread only.
class KeyCommandHost {
public:
    virtual ~KeyCommandHost() = default;
    virtual FrameLink& Link() = 0;
    virtual SignalView& View() = 0;
    virtual DiagnosisSettings& Settings() = 0;
    virtual Clock& SessionClock() = 0;
    virtual void setTitle(const std::string& title) = 0;
    // A scan of one axis in scan mode 0 that runs until another starts.
    virtual void StartAxisScan(int axis) = 0;
    // The settings dialog ended with OK: the values go live and into Config.dat.
    virtual void ApplySettings(const DiagnosisSettings& settings, int clientHeight) = 0;
    // Clears the live view and positions it on the light range again.
    virtual void ResetSignalView(int clientHeight) = 0;
    // Copies the axis thresholds into the live view.
    virtual void applyScanThresholds(int axis) = 0;
    // Whether the live view is shown.
    virtual bool SignalViewOn() const = 0;
    virtual void SetSignalViewOn(bool on) = 0;
    // Zeroes the buffer of the mode key.
    virtual void ClearIModeBuffer() = 0;
};

} // namespace tarnscope
