/*
 * Plays a FrameResponder as the peer of a VirtualHidBackend's vendor interface. Host writes are
 * recorded and passed to an observer, then failed, ignored or answered synchronously on the
 * writing thread. Stream reports are pushed only from Step, counted from the clock time of the
 * latest stream start. m_mutex guards all mutable state, and SettleLink polls until the link's
 * threads have nothing left to do.
 */
#include "SteppedFrame.h"

#include "VirtualTime.h"

#include <chrono>
#include <thread>

namespace tarnscope {

namespace {

// Real-time limit for SettleLink.
constexpr auto SETTLE_LIMIT = std::chrono::seconds(20);

} // namespace

SteppedFrame::SteppedFrame(VirtualHidBackend& backend, Clock& clock, FrameSpec spec, std::uint32_t seed)
    : m_backend(backend)
    , m_clock(clock)
    , m_spec(std::move(spec))
    , m_seed(seed)
    , m_responder(m_spec, seed)
{ }

void SteppedFrame::Plug()
{
    // The first interface has no output reports and no peer, so host writes reach only the vendor
    // interface.
    VirtualInterfaceSpec inputOnly;
    inputOnly.vendorId = m_spec.vendorId;
    inputOnly.productId = m_spec.productId;
    inputOnly.outputReportLength = 0;
    VirtualInterfaceSpec vendor = inputOnly;
    vendor.outputReportLength = HID_REPORT_SIZE;
    // shared_from_this requires that a shared_ptr already owns this object, hence make_shared.
    vendor.peer = shared_from_this();
    // Plugging in this order leaves the vendor interface last in m_interfaces; VendorInterface and
    // Step rely on back().
    const int first = m_backend.plug(inputOnly);
    const int second = m_backend.plug(vendor);
    std::lock_guard lock(m_mutex);
    m_interfaces = { first, second };
}

void SteppedFrame::Unplug()
{
    // The list is emptied under the lock, but the backend unplug calls run without holding
    // m_mutex.
    std::vector<int> interfaces;
    {
        std::lock_guard lock(m_mutex);
        interfaces.swap(m_interfaces);
        // A fresh responder with the same seed makes a replugged frame behave as it did after the
        // first Plug.
        m_responder = FrameResponder(m_spec, m_seed);
        m_streamStarts = 0;
        m_streamed = 0;
    }
    for (const int id : interfaces)
        m_backend.unplug(id);
}

bool SteppedFrame::Plugged() const
{
    std::lock_guard lock(m_mutex);
    return !m_interfaces.empty();
}

int SteppedFrame::VendorInterface() const
{
    std::lock_guard lock(m_mutex);
    return m_interfaces.empty() ? 0 : m_interfaces.back();
}

bool SteppedFrame::Step(int limit)
{
    std::lock_guard lock(m_mutex);
    if (m_interfaces.empty() || m_responder.stream() == FrameResponder::Stream::None)
        return false;
    // Stream started at 1000 ms, now 1250 ms, rate 200 per second: (250 × 200) / 1000 = 50 reports
    // due.
    const std::int64_t due = (m_clock.nowMs() - m_streamStartMs) * m_responder.streamRate() / 1000;
    // m_streamed advances even when nextStreamReport yields nothing, so a skipped report still
    // counts toward the due total.
    for (int pushed = 0; m_streamed < due && pushed < limit; ++pushed, ++m_streamed) {
        if (const auto report = m_responder.nextStreamReport())
            m_backend.pushInput(m_interfaces.back(), report->span());
    }
    // True means reports are still due and Step should be called again.
    return m_streamed < due;
}

void SteppedFrame::Ignore(std::uint8_t command)
{
    std::lock_guard lock(m_mutex);
    m_ignored.insert(command);
}

void SteppedFrame::FailWrites(std::function<bool(std::uint8_t)> fails)
{
    std::lock_guard lock(m_mutex);
    m_fails = std::move(fails);
}

std::vector<SteppedFrame::Write> SteppedFrame::Writes() const
{
    std::lock_guard lock(m_mutex);
    return m_writes;
}

void SteppedFrame::SetWriteObserver(std::function<void(const Write&)> observer)
{
    std::lock_guard lock(m_mutex);
    m_observer = std::move(observer);
}

void SteppedFrame::ClearWrites()
{
    std::lock_guard lock(m_mutex);
    m_writes.clear();
}

WriteReply SteppedFrame::onHostWrite(int interfaceId, std::span<const std::uint8_t> report)
{
    std::lock_guard lock(m_mutex);
    // Reports shorter than two or three bytes record a code or parameter of 0.
    const std::uint8_t code = report.size() > 1 ? report[1] : 0;
    m_writes.push_back({ code, report.size() > 2 ? report[2] : std::uint8_t { 0 }, m_clock.nowMs() });
    // The observer runs while m_mutex is held, so it must not call this frame's locking methods.
    if (m_observer)
        m_observer(m_writes.back());
    // Recording happens before the fail and ignore checks, so Writes includes failed and ignored
    // writes. Failing takes precedence over ignoring.
    if (m_fails && m_fails(code))
        return { WriteReply::Kind::Fail };
    if (m_ignored.contains(code))
        return {};
    // Answers are queued on the written interface before the write returns.
    for (const TimedReport& answer : m_responder.onCommand(report))
        m_backend.pushInput(interfaceId, answer.report.span());
    // When the responder has started a new stream, timing restarts now, so Step's due count begins
    // again at 0.
    if (m_responder.streamStarts() != m_streamStarts) {
        m_streamStarts = m_responder.streamStarts();
        m_streamStartMs = m_clock.nowMs();
        m_streamed = 0;
    }
    return {};
}

bool SettleLink(FrameLink& link, VirtualHidBackend& backend, const VirtualTime& time,
    const std::vector<std::shared_ptr<SteppedFrame>>& frames)
{
    const auto workerIdle = [&] {
        if (!link.ThreadsRunning())
            return true;
        for (const auto& frame : frames) {
            // A reader blocked on an empty vendor queue of any frame means the worker is idle.
            if (const int id = frame->VendorInterface(); id != 0 && backend.readerWaitsOnEmptyQueue(id))
                return true;
        }
        // Paused, or reading a frame that is gone: nothing arrives until the
        // UI thread changes something.
        return time.SleepingThreads() > 0 && (link.m_bPauseReading || !link.Device().IsOpen());
    };
    const auto deadline = std::chrono::steady_clock::now() + SETTLE_LIMIT;
    // The worker must be idle and no packet may be pending at the same moment.
    while (!(workerIdle() && !link.PacketsPending())) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::yield();
    }
    return true;
}

} // namespace tarnscope
