/*
 * Simulates one device on a VirtualHidBackend. Host writes arrive through a CommandPeer, which
 * copies each into the Shared command queue and wakes the frame's thread. On that thread a
 * FrameRunner hands them to a FrameBehaviour and schedules the timed answers it returns.
 * VirtualFrame's plug and unplug calls reach the runner only as increments of Shared's plug and
 * unplug counts, which the runner compares with its own copies on each wake. Each pass of the
 * runner sends a prelude after a return, handles the commands it took, pushes the answers now due
 * and only then steps the stream, so a stream report never overtakes a pending answer.
 */
#include "sim/VirtualFrame.h"

#include "device/ReportDescriptor.h"
#include "sim/FrameBehaviour.h"
#include "sim/TraceReplay.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <optional>

namespace tarnscope {

namespace {

using Clock = VirtualFrame::Clock;

// Input report length of the one interface a mouse spec presents.
constexpr std::uint16_t MOUSE_INPUT_REPORT_LENGTH = 5;
// Answers wait this long for room in a full queue before they push out the
// oldest report; a loss-free stream waits this long per try.
constexpr std::uint32_t ANSWER_ROOM_WAIT_MS = 50;
constexpr std::uint32_t STREAM_ROOM_WAIT_MS = 20;
// Pause before the next try of an unpaced stream after a push found no room, so the thread does
// not retry at once.
constexpr auto RETRY_PAUSE = std::chrono::milliseconds(5);
// A paced stream that fell further behind than this (a stalled machine, a
// debugger) starts over from now instead of bursting.
constexpr auto CATCH_UP_LIMIT = std::chrono::milliseconds(500);
// Most stream reports one pass pushes, so a stream with many reports due still returns to take
// commands. The rest go out on the next pass, which wakeTime makes immediate because the next
// stream time is already past.
constexpr int MAX_BURST = 64;
// Upper bound on a wait with nothing scheduled; commands, plugs, unplugs and stop end the wait
// earlier through the condition variable.
constexpr auto IDLE_WAIT = std::chrono::hours(1);

// A host write as the runner sees it: the report is copied into a fixed HidReport, zero-filled
// past a short write and cut off after a long one.
struct Command {
    int interfaceId = 0;
    HidReport report {};
};

// The phase an answer marks, if any.
std::optional<PhaseMark> PhaseMarkOf(const SimReport& answer)
{
    // Fewer than three bytes or another report id marks nothing. Identify and advance-enter
    // answers mark their phase whatever byte 2 holds, while an X or Y scan code marks only with
    // byte 2 zero. So {HID_REPORT_ID, an X scan code, 0} gives XScanConfirmed, and the same with
    // byte 2 set gives none.
    if (answer.length < 3 || answer.bytes[0] != HID_REPORT_ID)
        return std::nullopt;
    const std::uint8_t code = answer.bytes[1];
    if (code == HID_CMD_IDENTIFY)
        return PhaseMark::Identified;
    if (code == HID_CMD_ADVANCE_ENTER)
        return PhaseMark::AdvanceEntered;
    if (answer.bytes[2] != 0)
        return std::nullopt;
    if (IsXScanCode(code))
        return PhaseMark::XScanConfirmed;
    if (IsYScanCode(code))
        return PhaseMark::YScanConfirmed;
    return std::nullopt;
}

} // namespace

// State shared by the VirtualFrame, its CommandPeer and the runner thread; every non-atomic field
// is used under mutex. plugs and unplugs only grow, so the runner learns of a change by comparing
// them with the counts it last saw, even when several came between two wakes.
struct VirtualFrame::Shared {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Command> commands;
    std::uint64_t unplugs = 0; // the frame's state is forgotten at each unplug
    std::uint64_t plugs = 0; // each time the frame comes back after being gone
    // Read by the runner only when it notices a new plug count.
    int plugTarget = 0; // where reports go that answer no command
    bool stopping = false;
    Clock::time_point origin = Clock::now();
    std::function<void(PhaseMark)> markListener;
    std::atomic<std::uint64_t> commandsReceived { 0 };
    std::atomic<std::uint16_t> lastCommand { 0 }; // code << 8 | parameter
    std::atomic<std::uint64_t> reportsPushed { 0 };
};

namespace {

// What the backend calls on every host write: the command is queued for the
// frame's thread. Owned by the backend too, so it may outlive the frame.
class CommandPeer final : public VirtualPeer {
public:
    // Holds its own reference to Shared, so a write the backend delivers after the VirtualFrame is
    // destroyed still lands in live state.
    explicit CommandPeer(std::shared_ptr<VirtualFrame::Shared> shared)
        : m_shared(std::move(shared))
    { }

