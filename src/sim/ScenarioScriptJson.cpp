// The scripted parts of a scenario: raw answers per command, scan ranges and
// streams given step by step.
#include "sim/FrameResponder.h"
#include "sim/ScenarioReader.h"

#include <algorithm>
#include <array>

namespace tarnscope::scenario_json {

namespace {

// Upper bound for a step's repeat and simulated counts.
constexpr int MAX_REPEAT = 1000000;
// One day in milliseconds, the longest allowed pauseMs.
constexpr int MAX_PAUSE_MS = 24 * 3600 * 1000;
constexpr int MAX_POSITION = (0xFFFF - 2) / COORDINATE_PER_POSITION; // the coordinate still fits 16 bits
// The largest 16-bit value, bounding first and scan range bounds.
constexpr int MAX_LED_INDEX = 0xFFFF;

// Names for what a stream does after its last step; ReadStream defaults to simulated.
constexpr std::array<std::pair<std::string_view, ScriptedStream::End>, 3> STREAM_ENDS { {
    { "simulated", ScriptedStream::End::Simulated },
    { "silence", ScriptedStream::End::Silence },
    { "repeat", ScriptedStream::End::Repeat },
} };

// Copies the bytes and keeps their count in length; input longer than one report fails and names
// the byte count. Empty input never arrives here, since ParseHexBytes rejects it.
SimReport RawReport(const std::vector<std::uint8_t>& bytes, const std::string& path)
{
    if (bytes.size() > HID_REPORT_SIZE)
        Fail(path, "a report has at most 64 bytes, got " + std::to_string(bytes.size()));
    SimReport report;
    std::ranges::copy(bytes, report.bytes.begin());
    report.length = bytes.size();
    return report;
}

// Low byte first, so 0x1234 at 3 writes 0x34 to byte 3 and 0x12 to byte 4; bits above 16 are
// dropped, which MAX_POSITION prevents for coordinates.
void PutLittleEndian16(HidReport& report, std::size_t at, int value)
{
    report[at] = static_cast<std::uint8_t>(value);
    report[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

// A position report with one point (touch) or two (interference), by position.
SimReport PositionReport(const std::vector<int>& positions, const AdvanceSettings& advance)
{
    // Starts zeroed, so a touch report leaves bytes 9 to 12 at 0. Four positions mark interference
    // and put the interference status in byte 7.
    HidReport report {};
    report[0] = advance.reportId;
    const bool interference = positions.size() == 4;
    report[7] = interference ? advance.interferenceStatus : POSITION_STATUS_TOUCH;
    // positions[i] goes to OFFSETS[i] as a two-byte coordinate from PositionCoordinate.
    static constexpr std::array<std::size_t, 4> OFFSETS { 3, 5, 9, 11 };
    for (std::size_t i = 0; i < positions.size(); ++i)
        PutLittleEndian16(report, OFFSETS[i], PositionCoordinate(positions[i]));
    return report;
}

// Counts the kinds a step gives so that exactly one remains. With advance null a step may carry
// values; with advance set it may carry touch or interference positions, and a values key is then
// never looked up, so finish rejects it.
StreamItem ReadStep(const json& value, const std::string& path, const AdvanceSettings* advance)
{
    ObjectReader in(value, path);
    StreamItem step;
    int kinds = 0;
    if (auto hex = in.hexBytes("hex")) {
        ++kinds;
        step.report = RawReport(*hex, in.pathOf("hex"));
    }
    if (!advance && in.find("values")) {
        ++kinds;
        step.kind = StreamItem::Kind::Values;
        // first is looked up only alongside values, so anywhere else it is an unknown key.
        step.first = static_cast<int>(in.integer("first", 0, 0, MAX_LED_INDEX));
        for (int v : in.integers("values", 0, 255))
            step.values.push_back(static_cast<std::uint8_t>(v));
        if (step.values.empty() || step.values.size() > MAX_PACKET_VALUES)
            Fail(in.pathOf("values"), "a data packet carries 1 to 56 values");
    }
    if (advance) {
        // The number of positions each key needs: 2 for touch, 4 for interference.
        for (const auto& [key, points] : { std::pair { "touch", 2u }, std::pair { "interference", 4u } }) {
            if (!in.find(key))
                continue;
            ++kinds;
            const std::vector<int> positions = in.integers(key, 0, MAX_POSITION);
            if (positions.size() != points)
                Fail(in.pathOf(key), "expected " + std::to_string(points) + " positions");
            step.report = PositionReport(positions, *advance);
        }
    }
    // Tested before the loop so that pairing repeat with simulated or pauseMs fails; hex, values
    // and position steps repeat by it, with 1 as the default.
    const bool repeats = in.find("repeat") != nullptr;
    step.repeat = static_cast<int>(in.integer("repeat", 1, 1, MAX_REPEAT));
    for (const auto& [key, kind] :
        { std::pair { "simulated", StreamItem::Kind::Simulated }, std::pair { "pauseMs", StreamItem::Kind::Pause } }) {
        if (!in.find(key))
            continue;
        ++kinds;
        if (repeats)
            Fail(in.pathOf("repeat"), std::string("does not go with \"") + key + "\"");
        step.kind = kind;
        // These kinds carry their count in their own value: {"pauseMs": 250} gives a Pause step
        // with repeat 250.
        step.repeat
            = static_cast<int>(in.integer(key, 1, 1, kind == StreamItem::Kind::Pause ? MAX_PAUSE_MS : MAX_REPEAT));
    }
    // Checked after both loops, so giving two kinds or none fails with the list of kinds this
    // stream allows.
    if (kinds != 1)
        Fail(path,
            advance ? "needs exactly one of \"hex\", \"touch\", \"interference\", \"simulated\" and \"pauseMs\""
                    : "needs exactly one of \"hex\", \"values\", \"simulated\" and \"pauseMs\"");
    in.finish();
    return step;
}

// Each entry is an object with optional hex and delayMs. An empty array is accepted, and an entry
// of {} keeps ScriptedAnswer's defaults.
std::vector<ScriptedAnswer> ReadAnswerList(const json& value, const std::string& path)
{
    if (!value.is_array())
        Fail(path, "expected an array of answers (empty: no answer)");
    std::vector<ScriptedAnswer> answers;
    for (std::size_t i = 0; i < value.size(); ++i) {
        ObjectReader in(value[i], path + "[" + std::to_string(i) + "]");
        ScriptedAnswer answer;
        if (auto hex = in.hexBytes("hex"))
            answer.report = RawReport(*hex, in.pathOf("hex"));
        // Assigned only when present, so an absent key keeps the default delay.
        if (in.find("delayMs"))
            answer.delayMs = static_cast<int>(in.integer("delayMs", 0, 0, MAX_DELAY_MS));
        in.finish();
        answers.push_back(answer);
    }
    return answers;
}

// Each key is one hex byte naming a command, as "0x01" or "01", and maps to its answer list; two
// keys naming the same byte leave the later one in iteration order. Every key is consumed here, so
// this object needs no finish.
void ReadAnswers(ObjectReader& frame, FrameSpec& spec)
{
    const json* value = frame.find("answers");
    if (!value)
        return;
    const std::string path = frame.pathOf("answers");
    if (!value->is_object())
        Fail(path, "expected an object of command codes");
    for (const auto& [key, list] : value->items()) {
        const std::vector<std::uint8_t> code = ParseHexBytes(key, path + "." + key);
        if (code.size() != 1)
            Fail(path + "." + key, "a command code is one hex byte");
        spec.answers[code.front()] = ReadAnswerList(list, path + "." + key);
    }
}

std::optional<ScanRange> ReadRange(ObjectReader& in, const std::string& key)
{
    if (!in.find(key))
        return std::nullopt;
    // Bounds are inclusive and may be equal, so [5, 5] covers one index.
    const std::vector<int> range = in.integers(key, 0, MAX_LED_INDEX);
    if (range.size() != 2 || range[0] > range[1])
        Fail(in.pathOf(key), "expected [first, last] with first <= last");
    return ScanRange { range[0], range[1] };
}

} // namespace

// then defaults to simulated and steps to none. advance is passed to each step to decide which
// step kinds are allowed.
std::optional<ScriptedStream> ReadStream(ObjectReader& in, const std::string& key, const AdvanceSettings* advance)
{
    const json* value = in.find(key);
    if (!value)
        return std::nullopt;
    ObjectReader stream(*value, in.pathOf(key));
    ScriptedStream out;
    out.then = stream.choice<ScriptedStream::End>("then", ScriptedStream::End::Simulated, STREAM_ENDS);
    if (const json* steps = stream.find("steps")) {
        if (!steps->is_array())
            Fail(stream.pathOf("steps"), "expected an array of steps");
        for (std::size_t i = 0; i < steps->size(); ++i)
            out.items.push_back(ReadStep((*steps)[i], stream.pathOf("steps") + "[" + std::to_string(i) + "]", advance));
    }
    // Any step that is not a Pause counts as sending a report.
    const bool sends
        = std::ranges::any_of(out.items, [](const StreamItem& step) { return step.kind != StreamItem::Kind::Pause; });
    // A repeating stream with no steps or only pauses would never send anything, so it fails.
    if (out.then == ScriptedStream::End::Repeat && !sends)
        Fail(stream.pathOf("steps"), "a repeating stream needs a step that sends a report");
    stream.finish();
    return out;
}

// The x and y streams are read with no advance settings, so their steps take values rather than
// positions; scanRange and streams each get their own finish over x and y.
void ReadScript(ObjectReader& frame, FrameSpec& spec)
{
    ReadAnswers(frame, spec);
    if (const json* value = frame.find("scanRange")) {
        ObjectReader ranges(*value, frame.pathOf("scanRange"));
        spec.xRange = ReadRange(ranges, "x");
        spec.yRange = ReadRange(ranges, "y");
        ranges.finish();
    }
    if (const json* value = frame.find("streams")) {
        ObjectReader streams(*value, frame.pathOf("streams"));
        spec.xStream = ReadStream(streams, "x", nullptr);
        spec.yStream = ReadStream(streams, "y", nullptr);
        streams.finish();
    }
}

} // namespace tarnscope::scenario_json
