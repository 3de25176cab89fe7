/*
 * Shared machinery for reading scenario JSON. Fail throws a ScenarioError whose message starts
 * with a dotted path such as scenario.frames[0].faults. ObjectReader wraps one JSON object at such
 * a path, and each typed getter goes through find, which records the key as used, checks type and
 * range, and returns a fallback when the key is absent. Nested objects get their own reader built
 * with pathOf. Each reader's finish must come after all of its lookups, since it fails on any key
 * that was never looked up.
 */
#pragma once

// Reading scenario JSON: the object reader the scenario parts share. Internal
// to the simulator's scenario parser.

#include "sim/Scenario.h"

#include <cctype>
#include <charconv>
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarnscope::scenario_json {

using nlohmann::json;

// Thrown inside the parser only; ParseScenarioJson turns it into an error text.
struct ScenarioError {
    // The complete text: the path, then ": ", then the problem.
    std::string message;
};

[[noreturn]] inline void Fail(const std::string& path, const std::string& what)
{
    throw ScenarioError { path + ": " + what };
}

// A view of a name-to-enum table; the constexpr std::arrays of pairs convert to it.
template<typename E> using NameTable = std::span<const std::pair<std::string_view, E>>;

// Accepts an optional 0x or 0X prefix and whitespace between digits, then takes two hex digits per
// byte in either case, so "0x08 dc" gives {0x08, 0xDC}. An empty or odd-length string fails, and
// the message shows the text after the prefix and whitespace are removed.
inline std::vector<std::uint8_t> ParseHexBytes(std::string text, const std::string& path)
{
    if (text.starts_with("0x") || text.starts_with("0X"))
        text.erase(0, 2);
    std::erase_if(text, [](unsigned char ch) { return std::isspace(ch); });
    if (text.empty() || text.size() % 2 != 0)
        Fail(path, "expected an even number of hex digits, got \"" + text + "\"");
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i < text.size(); i += 2) {
        std::uint8_t byte = 0;
        const char* begin = text.data() + i;
        const auto [end, ec] = std::from_chars(begin, begin + 2, byte, 16);
        // Checking end also rejects a pair whose first character alone is a hex digit, such as
        // "1g".
        if (ec != std::errc {} || end != begin + 2)
            Fail(path, "\"" + text.substr(i, 2) + "\" is not a hex byte");
        bytes.push_back(byte);
    }
    return bytes;
}

// An integer from min to max. One above the range of long long (2^64 - 1 is
// stored unsigned) is out of every range, never read as another number.
inline long long IntegerIn(const json& value, const std::string& path, long long min, long long max)
{
    // Floating-point JSON numbers fail here, so 3.0 is rejected while 3 passes.
    if (!value.is_number_integer())
        Fail(path, "expected an integer");
    const bool fits = !value.is_number_unsigned()
        || value.get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<long long>::max());
    const long long number = fits ? value.get<long long>() : 0;
    if (!fits || number < min || number > max)
        Fail(path, value.dump() + " is outside " + std::to_string(min) + ".." + std::to_string(max));
    return number;
}

// One JSON object being read: types and ranges are checked, defaults filled
// in, and a key nobody asked for (usually a typo) is an error.
class ObjectReader {
public:
    // Keeps a reference to value, so the JSON must outlive the reader; anything other than an
    // object fails at once, naming path.
    ObjectReader(const json& value, std::string path)
        : m_value(value)
        , m_path(std::move(path))
    {
        if (!m_value.is_object())
            Fail(m_path, "expected an object");
    }

    // For example, "scenario" and "seed" give "scenario.seed".
    std::string pathOf(const std::string& key) const { return m_path + "." + key; }

    // Marks key as used before looking, so finish accepts a key that was asked for even when it
    // was absent.
    const json* find(const std::string& key)
    {
        m_used.insert(key);
        auto it = m_value.find(key);
        return it == m_value.end() ? nullptr : &*it;
    }

    // The fallback is not range-checked, which lets callers use a value outside min..max, such as
    // -1 with a minimum of 0, to mean absent.
    long long integer(const std::string& key, long long fallback, long long min, long long max)
    {
        const json* value = find(key);
        if (!value)
            return fallback;
        return IntegerIn(*value, pathOf(key), min, max);
    }

    double probability(const std::string& key, double fallback)
    {
        const json* value = find(key);
        if (!value)
            return fallback;
        if (!value->is_number())
            Fail(pathOf(key), "expected a number");
        const auto number = value->get<double>();
        // The range test is negated so that NaN, which fails both comparisons, is rejected too.
        if (!(number >= 0 && number <= 1))
            Fail(pathOf(key), "expected a probability from 0 to 1");
        return number;
    }

