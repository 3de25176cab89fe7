#pragma once

#include "common/Clock.h"
#include "common/UiThread.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <thread>

namespace tarnscope {

// Virtual time shared by the clock and the window timers. The thread that
// made it plays the UI thread: its pauses advance the time, and timers fire
// in time order as the test runs the clock forward. Pauses on other threads
// (the link's worker) only yield and never move the clock.
class VirtualTime final : public Clock, public TimerService {
public:
    // Calendar time of virtual time 0.
    static constexpr std::time_t EPOCH = 1'800'000'000;

    void sleepMs(int ms) override
    {
        if (std::this_thread::get_id() != m_owner) {
            ++m_sleepers;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            --m_sleepers;
            return;
        }
        AdvanceTo(m_now + std::max(ms, 0));
    }
    std::int64_t nowMs() override { return m_now; }
    std::time_t calendarTime() override { return EPOCH + static_cast<std::time_t>(m_now / 1000); }

    void startTimer(int id, int periodMs) override { m_timers[id] = { periodMs, m_now + periodMs }; }
    void stopTimer(int id) override { m_timers.erase(id); }
    bool isTimerActive(int id) const override { return m_timers.contains(id); }
    int period(int id) const { return m_timers.contains(id) ? m_timers.at(id).period : 0; }

    // Threads other than the UI thread inside a pause right now.
    int SleepingThreads() const { return m_sleepers; }
    // Runs before and after every step of the clock on the UI thread (e.g. to
    // let the link's threads catch up with the present, then simulated frames
    // stream what became due).
    void SetOnAdvance(std::function<void()> onAdvance) { m_onAdvance = std::move(onAdvance); }

    // Fires due timers (earliest first) until `until`; a handler that pauses
    // delays the ticks after it, as a blocked UI thread does. `between` runs
    // before each tick and at the end, as the UI thread's event loop would
    // run posted work between timer messages.
    void RunUntil(std::int64_t until, const std::function<void(int)>& fire, const std::function<void()>& between = {})
    {
        for (;;) {
            if (between)
                between();
            auto next = m_timers.end();
            for (auto it = m_timers.begin(); it != m_timers.end(); ++it)
                if (next == m_timers.end() || it->second.due < next->second.due)
                    next = it;
            if (next == m_timers.end() || next->second.due > until)
                break;
            const int id = next->first;
            const std::int64_t due = next->second.due;
            next->second.due = std::max<std::int64_t>(m_now, due) + next->second.period;
            AdvanceTo(due);
            fire(id);
        }
        AdvanceTo(until);
        if (between)
            between();
    }

private:
    void AdvanceTo(std::int64_t time)
    {
        if (m_onAdvance)
            m_onAdvance();
        m_now = std::max<std::int64_t>(m_now, time);
        if (m_onAdvance)
            m_onAdvance();
    }

    struct Timer {
        int period;
        std::int64_t due;
    };
    const std::thread::id m_owner = std::this_thread::get_id();
    std::atomic<std::int64_t> m_now { 0 };
    std::atomic<int> m_sleepers { 0 };
    std::map<int, Timer> m_timers;
    std::function<void()> m_onAdvance;
};

} // namespace tarnscope
