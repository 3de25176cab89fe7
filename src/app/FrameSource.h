#pragma once

#include "common/CommandLine.h"
#include "common/InputFile.h"
#include "device/HidBackend.h"
#include "sim/TraceReplay.h"

#include <QObject>
#include <QTimer>
#include <functional>
#include <memory>
#include <string>

class QSocketNotifier;

namespace tarnscope {

class HotplugMonitor;
class RecordingBackend;
class TraceWriter;
class VirtualHidBackend;
class VirtualFrameBus;
struct Scenario;

// The value of `--virtual` without a file.
inline constexpr char VIRTUAL_DEFAULT[] = "default";

// --virtual [SCENARIO], the same in both programs; an omitted value is
// VIRTUAL_DEFAULT.
OptionSpec VirtualFrameOption(std::optional<std::string>& virtualFrame);
// --trace FILE, the same in both programs.
OptionSpec TraceOption(std::optional<std::string>& tracePath);

// Where frames come from: the real hidraw devices with hot-plug notices, or
// the simulated frames of a scenario. Changes reach `onChange` on the UI
// thread; a burst of notices (a frame brings two interfaces) becomes one call.
class FrameSource : public QObject {
public:
    static std::unique_ptr<FrameSource> CreateHidraw();
    static std::unique_ptr<FrameSource> CreateVirtual(const Scenario& scenario);
    // The frames `--virtual` names: none, the real devices; VIRTUAL_DEFAULT,
    // the built-in scenario; anything else, a scenario file or a recording,
    // played at `pace`. Empty when the file cannot be used, with `error`
    // saying why.
    static std::unique_ptr<FrameSource> Create(
        const std::optional<std::string>& virtualFrame, InputError& error, ReplayPace pace = ReplayPace::Recorded);
    ~FrameSource() override;

    // The frames' backend, through the recording tap while tracing.
    HidBackend& Backend();
    // Records the conversation with the frames into `path` (hid-recorder text)
    // from now on. Call before Backend() is handed out. False, and `error`
    // says why, when the file cannot be written.
    bool StartTrace(const std::string& path, std::string& error);
    // Ends the trace (Stop() does too); false when part of it could not be written.
    bool FinishTrace();
    // The trace so far; null when none was started.
    const TraceWriter* Trace() const { return m_trace.get(); }
    // Starts watching (and the scenario's timeline); the frames present at
    // start are in place when this returns.
    void Start(std::function<void()> onChange);
    // Stops the scenario's frames; hot-plug notices stop.
    void Stop();
    // "udev", "inotify", "none" or "virtual".
    std::string SourceName() const;

private:
    FrameSource();
    void StartWatching();
    void NoteChange();

    std::unique_ptr<HidBackend> m_backend;
    std::unique_ptr<TraceWriter> m_trace;
    std::unique_ptr<RecordingBackend> m_tap; // between the program and m_backend while tracing
    bool m_traceComplete = true;
    VirtualHidBackend* m_virtual = nullptr;
    std::unique_ptr<VirtualFrameBus> m_bus;
    std::unique_ptr<HotplugMonitor> m_monitor;
    QSocketNotifier* m_notifier = nullptr;
    QTimer m_settle;
    bool m_startingUp = false; // the scenario's start-up plugs are under way (UI thread only)
    std::function<void()> m_onChange;
};

} // namespace tarnscope
