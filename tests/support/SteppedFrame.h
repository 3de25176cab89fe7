#pragma once

#include "common/Clock.h"
#include "device/CHIDDevice.h"
#include "device/FrameLink.h"
#include "device/VirtualHidBackend.h"
#include "sim/FrameResponder.h"
#include "sim/Scenario.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

namespace tarnscope {

class VirtualTime;

// A simulated frame for tests in virtual time. Where VirtualFrame answers on a
// thread of its own in real time, this one answers on the writing thread (the
// answer is queued before the write returns) and streams scan and advance
// reports only when the test's clock moves (Step). Create it with make_shared.
class SteppedFrame final : public VirtualPeer, public std::enable_shared_from_this<SteppedFrame> {
public:
    SteppedFrame(VirtualHidBackend& backend, Clock& clock, FrameSpec spec, std::uint32_t seed = 1);

    // Presents an input-only interface, then the vendor interface.
    void Plug();
    // Removes both; plugged again the frame starts afresh.
    void Unplug();
    bool Plugged() const;
    // The vendor interface while plugged, else 0.
    int VendorInterface() const;

    // Queues at most `limit` of the stream reports due by now; false once
    // none is left due.
    bool Step(int limit);

    // Commands the frame takes without acting on them or answering.
    void Ignore(std::uint8_t command);
    // Writes of these commands fail (all writes when given nothing).
    void FailWrites(std::function<bool(std::uint8_t)> fails = [](std::uint8_t) { return true; });

    struct Write {
        std::uint8_t code;
        std::uint8_t parameter;
        std::int64_t atMs;
        bool operator==(const Write&) const = default;
    };
    // Every report the host wrote, failed ones included.
    std::vector<Write> Writes() const;
    void ClearWrites();
    // Called on the writing thread with every write, before it is answered.
    void SetWriteObserver(std::function<void(const Write&)> observer);

    const FrameSpec& Spec() const { return m_spec; }

    WriteReply onHostWrite(int interfaceId, std::span<const std::uint8_t> report) override;

private:
    VirtualHidBackend& m_backend;
    Clock& m_clock;
    const FrameSpec m_spec;
    const std::uint32_t m_seed;

    mutable std::mutex m_mutex;
    FrameResponder m_responder;
    std::vector<int> m_interfaces;
    std::set<std::uint8_t> m_ignored;
    std::function<bool(std::uint8_t)> m_fails;
    std::vector<Write> m_writes;
    std::function<void(const Write&)> m_observer;
    std::uint32_t m_streamStarts = 0;
    std::int64_t m_streamStartMs = 0;
    std::int64_t m_streamed = 0;
};

// Waits in real time (up to a generous limit) until the link's threads have
// handled everything the frames queued: the worker waits on an empty queue,
// or pauses, or runs no more, and the consumer has classified every packet.
// False when the limit passed first.
bool SettleLink(FrameLink& link, VirtualHidBackend& backend, const VirtualTime& time,
    const std::vector<std::shared_ptr<SteppedFrame>>& frames);

} // namespace tarnscope
