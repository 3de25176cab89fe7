#pragma once

#include "device/PacketObserver.h"
#include "troubleshoot/LightMap.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

namespace tarnscope {

// The light map between the worker thread, which feeds it with every scan
// start and data packet, and the user-interface thread, which draws from
// copies of it: the lock is held for one packet or one copy, never while drawing.
class LightFeed final : public PacketObserver {
public:
    LightFeed();

    void scanStarted(int axis, AxisRange range, int boardSize) override;
    void dataPacket(int axis, std::int32_t first, std::span<const std::uint8_t> values) override;

    // Counts every change; a copy taken at one count shows everything before it.
    std::uint64_t Changes() const { return m_changes; }
    // Copies the map into `into` when it changed since `seen`, and moves
    // `seen` on. False, with nothing copied, when nothing changed.
    bool CopyIfChanged(LightMap& into, std::uint64_t& seen) const;
    void CopyTo(LightMap& into) const;

    void ClearReadings(int axis);
    void Clear();

private:
    mutable std::mutex m_lock;
    std::unique_ptr<LightMap> m_map; // large: kept off the stack of its owners
    std::atomic<std::uint64_t> m_changes { 0 };
};

} // namespace tarnscope
