/*
 * Keeps per-axis sides, each a fixed array of LIGHT_MAP_LEDS slots. Feed writes readings into each
 * slot's ring of RECENT_SWEEPS values and counts bad readings by BadLightKind. Led summarises a
 * slot's recent readings. Blocks groups neighbouring LEDs of the same block. LedCount covers both
 * the scan range and the highest LED fed.
 */
#include "troubleshoot/LightMap.h"

#include "device/PacketQueue.h"

#include <algorithm>
#include <cstdlib>

namespace tarnscope {

void LightMap::BeginScan(int axis, AxisRange range)
{
    // Clears the readings first; ClearReadings keeps the old range, which is replaced next.
    ClearReadings(axis);
    side(axis).range = range;
}

void LightMap::Feed(int axis, std::int32_t first, std::span<const std::uint8_t> values)
{
    Side& s = side(axis);
    for (std::size_t j = 0; j < values.size(); ++j) {
        // Computed in 64 bits so first + j cannot overflow. Out-of-range positions are skipped one
        // by one: first = -2 with 5 values stores positions 0 to 2.
        const std::int64_t position = std::int64_t { first } + static_cast<std::int64_t>(j);
        if (position < 0 || position >= LIGHT_MAP_LEDS)
            continue;
        Slot& slot = s.leds[static_cast<std::size_t>(position)];
        const std::uint8_t value = values[j];
        // readings counts every value ever fed, so its remainder is the ring slot to overwrite
        // next.
        slot.recent[slot.readings % RECENT_SWEEPS] = value;
        ++slot.readings;
        const int kind = BadLightKind(value);
        slot.dark += kind == BAD_LIGHT_KIND_EMITTER ? 1 : 0;
        slot.weak += kind == BAD_LIGHT_KIND_RECEIVER ? 1 : 0;
        // extent is one past the highest position fed.
        s.extent = std::max(s.extent, static_cast<int>(position) + 1);
    }
}

void LightMap::ClearReadings(int axis)
{
    Side& s = side(axis);
    // The range is left as it was.
    s.leds.fill(Slot {});
    s.extent = 0;
}

void LightMap::Clear()
{
    m_sides.fill(Side {});
}

int LightMap::LedCount(int axis) const
{
    const Side& s = side(axis);
    // Example: range end 100 and extent 120 give 120; the result never exceeds LIGHT_MAP_LEDS.
    return std::clamp(std::max(s.range.end, s.extent), 0, LIGHT_MAP_LEDS);
}

// With range end 100, positions 3 to 97 count.
bool LightMap::Counted(int axis, int position) const
{
    // The same bounds as the sorting into the bad-light lists.
    return position > 2 && position < side(axis).range.end - 2;
}

LedLight LightMap::Led(int axis, int position) const
{
    if (position < 0 || position >= LIGHT_MAP_LEDS)
        return {};
    const Slot& slot = side(axis).leds[static_cast<std::size_t>(position)];
    LedLight led;
    led.readings = slot.readings;
    led.dark = slot.dark;
    led.weak = slot.weak;
    // A slot with no readings keeps min, max, jump and last at their defaults.
    if (slot.readings == 0)
        return led;
    // The recent readings, oldest first.
    const std::uint32_t count = std::min<std::uint32_t>(slot.readings, RECENT_SWEEPS);
    // Age 0 is the oldest reading kept. With readings = RECENT_SWEEPS + 2, it sits at ring index
    // 2.
    const auto reading = [&](std::uint32_t age) { return slot.recent[(slot.readings - count + age) % RECENT_SWEEPS]; };
    led.min = led.max = reading(0);
    for (std::uint32_t age = 1; age < count; ++age) {
        const std::uint8_t value = reading(age);
        led.min = std::min(led.min, value);
        led.max = std::max(led.max, value);
        // jump is the largest absolute step between consecutive recent readings.
        led.jump = std::max(led.jump, static_cast<std::uint8_t>(std::abs(value - reading(age - 1))));
    }
    led.last = reading(count - 1);
    return led;
}

std::vector<BlockSpan> LightMap::Blocks(int axis) const
{
    std::vector<BlockSpan> blocks;
    const int count = LedCount(axis);
    for (int position = 0; position < count; ++position) {
        const int block = Place(axis, position).block;
        if (block == NO_BLOCK)
            continue;
        // A new span starts when the block changes or a NO_BLOCK position broke the run: blocks 1,
        // 1, NO_BLOCK, 1 give spans ending at 2 and at 4.
        if (blocks.empty() || blocks.back().block != block || blocks.back().end != position)
            blocks.push_back({ block, position, position + 1 });
        else
            blocks.back().end = position + 1;
    }
    return blocks;
}

} // namespace tarnscope
