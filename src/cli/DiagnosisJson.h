#pragma once

#include "advance/AdvanceReport.h"
#include "app/DiagnosisRecord.h"
#include "common/InputFile.h"

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace tarnscope {

// The frame a record came from: board size, firmware and serial id.
nlohmann::json BoardJson(const DiagnosisRecord& record);
// What a record holds before any analysis: "board" and the number of
// suspicious light values of each axis ("badLights").
nlohmann::json MeasuredJson(const DiagnosisRecord& record);

// The outcome of an analysed record (one with a result) as a document of `kind`: "analysis" as
// `analyse --json` prints it; `diagnose --json` adds the last title and where
// the archive was saved to make a "diagnosis".
nlohmann::json DiagnosisJson(const DiagnosisRecord& record, std::string_view kind);

// True when a chain result or a problem LED points at a fault.
bool DiagnosisFoundProblems(const DiagnosisRecord& record);

// The analysis inputs (`--dump-state`), and back.
nlohmann::json StateJson(const DiagnosisRecord& record);
// A state that is not valid JSON or lacks a field is bad data; `fault` names
// `source` and, for a syntax error, the line and column.
std::optional<DiagnosisRecord> RecordFromState(const std::string& text, const std::string& source, InputError& fault);

// The document `advance --json` prints ("saved" null until a save sets it).
nlohmann::json AdvanceJson(const AdvanceReport& report, int boardSize);

// A readable summary of an analysed record for the terminal. With `archive`,
// a save packed the picture and light plot into it and they are named there.
std::string DiagnosisSummary(const DiagnosisRecord& record, const std::string& archive = {});
// Its first lines: the board and the number of suspicious light values.
std::string MeasuredSummary(const DiagnosisRecord& record);

} // namespace tarnscope
