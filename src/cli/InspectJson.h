#pragma once

#include "results/ReportInspection.h"
#include "results/ReportSummary.h"
#include "results/ReportText.h"

#include <nlohmann/json.hpp>
#include <string>

namespace tarnscope {

// The `tarnscope.inspect` document of one archive.
nlohmann::json InspectJson(const std::string& file, const ReportInspection& inspection);

// One `tarnscope.inspect-row` line of `inspect --summary --jsonl`.
nlohmann::json SummaryRowJson(const SummaryRow& row);

// The `tarnscope.inspect-summary` document: counts and the most frequent
// failed boards per board size.
nlohmann::json FleetJson(const std::vector<SummaryRow>& rows, const std::vector<BoardSizeTally>& tallies);

// The same for the terminal.
std::string FleetText(const std::vector<SummaryRow>& rows, const std::vector<BoardSizeTally>& tallies);

} // namespace tarnscope