    WriteReply onHostWrite(int interfaceId, std::span<const std::uint8_t> report) override
    {
        Command command { interfaceId, {} };
        std::copy_n(report.begin(), std::min(report.size(), command.report.size()), command.report.begin());
        // Bytes 1 and 2 of the report, zero after a write shorter than three bytes. The counters
        // move before the stopping check, so a write a stopping frame drops is still counted.
        m_shared->lastCommand = static_cast<std::uint16_t>(command.report[1] << 8 | command.report[2]);
        ++m_shared->commandsReceived;
        {
            std::lock_guard lock(m_shared->mutex);
            if (m_shared->stopping)
                return {};
            m_shared->commands.push_back(command);
        }
        m_shared->wake.notify_all();
        return {};
    }

private:
    std::shared_ptr<VirtualFrame::Shared> m_shared;
};

// The frame's thread: takes commands, pushes answers when due and paces the stream.
class FrameRunner {
public:
    // Loss-free mode holds only for a recording replayed AsFastAsRead. It drops answer delays and
    // makes every answer and stream push wait until there is room.
    FrameRunner(VirtualHidBackend& backend, const FrameSpec& setup, std::uint32_t seed, VirtualFrame::Shared& shared)
        : m_backend(backend)
        , m_shared(shared)
        , m_behaviour(MakeFrameBehaviour(setup, seed))
        , m_lossFree(setup.recording && setup.recording->pace == ReplayPace::AsFastAsRead)
    { }

    // Runs until waitForWork reports stopping. Each pass handles commands before pushing due
    // answers, so a zero-delay answer leaves in the same pass as its command.
    void run()
    {
        // Commands are swapped out under the lock and handled without it, so host writes are not
        // held up while the behaviour replies.
        std::deque<Command> commands;
        while (waitForWork(commands)) {
            const Clock::time_point now = Clock::now();
            if (m_pluggedBack) {
                m_pluggedBack = false;
                // The prelude is scheduled before this pass's commands, so with equal due times it
                // stays ahead of their answers.
                schedule(m_behaviour->onPlug(), now);
            }
            for (const Command& command : commands)
                handle(command, now);
            commands.clear();
            pushDueAnswers(now);
            stepStream(now);
        }
    }

private:
    struct DueAnswer {
        Clock::time_point due;
        SimReport report;
    };

    // No stream while the frame has no target, that is, after an unplug until the next plug or
    // command.
    bool streaming() const { return m_target != 0 && m_behaviour->streaming(); }

    // How long the runner may sleep. It sleeps until the earliest answer is due, or an hour when
    // nothing streams. An unpaced stream (rate 0) does not wait at all, or waits RETRY_PAUSE after
    // a push that found no room; a paced stream waits until its next report.
    Clock::time_point wakeTime(Clock::time_point now) const
    {
        if (!m_answers.empty())
            return m_answers.front().due;
        if (!streaming())
            return now + IDLE_WAIT;
        if (m_behaviour->streamRate() == 0)
            return m_pushFailed ? now + RETRY_PAUSE : now;
        return m_nextStream;
    }

