#pragma once

#include "device/Protocol.h"
#include "diagnosis/BoardModel.h"

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace tarnscope {

// LED positions per axis the map keeps; readings of farther positions are dropped.
constexpr int LIGHT_MAP_LEDS = 1024;
// Readings per LED that the minimum, the maximum and the jump look back over:
// about a second of sweeps of a frame streaming at its usual pace.
constexpr int RECENT_SWEEPS = 16;
// Readings in one suspicious band from which an LED is suspect, as the
// analysis counts a counter of 3 or more.
constexpr std::uint32_t SUSPECT_READINGS = 3;

// What one LED of an axis has read.
struct LedLight {
    std::uint32_t readings = 0; // since its axis last started over
    std::uint8_t last = 0; // the values below mean nothing without readings
    std::uint8_t min = 0; // over the last RECENT_SWEEPS readings
    std::uint8_t max = 0;
    std::uint8_t jump = 0; // largest change between two consecutive of those readings
    std::uint32_t dark = 0; // readings of 0..105
    std::uint32_t weak = 0; // readings of 124..130

    bool suspect() const { return dark >= SUSPECT_READINGS || weak >= SUSPECT_READINGS; }
    bool operator==(const LedLight&) const = default;
};

// LEDs first..end-1 of one block of an axis.
struct BlockSpan {
    int block;
    int first;
    int end;
    bool operator==(const BlockSpan&) const = default;
};

// The raw light of every LED of both axes, as the accepted data packets
// carry it. Fixed-size: feeding it never allocates. Not thread-safe.
class LightMap {
public:
    // A scan of `axis` is confirmed: its LEDs start over and its range is the scan's.
    void BeginScan(int axis, AxisRange range);
    void SetBoardSize(int boardSize) { m_boardSize = boardSize; }
    // One accepted data packet of `axis`: values[j] is the reading of LED first + j.
    void Feed(int axis, std::int32_t first, std::span<const std::uint8_t> values);
    // Forgets what the LEDs of `axis` have read; the range stays.
    void ClearReadings(int axis);
    // Forgets both axes, ranges included.
    void Clear();

    int BoardSize() const { return m_boardSize; }
    AxisRange Range(int axis) const { return side(axis).range; }
    // LEDs to show: to the end of the scan range, or past the farthest LED read.
    int LedCount(int axis) const;
    // Whether the analysis counts the LED's suspicious readings: from LED 3 to
    // the third-last LED of the scan range.
    bool Counted(int axis, int position) const;
    LedLight Led(int axis, int position) const;
    LedPlacement Place(int axis, int position) const { return PlaceLed(axis, m_boardSize, position); }
    // The blocks that take LEDs 0..LedCount-1, in order.
    std::vector<BlockSpan> Blocks(int axis) const;

private:
    struct Slot {
        std::array<std::uint8_t, RECENT_SWEEPS> recent {}; // ring, next at readings % RECENT_SWEEPS
        std::uint32_t readings = 0;
        std::uint32_t dark = 0;
        std::uint32_t weak = 0;
    };
    struct Side {
        AxisRange range;
        int extent = 0; // one past the farthest LED read
        std::array<Slot, LIGHT_MAP_LEDS> leds {};
    };

    Side& side(int axis) { return m_sides[axis == SCAN_AXIS_X ? 1 : 0]; }
    const Side& side(int axis) const { return m_sides[axis == SCAN_AXIS_X ? 1 : 0]; }

    std::array<Side, 2> m_sides {};
    int m_boardSize = 0;
};

} // namespace tarnscope
