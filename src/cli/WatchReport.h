#pragma once

#include "troubleshoot/LightMap.h"

#include <nlohmann/json.hpp>
#include <string>

namespace tarnscope {

// What `watch` reports of one axis of the light map, read over `seconds`.

// The `watch --json` document: every LED of the axis with its placement,
// readings, last value, recent minimum and maximum, largest jump and band counts.
nlohmann::json WatchJson(const LightMap& map, int axis, double seconds);

// The same per-LED table as CSV, one header line, empty cells for values never read.
std::string WatchCsv(const LightMap& map, int axis);

// A readable summary: the axis, the sweeps, and the LEDs that read dark or weak.
std::string WatchSummary(const LightMap& map, int axis, double seconds);

// True when an LED the analysis counts read dark or weak three times or more.
bool WatchFoundProblems(const LightMap& map, int axis);

} // namespace tarnscope
