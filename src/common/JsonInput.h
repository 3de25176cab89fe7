#pragma once

#include "common/InputFile.h"

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace tarnscope {

// Parses `text`, read from `source` (a file name). A syntax error is bad data
// whose message names the source, the line and the column, as compilers do:
// "state.json:3:14: syntax error while parsing object ...".
std::optional<nlohmann::json> ParseJsonInput(const std::string& text, const std::string& source, InputError& error);

// Reads and parses a JSON file of at most MAX_INPUT_BYTES.
std::optional<nlohmann::json> ReadJsonFile(const std::string& path, InputError& error);

} // namespace tarnscope