    // False once the frame stops; otherwise hands over the queued commands.
    bool waitForWork(std::deque<Command>& commands)
    {
        std::unique_lock lock(m_shared.mutex);
        // The predicate ends the wait early on stop, a queued command or a changed plug or unplug
        // count. A timeout also returns true, with whatever is queued, possibly nothing.
        m_shared.wake.wait_until(lock, wakeTime(Clock::now()), [this] {
            return m_shared.stopping || !m_shared.commands.empty() || m_shared.unplugs != m_unplugs
                || m_shared.plugs != m_plugs;
        });
        if (m_shared.stopping)
            return false;
        // Unplugs are taken before plugs, so after an unplug and replug between two wakes the
        // frame ends plugged with fresh state.
        if (m_shared.unplugs != m_unplugs) {
            m_unplugs = m_shared.unplugs;
            forget();
        }
        if (m_shared.plugs != m_plugs) {
            m_plugs = m_shared.plugs;
            m_target = m_shared.plugTarget;
            m_pluggedBack = true;
        }
        // The caller's deque is empty here, so the shared queue is left empty.
        commands.swap(m_shared.commands);
        return true;
    }

    // Drops everything tied to the session: pending answers, the held stream report and the
    // target, so streaming() stays false until a plug or command sets a new target. m_streamStarts
    // is zeroed for the next comparison with the behaviour's count.
    void forget()
    {
        m_behaviour->onUnplug();
        m_answers.clear();
        m_held.reset();
        m_streamStarts = 0;
        m_target = 0;
    }

    void schedule(const std::vector<TimedReport>& reports, Clock::time_point now)
    {
        for (const TimedReport& timed : reports) {
            // Loss-free replay ignores recorded delays: every answer is due at once, still in its
            // order.
            const Clock::time_point due = m_lossFree ? now : now + std::chrono::milliseconds(timed.delayMs);
            // After every answer due no later: answers keep their order.
            const auto at = std::ranges::upper_bound(m_answers, due, {}, &DueAnswer::due);
            // Example: with dues of 10, 20 and 20 ms queued, a new one at 20 goes in after both
            // 20s, and one at 15 goes between the 10 and the first 20.
            m_answers.insert(at, { due, timed.report });
        }
    }

    void handle(const Command& command, Clock::time_point now)
    {
        // Milliseconds since origin, the moment set by setOrigin or else when Shared was made;
        // this is the time base the behaviour is given.
        const auto atMs = std::chrono::duration_cast<std::chrono::milliseconds>(now - m_shared.origin).count();
        const CommandReply reply = m_behaviour->reply(command.report, atMs);
        // Pulling every pending answer forward to now puts it before the new ones, whose due is
        // now or later and which upper_bound inserts after equal dues. A pending answer due in 300
        // ms and a new one with delay 0 both become due now, the pending one first.
        if (reply.sendPendingFirst)
            for (DueAnswer& pending : m_answers)
                pending.due = std::min(pending.due, now);
        const std::vector<TimedReport>& answers = reply.answers;
        schedule(answers, now);
        // Pushes read m_target when they happen, so answers still queued from earlier commands
        // also go to this command's interface.
        m_target = command.interfaceId;
        // The behaviour counts the streams it starts, and a new count restarts pacing from the
        // last answer's delay. With answers at 0 and 30 ms the first paced report is due at 30 ms,
        // and a report held from the old stream is dropped.
        if (m_behaviour->streamStarts() != m_streamStarts) {
            m_streamStarts = m_behaviour->streamStarts();
            m_nextStream = now + std::chrono::milliseconds(answers.empty() ? 0 : answers.back().delayMs);
            m_held.reset();
        }
        // A report held for a stream that has ended is never sent.
        if (!m_behaviour->streaming())
            m_held.reset();
    }

    void pushDueAnswers(Clock::time_point now)
    {
        // An answer is popped even when its push fails; only a pushed answer is counted and can
        // mark a phase.
        while (!m_answers.empty() && m_answers.front().due <= now) {
            const SimReport& answer = m_answers.front().report;
            if (pushAnswer(answer)) {
                ++m_shared.reportsPushed;
                // The listener runs on this thread, with no lock held.
                if (const auto mark = PhaseMarkOf(answer); mark && m_shared.markListener)
                    m_shared.markListener(*mark);
            }
            m_answers.pop_front();
        }
    }

