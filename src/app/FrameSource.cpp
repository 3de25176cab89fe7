/*
 * Supplies the HID backend the session talks to, either real hidraw devices or a simulated frame
 * bus built from a scenario, and reports when frames come or go. Create picks the backend from the
 * --virtual value, and StartTrace can wrap it in a recording backend, which Backend then returns.
 * Start stores the change callback and begins watching: hotplug events through a socket notifier
 * for real devices, or listener calls from the simulator for virtual ones. Every notice goes
 * through NoteChange, whose single-shot settle timer turns a burst of notices into one callback.
 */
#include "app/FrameSource.h"

#include "device/FrameLink.h"
#include "device/HidrawBackend.h"
#include "device/HotplugMonitor.h"
#include "device/RecordingBackend.h"
#include "device/TraceWriter.h"
#include "device/VirtualHidBackend.h"
#include "sim/Scenario.h"
#include "sim/TraceReplay.h"
#include "sim/VirtualFrameBus.h"

#include <QLoggingCategory>
#include <QMetaObject>
#include <QSocketNotifier>
#include <algorithm>
#include <cstdio>
#include <thread>

Q_LOGGING_CATEGORY(lcFrames, "tarnscope.frames", QtWarningMsg)

namespace tarnscope {

namespace {

Q_LOGGING_CATEGORY(lcSimulatedFrames, "tarnscope.sim", QtWarningMsg)

// Interfaces of one frame arrive a few milliseconds apart; the connection
// procedure runs once they are all there.
constexpr int SETTLE_MS = 150;

} // namespace

OptionSpec VirtualFrameOption(std::optional<std::string>& virtualFrame)
{
    return { "virtual", 0, OptionValue::Optional, "SCENARIO",
        "use the simulated frame instead of real devices: without a value or with \"default\" the built-in scenario "
        "(one frame with a few faults), else the scenario file or recording SCENARIO (JSON, or hid-recorder text "
        "as record and --trace write it)",
        [&virtualFrame](const std::string& value) {
            // Without a value the built-in scenario's name is stored, so Create tells it apart
            // from a file path.
            virtualFrame = value.empty() ? VIRTUAL_DEFAULT : value;
            return std::string();
        } };
}

OptionSpec TraceOption(std::optional<std::string>& tracePath)
{
    return TextOption("trace", "FILE",
        "also record the conversation with the frame into FILE (hid-recorder text, readable by hid-tools; "
        "--virtual FILE plays it back)",
        tracePath);
}

FrameSource::FrameSource()
{
    // Single-shot, and NoteChange does not restart a running timer. Notices at 0, 20 and 40 ms
    // therefore give one callback at about 150 ms.
    m_settle.setSingleShot(true);
    m_settle.setInterval(SETTLE_MS);
    connect(&m_settle, &QTimer::timeout, this, [this] {
        if (m_onChange)
            m_onChange();
    });
}

FrameSource::~FrameSource()
{
    // Stops first, so the simulator no longer calls back while its counters are read.
    Stop();
    if (!m_bus)
        return;
    // What the simulated frames were told, e.g. whether a run left them in a mode.
    for (const FrameSpec& frame : m_bus->scenario().frames) {
        const FrameCounters counters = m_bus->counters(frame.name);
        qCDebug(lcSimulatedFrames, "frame \"%s\": %llu commands received, the last %02X %02X", frame.name.c_str(),
            static_cast<unsigned long long>(counters.commandsReceived), counters.lastCommand, counters.lastParameter);
    }
}

std::unique_ptr<FrameSource> FrameSource::CreateHidraw()
{
    std::unique_ptr<FrameSource> source(new FrameSource);
    source->m_backend = std::make_unique<HidrawBackend>();
    return source;
}

std::unique_ptr<FrameSource> FrameSource::Create(
    const std::optional<std::string>& virtualFrame, InputError& error, ReplayPace pace)
{
    // Reset so that a call which succeeds leaves no earlier error behind.
    error = {};
    if (!virtualFrame)
        return CreateHidraw();
    if (*virtualFrame == VIRTUAL_DEFAULT)
        return CreateVirtual(DefaultScenario());
    const auto scenario = LoadVirtualFile(*virtualFrame, pace, error);
    // A file that does not load yields null. LoadVirtualFile was given `error` to report why.
    return scenario ? CreateVirtual(*scenario) : nullptr;
}

std::unique_ptr<FrameSource> FrameSource::CreateVirtual(const Scenario& scenario)
{
    std::unique_ptr<FrameSource> source(new FrameSource);
    auto backend = std::make_unique<VirtualHidBackend>();
    // The raw pointer stays valid because m_backend takes ownership of the same object just below.
    source->m_virtual = backend.get();
    source->m_bus = std::make_unique<VirtualFrameBus>(*backend, scenario);
    source->m_backend = std::move(backend);
    return source;
}

HidBackend& FrameSource::Backend()
{
    // While a trace runs, every caller gets the recording wrapper around the real backend.
    if (m_tap)
        return *m_tap;
    return *m_backend;
}

bool FrameSource::StartTrace(const std::string& path, std::string& error)
{
    m_trace = TraceWriter::Open(path, error);
    // TraceWriter::Open was given `error`, and the backend stays unwrapped.
    if (!m_trace)
        return false;
    // Only frames go into the trace: other HID devices are none of its business.
    m_tap = std::make_unique<RecordingBackend>(*m_backend, *m_trace, [](const HidInterfaceInfo& info) {
        return std::ranges::any_of(KNOWN_FRAME_IDS,
            [&](const KnownFrameId& id) { return id.vendorId == info.vendorId && id.productId == info.productId; });
    });
    return true;
}

bool FrameSource::FinishTrace()
{
    // Once false, m_traceComplete stays false: each later close can only confirm a failure.
    if (m_trace)
        m_traceComplete = m_trace->close() && m_traceComplete;
    return m_traceComplete;
}

void FrameSource::Start(std::function<void()> onChange)
{
    m_onChange = std::move(onChange);
    StartWatching();
    qCDebug(lcFrames, "frame notices from %s", SourceName().c_str());
}

void FrameSource::StartWatching()
{
    if (m_virtual) {
        // The frames plugged at start-up are connected by the procedure the
        // program runs once at start; their notices would run it a second
        // time (and show a refusal twice).
        const std::thread::id starter = std::this_thread::get_id();
        // Called on the simulator's thread: hand the notice to the UI thread.
        m_virtual->setChangeListener([this, starter] {
            // Notices raised on this thread while m_bus->start() runs are dropped. Notices from
            // other threads, even during start-up, are queued.
            if (std::this_thread::get_id() == starter && m_startingUp)
                return;
            // Queued with this object as context, so the UI thread runs NoteChange.
            QMetaObject::invokeMethod(
                this, [this] { NoteChange(); }, Qt::QueuedConnection);
        });
        m_startingUp = true;
        m_bus->start();
        m_startingUp = false;
        return;
    }
    m_monitor = std::make_unique<HotplugMonitor>();
    // Without a monitoring descriptor no notifier is made and no plug notices arrive.
    if (m_monitor->fd() < 0)
        return;
    m_notifier = new QSocketNotifier(m_monitor->fd(), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] {
        // Only when drainEvents reports a relevant event does a change get noted.
        if (m_monitor->drainEvents())
            NoteChange();
    });
}

void FrameSource::Stop()
{
    if (m_bus)
        m_bus->stop();
    if (m_virtual)
        m_virtual->setChangeListener({});
    // The notifier is deleted and nulled, so the destructor's second Stop deletes nothing.
    delete m_notifier;
    m_notifier = nullptr;
    m_settle.stop();
    // Closes any open trace, so its completeness is settled on every stop.
    FinishTrace();
}

std::string FrameSource::SourceName() const
{
    if (m_virtual)
        return "virtual";
    return m_monitor ? m_monitor->sourceName() : "none";
}

void FrameSource::NoteChange()
{
    // A running timer is not restarted, so the callback fires SETTLE_MS after the first notice of
    // a burst, not the last.
    if (!m_settle.isActive())
        m_settle.start();
}

} // namespace tarnscope