    bool flag(const std::string& key, bool fallback)
    {
        const json* value = find(key);
        if (!value)
            return fallback;
        if (!value->is_boolean())
            Fail(pathOf(key), "expected true or false");
        return value->get<bool>();
    }

    // An empty string is returned as it is, and callers must reject it themselves.
    std::optional<std::string> text(const std::string& key)
    {
        const json* value = find(key);
        if (!value)
            return std::nullopt;
        if (!value->is_string())
            Fail(pathOf(key), "expected a string");
        return value->get<std::string>();
    }

    std::optional<std::vector<std::uint8_t>> hexBytes(const std::string& key)
    {
        auto value = text(key);
        if (!value)
            return std::nullopt;
        return ParseHexBytes(*value, pathOf(key));
    }

    // Exactly two bytes, big-endian: "1234" gives 0x1234.
    std::uint16_t hex16(const std::string& key, std::uint16_t fallback)
    {
        auto bytes = hexBytes(key);
        if (!bytes)
            return fallback;
        if (bytes->size() != 2)
            Fail(pathOf(key), "expected four hex digits");
        return static_cast<std::uint16_t>(((*bytes)[0] << 8) | (*bytes)[1]);
    }

    // Compares exactly, case included, against each name in table order. On no match, the error
    // lists every known name, as "frame", "mouse". Fail never returns, so no return is needed
    // after it.
    template<typename E> E choice(const std::string& key, E fallback, NameTable<E> names)
    {
        auto value = text(key);
        if (!value)
            return fallback;
        for (const auto& [name, choice] : names)
            if (name == *value)
                return choice;
        std::string known;
        for (const auto& entry : names)
            known += (known.empty() ? "\"" : ", \"") + std::string(entry.first) + "\"";
        Fail(pathOf(key), "\"" + *value + "\" is not one of " + known);
    }

    // Integer lists under "x" and "y", each entry below the axis's limit.
    AxisPositions positions(const std::string& key, int xLimit, int yLimit)
    {
        const json* value = find(key);
        if (!value)
            return {};
        ObjectReader axes(*value, pathOf(key));
        AxisPositions out { axes.integers("x", 0, xLimit - 1), axes.integers("y", 0, yLimit - 1) };
        axes.finish();
        return out;
    }

    // Fails on the first key that no find asked for; calling it before the last lookup would
    // reject keys that are still to be read.
    void finish() const
    {
        for (const auto& [key, value] : m_value.items())
            if (!m_used.contains(key))
                Fail(pathOf(key), "unknown key");
    }

    // A list of integers, each from `min` to `max`; empty when absent.
    std::vector<int> integers(const std::string& key, long long min, long long max)
    {
        const json* value = find(key);
        if (!value)
            return {};
        if (!value->is_array())
            Fail(pathOf(key), "expected an array of integers");
        std::vector<int> out;
        for (std::size_t i = 0; i < value->size(); ++i) {
            // Each element's error names its index, as deadEmitters.x[2].
            const std::string where = pathOf(key) + "[" + std::to_string(i) + "]";
            out.push_back(static_cast<int>(IntegerIn((*value)[i], where, min, max)));
        }
        return out;
    }

    // Exactly one byte, in the same text forms as ParseHexBytes, such as "0x08" or "8F".
    std::uint8_t hexByte(const std::string& key, std::uint8_t fallback)
    {
        auto bytes = hexBytes(key);
        if (!bytes)
            return fallback;
        if (bytes->size() != 1)
            Fail(pathOf(key), "expected one hex byte");
        return bytes->front();
    }

    const std::string& path() const { return m_path; }

private:
    const json& m_value;
    std::string m_path;
    // Every key passed to find, whether present or not; finish checks the object's keys against
    // it.
    std::set<std::string> m_used;
};

// 60,000 ms, the upper bound for scripted answer delays and the faults' answerDelayMs.
constexpr int MAX_DELAY_MS = 60000;

// The scripted parts of a frame: "answers", "scanRange" and "streams".
void ReadScript(ObjectReader& frame, FrameSpec& spec);
// A scripted stream under `key`; `advance`: steps of position reports.
std::optional<ScriptedStream> ReadStream(ObjectReader& in, const std::string& key, const AdvanceSettings* advance);

} // namespace tarnscope::scenario_json
