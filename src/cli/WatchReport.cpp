/*
 * Renders one axis of a LightMap for `watch` as a JSON document, a CSV table or a text summary,
 * and checks whether that axis shows problems. Each walks positions 0 to LedCount, reading each
 * LED's light values and placement from the map. JSON puts null and CSV leaves a cell empty
 * wherever an LED is unplaced or never read, so both keep one row per LED. The summary and the
 * check look only at LEDs the map counts, while JSON and CSV list every LED.
 */
#include "cli/WatchReport.h"

#include "cli/CliOutput.h"

#include <cstdio>
#include <sstream>
#include <vector>

namespace tarnscope {

namespace {

using nlohmann::json;

// Any axis other than SCAN_AXIS_X is reported as "y".
const char* AxisKey(int axis)
{
    return axis == SCAN_AXIS_X ? "x" : "y";
}

// "70 (X1:6)": position, then block and index as the problem text names them.
std::string LedName(const LightMap& map, int axis, int position)
{
    // An LED without a block prints as its bare position, "71"; snprintf truncates a longer name
    // to 47 characters.
    const LedPlacement place = map.Place(axis, position);
    char name[48];
    if (place.block == NO_BLOCK)
        std::snprintf(name, sizeof name, "%d", position);
    else
        std::snprintf(
            name, sizeof name, "%d (%s%d:%d)", position, axis == SCAN_AXIS_X ? "X" : "Y", place.block, place.index);
    return name;
}

// Joins with ", ", so {"70 (X1:6)", "71"} gives "70 (X1:6), 71"; an empty list reads "none".
std::string NameList(const std::vector<std::string>& names)
{
    if (names.empty())
        return "none";
    std::string list;
    for (const std::string& name : names)
        list += (list.empty() ? "" : ", ") + name;
    return list;
}

// The sweep count is the largest number of readings of any LED on the axis, counted or not; an
// axis with no LEDs gives 0.
std::uint32_t Sweeps(const LightMap& map, int axis)
{
    std::uint32_t sweeps = 0;
    for (int position = 0; position < map.LedCount(axis); ++position)
        sweeps = std::max(sweeps, map.Led(axis, position).readings);
    return sweeps;
}

} // namespace

json WatchJson(const LightMap& map, int axis, double seconds)
{
    json leds = json::array();
    for (int position = 0; position < map.LedCount(axis); ++position) {
        const LedLight led = map.Led(axis, position);
        const LedPlacement place = map.Place(axis, position);
        const bool placed = place.block != NO_BLOCK;
        // The values of an LED that was never read go out as null rather than as whatever the
        // struct holds.
        const bool read = led.readings > 0;
        leds.push_back({ { "position", position }, { "block", placed ? json(place.block) : json(nullptr) },
            { "index", placed ? json(place.index) : json(nullptr) }, { "counted", map.Counted(axis, position) },
            { "readings", led.readings }, { "last", read ? json(led.last) : json(nullptr) },
            { "min", read ? json(led.min) : json(nullptr) }, { "max", read ? json(led.max) : json(nullptr) },
            { "jump", read ? json(led.jump) : json(nullptr) }, { "dark", led.dark }, { "weak", led.weak } });
    }
    const AxisRange range = map.Range(axis);
    json doc = JsonDocument("watch");
    doc["axis"] = AxisKey(axis);
    doc["boardSize"] = map.BoardSize();
    doc["seconds"] = seconds;
    doc["range"] = { { "first", range.first }, { "end", range.end } };
    doc["leds"] = std::move(leds);
    return doc;
}

std::string WatchCsv(const LightMap& map, int axis)
{
    std::ostringstream csv;
    csv << "position,block,index,counted,readings,last,min,max,jump,dark,weak\n";
    for (int position = 0; position < map.LedCount(axis); ++position) {
        const LedLight led = map.Led(axis, position);
        const LedPlacement place = map.Place(axis, position);
        csv << position << ',';
        // An unplaced LED writes one comma here, leaving both the block and the index cells empty
        // so the row keeps its eleven columns.
        if (place.block != NO_BLOCK)
            csv << place.block << ',' << place.index;
        else
            csv << ',';
        csv << ',' << (map.Counted(axis, position) ? 1 : 0) << ',' << led.readings << ',';
        if (led.readings > 0)
            csv << int { led.last } << ',' << int { led.min } << ',' << int { led.max } << ',' << int { led.jump };
        else
            csv << ",,,";
        csv << ',' << led.dark << ',' << led.weak << '\n';
    }
    return csv.str();
}

std::string WatchSummary(const LightMap& map, int axis, double seconds)
{
    std::vector<std::string> dark;
    std::vector<std::string> weak;
    for (int position = 0; position < map.LedCount(axis); ++position) {
        const LedLight led = map.Led(axis, position);
        // Uncounted LEDs are left out of both lists, while a counted LED can appear in both the
        // dark and the weak list.
        if (!map.Counted(axis, position))
            continue;
        if (led.dark >= SUSPECT_READINGS)
            dark.push_back(LedName(map, axis, position));
        if (led.weak >= SUSPECT_READINGS)
            weak.push_back(LedName(map, axis, position));
    }
    std::ostringstream out;
    out << (axis == SCAN_AXIS_X ? "X" : "Y") << " axis, board size " << map.BoardSize() << ": " << map.LedCount(axis)
        << " LEDs, " << Sweeps(map, axis) << " sweeps in " << seconds << " s\n";
    out << "Dark (0..105, 3 readings or more): " << NameList(dark) << "\n";
    out << "Weak (124..130, 3 readings or more): " << NameList(weak) << "\n";
    return out.str();
}

bool WatchFoundProblems(const LightMap& map, int axis)
{
    for (int position = 0; position < map.LedCount(axis); ++position) {
        if (map.Counted(axis, position) && map.Led(axis, position).suspect())
            return true;
    }
    return false;
}

} // namespace tarnscope