    bool pushAnswer(const SimReport& answer)
    {
        // Paced: wait up to ANSWER_ROOM_WAIT_MS for room, then push without waiting.
        if (!m_lossFree)
            return m_backend.pushInputWait(m_target, answer.span(), ANSWER_ROOM_WAIT_MS)
                || m_backend.pushInput(m_target, answer.span());
        // As fast as the host reads, and nothing lost: wait for room as long
        // as the frame is plugged and running.
        while (!m_backend.pushInputWait(m_target, answer.span(), STREAM_ROOM_WAIT_MS)) {
            // Between tries, a stop or an unplug the runner has not yet taken abandons the answer,
            // so the loop cannot outlast the frame's session.
            std::lock_guard lock(m_shared.mutex);
            if (m_shared.stopping || m_shared.unplugs != m_unplugs)
                return false;
        }
        return true;
    }

    void stepStream(Clock::time_point now)
    {
        // Nothing streams while answers are pending, so an answer such as a scan start goes out
        // before the data after it.
        if (!m_answers.empty() || !streaming())
            return;
        const int rate = m_behaviour->streamRate();
        // Rate 0 means unpaced: at most one report per pass, as fast as room allows.
        if (rate == 0) {
            pushWithoutLoss();
            return;
        }
        // Period of one report, so a rate of 200 gives 5 ms.
        const auto period = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / rate));
        // When more than 500 ms behind, the stream restarts from now rather than sending the
        // backlog.
        if (now - m_nextStream > CATCH_UP_LIMIT)
            m_nextStream = now;
        // Sends every report due, up to MAX_BURST: at rate 1000 and 40 ms late, the slots from -40
        // to 0 ms give 41 reports. streaming() is checked again because taking a report may end
        // the stream. An empty report or a failed push still uses its slot.
        for (int burst = 0; burst < MAX_BURST && m_nextStream <= now && streaming(); ++burst) {
            const std::optional<SimReport> report = m_behaviour->nextStreamReport();
            if (report && m_backend.pushInput(m_target, report->span()))
                ++m_shared.reportsPushed;
            m_nextStream += period;
        }
    }

    void pushWithoutLoss()
    {
        // The held report is kept across failed pushes so nothing is skipped; a new one is taken
        // only after it went out.
        if (!m_held)
            m_held = m_behaviour->nextStreamReport();
        if (!m_held)
            return; // the stream fell silent
        // A failure makes wakeTime pause RETRY_PAUSE before the next try.
        m_pushFailed = !m_backend.pushInputWait(m_target, m_held->span(), STREAM_ROOM_WAIT_MS);
        if (!m_pushFailed) {
            m_held.reset();
            ++m_shared.reportsPushed;
        }
    }

    VirtualHidBackend& m_backend;
    VirtualFrame::Shared& m_shared;

    std::unique_ptr<FrameBehaviour> m_behaviour;
    const bool m_lossFree;
    std::uint64_t m_unplugs = 0;
    std::uint64_t m_plugs = 0;
    // Set when a new plug count is taken; run() then schedules the prelude.
    bool m_pluggedBack = false;
    int m_target = 0; // the interface the frame answers on; 0 until a command came
    std::deque<DueAnswer> m_answers; // in the order they are due
    // The behaviour's stream count last seen, used to notice a new stream.
    std::uint32_t m_streamStarts = 0;
    // When the next paced stream report is due.
    Clock::time_point m_nextStream {};
    std::optional<SimReport> m_held; // loss-free stream: the report waiting for room
    bool m_pushFailed = false;
};

