/*
 * Guards the light map with one mutex: each mutation holds the lock and increments m_changes, and
 * readers compare that count with the one they last saw to decide whether to copy.
 */
#include "troubleshoot/LightFeed.h"

namespace tarnscope {

LightFeed::LightFeed()
    : m_map(std::make_unique<LightMap>())
{ }

void LightFeed::scanStarted(int axis, AxisRange range, int boardSize)
{
    std::lock_guard lock(m_lock);
    m_map->SetBoardSize(boardSize);
    m_map->BeginScan(axis, range);
    ++m_changes;
}

void LightFeed::dataPacket(int axis, std::int32_t first, std::span<const std::uint8_t> values)
{
    std::lock_guard lock(m_lock);
    m_map->Feed(axis, first, values);
    ++m_changes;
}

bool LightFeed::CopyIfChanged(LightMap& into, std::uint64_t& seen) const
{
    // An unchanged count returns without taking the lock.
    if (m_changes == seen)
        return false;
    std::lock_guard lock(m_lock);
    into = *m_map;
    // seen is set to the count read under the lock with the copy, so any change after it appears
    // as a new difference.
    seen = m_changes;
    return true;
}

void LightFeed::CopyTo(LightMap& into) const
{
    std::lock_guard lock(m_lock);
    into = *m_map;
}

void LightFeed::ClearReadings(int axis)
{
    std::lock_guard lock(m_lock);
    m_map->ClearReadings(axis);
    ++m_changes;
}

void LightFeed::Clear()
{
    std::lock_guard lock(m_lock);
    m_map->Clear();
    ++m_changes;
}

} // namespace tarnscope
