#pragma once

#include "device/Protocol.h"

#include <algorithm>
#include <ctime>
#include <vector>

namespace tarnscope {

// What the link benchmarks share.

// The data packets of one sweep of the X axis of board size 82, 56 values
// each, trailer 0x55. Every packet carries one weak receiver (at 10) and one
// dead emitter (at 20), away from the axis ends the consumer skips.
constexpr std::int32_t SWEEP_AXIS_END = 336;
constexpr int SWEEP_PACKETS = SWEEP_AXIS_END / MAX_PACKET_VALUES;
constexpr int BAD_PER_PACKET = 2;

inline std::vector<HidReport> SweepPackets()
{
    constexpr std::uint8_t HEALTHY = 0xC0, WEAK = 127, DEAD = 20;
    std::vector<HidReport> packets;
    for (std::int32_t first = 0; first < SWEEP_AXIS_END; first += MAX_PACKET_VALUES) {
        HidReport report {};
        report[0] = HID_REPORT_ID;
        report[1] = HID_CMD_SCAN_X;
        report[2] = MAX_PACKET_VALUES;
        const std::int32_t last = first + MAX_PACKET_VALUES - 1;
        report[3] = static_cast<std::uint8_t>(first >> 8);
        report[4] = static_cast<std::uint8_t>(first);
        report[5] = static_cast<std::uint8_t>(last >> 8);
        report[6] = static_cast<std::uint8_t>(last);
        std::fill_n(report.begin() + 7, MAX_PACKET_VALUES, HEALTHY);
        report[7 + 10] = WEAK;
        report[7 + 20] = DEAD;
        report[HID_REPORT_SIZE - 1] = HID_TRAILER;
        packets.push_back(report);
    }
    return packets;
}

// CPU time of the whole process, every thread, in seconds.
inline double ProcessCpuSeconds()
{
    timespec now {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

} // namespace tarnscope
