/*
 * Turns JSON text, or a file of it, into a parsed document and reports any failure through an
 * InputError. ReadJsonFile reads the file with the MAX_INPUT_BYTES cap and hands its text to
 * ParseJsonInput, which turns a syntax error into a compiler-style message.
 */
#include "common/JsonInput.h"

#include <regex>

namespace tarnscope {

std::optional<nlohmann::json> ParseJsonInput(const std::string& text, const std::string& source, InputError& error)
{
    // Cleared first, so a successful parse leaves no fault from an earlier call.
    error = {};
    try {
        return nlohmann::json::parse(text);
    } catch (const nlohmann::json::parse_error& e) {
        // "[json.exception.parse_error.101] parse error at line 3, column 14: what went wrong"
        static const std::regex where(R"(at line ([0-9]+), column ([0-9]+): (.*))");
        const std::string what = e.what();
        std::smatch match;
        error.fault = InputFault::BadData;
        error.path = source;
        if (std::regex_search(what, match, where)) {
            error.line = std::stoi(match[1]);
            error.column = std::stoi(match[2]);
            error.message = source + ":" + match[1].str() + ":" + match[2].str() + ": " + match[3].str();
        } else {
            // Used when the message has no line and column part.
            error.message = source + ": " + what;
        }
    }
    return std::nullopt;
}

std::optional<nlohmann::json> ReadJsonFile(const std::string& path, InputError& error)
{
    const auto text = ReadInputFile(path, MAX_INPUT_BYTES, error);
    if (!text)
        return std::nullopt;
    // A read failure has already filled `error`.
    return ParseJsonInput(*text, path, error);
}

} // namespace tarnscope
