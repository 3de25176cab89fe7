#pragma once

#include "results/ReportInspection.h"

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>

namespace tarnscope {

// A readable account of one inspected archive.
std::string InspectText(const std::string& file, const ReportInspection& inspection);

// The log as text, its packet listing unshifted back to "[first,end]:hex"
// lines; lines end in a line feed.
std::string DecodedLogText(const ReportInspection& inspection);

// The advance lists of the log and what its advance listing gives.
std::string AdvanceText(const ReportInspection& inspection);

// The log's save time, read as local time; none without a readable date.
std::optional<std::time_t> LogTime(const ParsedResultLog& log);

} // namespace tarnscope
