/*
 * Runs a scenario's timeline over its frames. The constructor builds one VirtualFrame per scenario
 * frame, with a seed derived from the scenario's, and routes each frame's phase marks into
 * noteMark. start() fixes the common origin, applies the events due at time 0 itself and leaves
 * the rest to a timeline thread. That thread repeatedly picks the earliest due event and sleeps
 * until then or until a new mark arrives. Marks, applied flags and the stopping flag are shared
 * under m_mutex between that thread, the frames' threads and the caller.
 */
#include "sim/VirtualFrameBus.h"

#include <algorithm>
#include <random>

namespace tarnscope {

std::uint32_t FrameSeed(std::uint32_t seed, std::size_t index)
{
    // Mixing the seed and the index gives each frame its own seed, the same for the same pair on
    // every run; the index is cut to 32 bits.
    std::seed_seq sequence { seed, static_cast<std::uint32_t>(index) };
    std::uint32_t derived = 0;
    sequence.generate(&derived, &derived + 1);
    return derived;
}

VirtualFrameBus::VirtualFrameBus(VirtualHidBackend& backend, Scenario scenario)
    : m_scenario(std::move(scenario))
    , m_applied(m_scenario.timeline.size(), false)
{
    for (std::size_t i = 0; i < m_scenario.frames.size(); ++i) {
        const std::string& name = m_scenario.frames[i].name;
        m_frames.push_back(
            std::make_unique<VirtualFrame>(backend, m_scenario.frames[i], FrameSeed(m_scenario.seed, i)));
        // The name is captured by value; the listener runs on the frame's thread.
        m_frames.back()->setMarkListener([this, name](PhaseMark mark) { noteMark(name, mark); });
    }
}

VirtualFrameBus::~VirtualFrameBus()
{
    stop();
}

void VirtualFrameBus::start()
{
    {
        std::lock_guard lock(m_mutex);
        if (m_started)
            return;
        m_started = true;
        // Set before any frame is plugged, so command times and timeline times share one start.
        m_origin = Clock::now();
    }
    for (const auto& frame : m_frames)
        frame->setOrigin(m_origin);
    const auto& events = m_scenario.timeline;
    for (std::size_t i = 0; i < events.size(); ++i) {
        // Applied on the caller's thread before the timeline thread exists. An event relative to a
        // mark waits for its mark even at 0 ms.
        if (events[i].atMs == 0 && !events[i].after) {
            m_applied[i] = true;
            apply(events[i]);
        }
    }
    m_timeline = std::thread([this] { runTimeline(); });
}

std::optional<VirtualFrameBus::Clock::time_point> VirtualFrameBus::dueLocked(const TimelineEvent& event) const
{
    Clock::time_point from = m_origin;
    if (event.after) {
        // Marks are looked up for event.of, or for the event's own frame when of is empty. So atMs
        // 300 after frame B's YScanConfirmed is due 300 ms after B first reached it.
        const auto mark = m_marks.find({ event.of.empty() ? event.frame : event.of, *event.after });
        if (mark == m_marks.end())
            return std::nullopt;
        from = mark->second;
    }
    return from + std::chrono::milliseconds(event.atMs);
}

void VirtualFrameBus::runTimeline()
{
    const auto& events = m_scenario.timeline;
    std::unique_lock lock(m_mutex);
    for (;;) {
        // The earliest event due; in timeline order among equals.
        std::optional<Clock::time_point> next;
        std::size_t which = 0;
        // An event waiting for a mark that never comes keeps the timeline pending, so timelineDone
        // stays false.
        bool pending = false;
        for (std::size_t i = 0; i < events.size(); ++i) {
            if (m_applied[i])
                continue;
            pending = true;
            const auto due = dueLocked(events[i]);
            // Strict less-than keeps the earliest index among equal due times.
            if (due && (!next || *due < *next)) {
                next = due;
                which = i;
            }
        }
        if (!pending) {
            m_timelineDone = true;
            return;
        }
        if (m_stopping)
            return;
        if (next && *next <= Clock::now()) {
            m_applied[which] = true;
            // Unlocked around apply so frame threads reporting marks meanwhile are not held up.
            lock.unlock();
            apply(events[which]);
            lock.lock();
            continue;
        }
        // A new mark may make a waiting event due, so it also ends the wait; with no dated event
        // the wait has no deadline.
        const std::uint64_t marks = m_markCount;
        const auto woken = [&] { return m_stopping || m_markCount != marks; };
        if (next)
            m_wake.wait_until(lock, *next, woken);
        else
            m_wake.wait(lock, woken);
    }
}

void VirtualFrameBus::noteMark(const std::string& frame, PhaseMark mark)
{
    {
        std::lock_guard lock(m_mutex);
        // Only the first time a frame reaches a phase counts; a repeat neither moves the time nor
        // wakes the timeline.
        if (!m_marks.emplace(std::pair(frame, mark), Clock::now()).second)
            return;
        ++m_markCount;
    }
    m_wake.notify_all();
}

void VirtualFrameBus::stop(bool unplugFrames)
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    // The timeline is joined before the frames stop, so no event plugs a frame after it was
    // stopped.
    if (m_timeline.joinable())
        m_timeline.join();
    for (const auto& frame : m_frames) {
        frame->stop();
        if (unplugFrames)
            frame->unplug();
    }
}

void VirtualFrameBus::apply(const TimelineEvent& event)
{
    VirtualFrame* frame = find(event.frame);
    // An event naming an unknown frame is skipped.
    if (!frame)
        return;
    const bool plug = event.action == TimelineEvent::Action::Plug;
    // A negative interface index means the whole frame.
    if (event.interfaceIndex < 0)
        plug ? frame->plug() : frame->unplug();
    else
        plug ? frame->plugInterface(event.interfaceIndex) : frame->unplugInterface(event.interfaceIndex);
}

VirtualFrame* VirtualFrameBus::find(const std::string& name) const
{
    // The first frame whose spec has this name.
    const auto it = std::ranges::find(
        m_frames, name, [](const auto& frame) -> const std::string& { return frame->setup().name; });
    return it == m_frames.end() ? nullptr : it->get();
}

bool VirtualFrameBus::plug(const std::string& name)
{
    VirtualFrame* frame = find(name);
    if (frame)
        frame->plug();
    return frame != nullptr;
}

bool VirtualFrameBus::unplug(const std::string& name)
{
    VirtualFrame* frame = find(name);
    if (frame)
        frame->unplug();
    return frame != nullptr;
}

bool VirtualFrameBus::isPlugged(const std::string& name) const
{
    const VirtualFrame* frame = find(name);
    return frame && frame->isPlugged();
}

FrameCounters VirtualFrameBus::counters(const std::string& name) const
{
    const VirtualFrame* frame = find(name);
    return frame ? frame->counters() : FrameCounters {};
}

std::uint64_t VirtualFrameBus::reportsPushed() const
{
    std::uint64_t total = 0;
    for (const auto& frame : m_frames)
        total += frame->counters().reportsPushed;
    return total;
}

} // namespace tarnscope