// The interfaces a device presents, in plug order.
std::vector<VirtualInterfaceSpec> InterfaceSpecs(const FrameSpec& spec, const std::shared_ptr<VirtualPeer>& peer)
{
    // The input-only interface has no output report and no peer, so host writes to it never reach
    // the frame. A mouse presents only this interface, with 5-byte reports.
    VirtualInterfaceSpec inputOnly;
    inputOnly.vendorId = spec.vendorId;
    inputOnly.productId = spec.productId;
    inputOnly.outputReportLength = 0;
    inputOnly.physicalPath = "virtual/" + spec.name + "/input0";
    switch (spec.kind) {
    case DeviceKind::Mouse:
        inputOnly.name = "Virtual mouse " + spec.name;
        inputOnly.inputReportLength = MOUSE_INPUT_REPORT_LENGTH;
        return { inputOnly };
    case DeviceKind::Recorded: {
        // A recording presents its recorded interface as it was recorded.
        const HidInterfaceInfo& info = spec.recording->info;
        VirtualInterfaceSpec recorded;
        recorded.vendorId = info.vendorId;
        recorded.productId = info.productId;
        recorded.inputReportLength = info.inputReportLength;
        recorded.outputReportLength = info.outputReportLength;
        recorded.featureReportLength = info.featureReportLength;
        recorded.busType = info.busType;
        recorded.name = info.name;
        recorded.physicalPath = info.physicalPath;
        recorded.reportDescriptor = info.reportDescriptor;
        // Only an interface the host can write to gets the peer; without one the recording
        // receives no commands.
        if (recorded.outputReportLength != 0)
            recorded.peer = peer;
        return { recorded };
    }
    case DeviceKind::Frame:
        break;
    }
    // A touch frame presents the input-only interface plus a vendor copy that takes output reports
    // of HID_REPORT_SIZE and carries the peer.
    inputOnly.name = "Virtual touch frame " + spec.name;
    inputOnly.reportDescriptor = BuildVendorReportDescriptor({ HID_REPORT_SIZE, 0, 0 }, HID_REPORT_ID);
    VirtualInterfaceSpec vendor = inputOnly;
    vendor.outputReportLength = HID_REPORT_SIZE;
    vendor.reportDescriptor = BuildVendorReportDescriptor({ HID_REPORT_SIZE, HID_REPORT_SIZE, 0 }, HID_REPORT_ID);
    vendor.peer = peer;
    // NoOutput presents two input-only interfaces, so the frame never receives a command.
    // VendorFirst and Two differ only in which path, input0 or input1, the vendor interface takes.
    switch (spec.interfaces) {
    case InterfaceLayout::One:
        vendor.physicalPath = "virtual/" + spec.name + "/input0";
        return { vendor };
    case InterfaceLayout::NoOutput: {
        VirtualInterfaceSpec second = inputOnly;
        second.physicalPath = "virtual/" + spec.name + "/input1";
        return { inputOnly, second };
    }
    case InterfaceLayout::VendorFirst:
        vendor.physicalPath = "virtual/" + spec.name + "/input0";
        inputOnly.physicalPath = "virtual/" + spec.name + "/input1";
        return { vendor, inputOnly };
    case InterfaceLayout::Two:
        break;
    }
    // Two lists the input-only interface first.
    vendor.physicalPath = "virtual/" + spec.name + "/input1";
    return { inputOnly, vendor };
}

} // namespace

// m_specs is built from m_shared and m_spec, and it sizes m_interfaceIds, which relies on the
// members' declared order. Every id starts at 0, meaning not present.
VirtualFrame::VirtualFrame(VirtualHidBackend& backend, FrameSpec setup, std::uint32_t seed)
    : m_backend(backend)
    , m_spec(std::move(setup))
    , m_seed(seed)
    , m_shared(std::make_shared<Shared>())
    , m_specs(InterfaceSpecs(m_spec, std::make_shared<CommandPeer>(m_shared)))
    , m_interfaceIds(m_specs.size(), 0)
{ }

// The thread captures this, so it must be joined before the members are destroyed.
VirtualFrame::~VirtualFrame()
{
    stop();
}

void VirtualFrame::setMarkListener(std::function<void(PhaseMark)> listener)
{
    std::lock_guard lock(m_shared->mutex);
    m_shared->markListener = std::move(listener);
}

void VirtualFrame::setOrigin(Clock::time_point origin)
{
    std::lock_guard lock(m_shared->mutex);
    m_shared->origin = origin;
}

void VirtualFrame::startThread()
{
    // A mouse never answers, so it gets no thread.
    const bool answers = m_spec.kind == DeviceKind::Frame || m_spec.kind == DeviceKind::Recorded;
    if (!answers || m_thread.joinable())
        return;
    {
        std::lock_guard lock(m_shared->mutex);
        // Cleared so a frame stopped earlier can run again.
        m_shared->stopping = false;
    }
    // Each start builds a new runner and behaviour from the same spec and seed. Its plug and
    // unplug counts start at 0, so on its first wake it takes any earlier unplugs and plugs as
    // news, forgetting and then scheduling the prelude for the plug target.
    m_thread = std::thread([this] { FrameRunner(m_backend, m_spec, m_seed, *m_shared).run(); });
}

