#pragma once

#include "device/Protocol.h"

#include <cstdint>
#include <span>

namespace tarnscope {

// Sees, on the worker thread, every confirmed scan start and every accepted
// data packet of any scan, whether or not packets are being collected. It is
// called from the reading loop: it must neither block for long nor allocate.
class PacketObserver {
public:
    virtual ~PacketObserver() = default;
    virtual void scanStarted(int axis, AxisRange range, int boardSize) = 0;
    // values[j] is the light value of LED first + j.
    virtual void dataPacket(int axis, std::int32_t first, std::span<const std::uint8_t> values) = 0;
};

} // namespace tarnscope