void VirtualFrame::plugLocked(int index, bool& firstBack)
{
    auto& id = m_interfaceIds[static_cast<std::size_t>(index)];
    if (id != 0)
        return;
    // firstBack becomes true when no interface was present before this one, so the frame is
    // returning from being gone.
    firstBack = firstBack || std::ranges::all_of(m_interfaceIds, [](int other) { return other == 0; });
    id = m_backend.plug(m_specs[static_cast<std::size_t>(index)]);
}

void VirtualFrame::notePlugged(bool firstBack)
{
    // Started even on a partial plug, so a stopped frame resumes answering.
    startThread();
    if (!firstBack)
        return;
    {
        std::lock_guard lock(m_shared->mutex);
        // Answers to no command go to the interface that answers, or the only one.
        const auto vendor = std::ranges::find_if(m_specs, [](const auto& spec) { return spec.peer != nullptr; });
        // Falls back to index 0 when no interface has a peer, as for a mouse, a NoOutput frame or
        // a recording without output reports.
        m_shared->plugTarget = m_interfaceIds[vendor == m_specs.end() ? 0 : vendor - m_specs.begin()];
        // The runner learns of the return only from this count.
        ++m_shared->plugs;
    }
    m_shared->wake.notify_all();
}

void VirtualFrame::plug()
{
    std::lock_guard lock(m_plugMutex);
    bool firstBack = false;
    for (int i = 0; i < interfaceCount(); ++i)
        plugLocked(i, firstBack);
    notePlugged(firstBack);
}

void VirtualFrame::plugInterface(int index)
{
    std::lock_guard lock(m_plugMutex);
    if (index < 0 || index >= interfaceCount())
        return;
    bool firstBack = false;
    plugLocked(index, firstBack);
    notePlugged(firstBack);
}

void VirtualFrame::unplugLocked(int index)
{
    auto& id = m_interfaceIds[static_cast<std::size_t>(index)];
    if (id == 0)
        return;
    // This is the last interface when every other one is absent: ids {7, 0} give one zero, equal
    // to 2 - 1.
    const bool last = std::ranges::count(m_interfaceIds, 0) == interfaceCount() - 1;
    if (last) {
        {
            std::lock_guard sharedLock(m_shared->mutex);
            // Only the last interface leaving makes the frame forget its state; queued commands
            // are dropped so none reaches the fresh state.
            ++m_shared->unplugs;
            m_shared->commands.clear();
        }
        m_shared->wake.notify_all();
    }
    m_backend.unplug(id);
    id = 0;
}

void VirtualFrame::unplug()
{
    std::lock_guard lock(m_plugMutex);
    for (int i = 0; i < interfaceCount(); ++i)
        unplugLocked(i);
}

void VirtualFrame::unplugInterface(int index)
{
    std::lock_guard lock(m_plugMutex);
    if (index >= 0 && index < interfaceCount())
        unplugLocked(index);
}

void VirtualFrame::stop()
{
    // Held while joining, so no plug can start a new thread until this one has ended.
    std::lock_guard lock(m_plugMutex);
    {
        std::lock_guard sharedLock(m_shared->mutex);
        m_shared->stopping = true;
    }
    m_shared->wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

bool VirtualFrame::isPlugged() const
{
    std::lock_guard lock(m_plugMutex);
    return std::ranges::any_of(m_interfaceIds, [](int id) { return id != 0; });
}

FrameCounters VirtualFrame::counters() const
{
    // Loaded once, so the code and parameter come from the same write.
    const std::uint16_t last = m_shared->lastCommand;
    return { m_shared->commandsReceived.load(), m_shared->reportsPushed.load(), static_cast<std::uint8_t>(last >> 8),
        static_cast<std::uint8_t>(last & 0xFF) };
}

} // namespace tarnscope
