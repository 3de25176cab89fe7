/*
 * Turns scenario JSON text into a Scenario by walking it top-down with one ObjectReader per JSON
 * object. Frames are read before the timeline so that events can name any frame. A frame's board
 * geometry bounds the positions its faults and advance settings may list. Every failed check
 * throws ScenarioError through Fail, and ReadScenarioChecked turns that into an error string that
 * the public entry points return with an empty result or nullopt.
 */
#include "common/JsonInput.h"
#include "sim/BoardGeometry.h"
#include "sim/Scenario.h"
#include "sim/ScenarioReader.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string_view>
#include <utility>

namespace tarnscope {

namespace {

using namespace scenario_json;

// JSON names for each enum, matched exactly by ObjectReader::choice and listed in this order in
// its error message.
constexpr std::array<std::pair<std::string_view, DeviceKind>, 2> DEVICE_KINDS { {
    { "frame", DeviceKind::Frame },
    { "mouse", DeviceKind::Mouse },
} };
constexpr std::array<std::pair<std::string_view, InterfaceLayout>, 4> INTERFACE_LAYOUTS { {
    { "two", InterfaceLayout::Two },
    { "one", InterfaceLayout::One },
    { "noOutput", InterfaceLayout::NoOutput },
    { "vendorFirst", InterfaceLayout::VendorFirst },
} };
constexpr std::array<std::pair<std::string_view, PhaseMark>, 4> PHASE_MARKS { {
    { "identified", PhaseMark::Identified },
    { "xScanConfirmed", PhaseMark::XScanConfirmed },
    { "yScanConfirmed", PhaseMark::YScanConfirmed },
    { "advanceEntered", PhaseMark::AdvanceEntered },
} };
constexpr std::array<std::pair<std::string_view, PacketNumbering>, 2> NUMBERINGS { {
    { "trailer", PacketNumbering::Trailer },
    { "packetNumber", PacketNumbering::PacketNumber },
} };

// Defaults for vendorId and productId when kind is "mouse" and those keys are absent; explicit hex
// values still win.
constexpr std::uint16_t MOUSE_VENDOR_ID = 0x046D;
constexpr std::uint16_t MOUSE_PRODUCT_ID = 0xC077;
constexpr int SERIAL_OFFSET_MIN = 6; // after board size and firmware
constexpr int SERIAL_OFFSET_MAX = 49; // the end marker (13 bytes on) stays before the trailer at 63
constexpr int FALLBACK_BOARD_SIZE = 82; // sizes without a geometry scan like this one
constexpr int MAX_RATE = 100000;
// 24 * 3600 * 1000 = 86,400,000 ms, one day, bounds an event's atMs.
constexpr int MAX_TIME_MS = 24 * 3600 * 1000;

// Reads the optional "faults" object; when it is absent, faults keeps its defaults. Emitter and
// receiver positions are bounded by the axis lengths, block positions by the block counts, and
// chain breaks by the last chain index, with -1 both the default and the lowest accepted value.
void ReadFaults(ObjectReader& frame, const BoardGeometry& geometry, FrameFaults& faults)
{
    const json* value = frame.find("faults");
    if (!value)
        return;
    ObjectReader in(*value, frame.pathOf("faults"));
    const int xLength = geometry.xLength;
    const int yLength = geometry.yLength;
    const int xBlocks = geometry.blockCount(SCAN_AXIS_X);
    const int yBlocks = geometry.blockCount(SCAN_AXIS_Y);
    const int lastElement = geometry.chainLength() - 1;
    faults.deadEmitters = in.positions("deadEmitters", xLength, yLength);
    faults.weakReceivers = in.positions("weakReceivers", xLength, yLength);
    faults.deadEmitterBlocks = in.positions("deadEmitterBlocks", xBlocks, yBlocks);
    faults.weakReceiverBlocks = in.positions("weakReceiverBlocks", xBlocks, yBlocks);
    faults.emitterChainBreakAfter = static_cast<int>(in.integer("emitterChainBreakAfter", -1, -1, lastElement));
    faults.receiverChainBreakAfter = static_cast<int>(in.integer("receiverChainBreakAfter", -1, -1, lastElement));
    faults.noise = in.probability("noise", 0);
    faults.neverAnswerIdentify = in.flag("neverAnswerIdentify", false);
    faults.neverConfirmScan = in.flag("neverConfirmScan", false);
    faults.answerDelayMs = static_cast<int>(in.integer("answerDelayMs", 0, 0, MAX_DELAY_MS));
    faults.malformedRate = in.probability("malformedRate", 0);
    // Runs after every key is read, so a misspelt fault name fails instead of being ignored.
    in.finish();
}

// Entries are already range-checked to 0..length-1 and duplicates collapse in the set, so reaching
// length distinct values means all are dead: with length 3, [0, 1, 1, 2] gives 3 and fails, while
// [0, 0, 2] gives 2 and passes.
void RequireSomeAlive(const std::vector<int>& dead, int length, const std::string& path)
{
    std::set<int> distinct(dead.begin(), dead.end());
    if (static_cast<int>(distinct.size()) >= length)
        Fail(path, "every position of the axis is dead; nothing could be reported");
}

// Reads the optional "advance" object over the values already in advance, so each absent key keeps
// its current value. The stream gets these settings so its touch and interference steps use the
// reportId and interferenceStatus read just before.
void ReadAdvance(ObjectReader& frame, const BoardGeometry& geometry, AdvanceSettings& advance)
{
    const json* value = frame.find("advance");
    if (!value)
        return;
    ObjectReader in(*value, frame.pathOf("advance"));
    advance.reportsPerSecond = static_cast<int>(in.integer("reportsPerSecond", advance.reportsPerSecond, 0, MAX_RATE));
    advance.deadPositions = in.positions("deadPositions", geometry.xLength, geometry.yLength);
    advance.interferencePositions = in.positions("interferencePositions", geometry.xLength, geometry.yLength);
    advance.interferenceRate = in.probability("interferenceRate", advance.interferenceRate);
    advance.reportId = in.hexByte("reportId", advance.reportId);
    advance.interferenceStatus = in.hexByte("interferenceStatus", advance.interferenceStatus);
    advance.stream = ReadStream(in, "stream", &advance);
    RequireSomeAlive(advance.deadPositions.x, geometry.xLength, in.pathOf("deadPositions.x"));
    RequireSomeAlive(advance.deadPositions.y, geometry.yLength, in.pathOf("deadPositions.y"));
    in.finish();
}

// Reads the identity keys, each defaulting to what frame already holds; serialId must match the
// size of frame.serialId exactly.
void ReadIdentity(ObjectReader& in, FrameSpec& frame)
{
    frame.firmware = static_cast<int>(in.integer("firmware", frame.firmware, 0, 255));
    if (auto serial = in.hexBytes("serialId")) {
        if (serial->size() != frame.serialId.size())
            Fail(in.pathOf("serialId"), "expected 12 bytes (24 hex digits)");
        std::ranges::copy(*serial, frame.serialId.begin());
    }
    frame.serialOffset = static_cast<int>(in.integer("serialOffset", frame.serialOffset, 0, 255));
    // The upper bound is tested first: offset 49 puts the end marker 13 bytes on, at 62, just
    // before the trailer at 63, while 50 would reach it.
    if (frame.serialOffset > SERIAL_OFFSET_MAX)
        Fail(in.pathOf("serialOffset"),
            std::to_string(frame.serialOffset) + " leaves no room for the end marker before the trailer at byte 63"
                + " (the start marker goes at 6..49)");
    if (frame.serialOffset < SERIAL_OFFSET_MIN)
        Fail(in.pathOf("serialOffset"),
            std::to_string(frame.serialOffset)
                + " would overwrite the board size or firmware (the start marker goes at " + "6..49)");
    frame.identifyStatus = in.hexByte("identifyStatus", frame.identifyStatus);
    if (auto extra = in.hexBytes("extraId")) {
        // The first two bytes must be HID_REPORT_ID and HID_CMD_EXTRA_ID; shorter input leaves the
        // rest of the zeroed report at 0.
        if (extra->size() < 2 || extra->size() > HID_REPORT_SIZE || (*extra)[0] != HID_REPORT_ID
            || (*extra)[1] != HID_CMD_EXTRA_ID)
            Fail(in.pathOf("extraId"), "expected 2 to 64 bytes beginning with 08DC");
        HidReport report {};
        std::ranges::copy(*extra, report.begin());
        frame.extraId = report;
    }
}

// Builds one frame; index sets the default name, so the first unnamed frame is "frame1". Kind is
// read before the ids because a mouse changes their defaults, and board size before faults and
// advance because its geometry bounds them. A board size with no geometry still gets range checks
// from the fallback board.
FrameSpec ReadFrame(const json& value, const std::string& path, std::size_t index)
{
    ObjectReader in(value, path);
    FrameSpec frame;
    frame.name = in.text("name").value_or("frame" + std::to_string(index + 1));
    if (frame.name.empty())
        Fail(in.pathOf("name"), "must not be empty");
    frame.kind = in.choice<DeviceKind>("kind", DeviceKind::Frame, DEVICE_KINDS);
    const bool mouse = frame.kind == DeviceKind::Mouse;
    frame.vendorId = in.hex16("vendorId", mouse ? MOUSE_VENDOR_ID : frame.vendorId);
    frame.productId = in.hex16("productId", mouse ? MOUSE_PRODUCT_ID : frame.productId);
    frame.interfaces = in.choice<InterfaceLayout>("interfaces", frame.interfaces, INTERFACE_LAYOUTS);
    frame.boardSize = static_cast<int>(in.integer("boardSize", frame.boardSize, 0, 255));
    const BoardGeometry* geometry = FindBoardGeometry(frame.boardSize);
    if (!geometry)
        geometry = FindBoardGeometry(FALLBACK_BOARD_SIZE);
    ReadIdentity(in, frame);
    frame.packetsPerSecond = static_cast<int>(in.integer("packetsPerSecond", frame.packetsPerSecond, 0, MAX_RATE));
    frame.numbering = in.choice<PacketNumbering>("numbering", frame.numbering, NUMBERINGS);
    ReadFaults(in, *geometry, frame.faults);
    ReadAdvance(in, *geometry, frame.advance);
    ReadScript(in, frame);
    // Comes after ReadScript so that keys read by any helper count as known.
    in.finish();
    return frame;
}

// 1 for a mouse or the "one" layout, 2 for "two", "noOutput" and "vendorFirst".
int InterfaceCount(const FrameSpec& frame)
{
    const bool single = frame.kind == DeviceKind::Mouse || frame.interfaces == InterfaceLayout::One;
    return single ? 1 : 2;
}

const FrameSpec& RequireFrame(const std::vector<FrameSpec>& frames, const std::string& name, const std::string& path)
{
    const auto it = std::ranges::find(frames, name, &FrameSpec::name);
    if (it == frames.end())
        Fail(path, "no frame is named \"" + name + "\"");
    return *it;
}

// Reads one event against the frames already read; atMs defaults to 0. Exactly one of plug and
// unplug must be present. "after" is looked up only when present, so event.after stays empty
// otherwise, and "of" requires "after" and must name an existing frame.
TimelineEvent ReadEvent(const json& value, const std::string& path, const std::vector<FrameSpec>& frames)
{
    ObjectReader in(value, path);
    TimelineEvent event;
    event.atMs = static_cast<int>(in.integer("atMs", 0, 0, MAX_TIME_MS));
    auto plug = in.text("plug");
    auto unplug = in.text("unplug");
    if (plug.has_value() == unplug.has_value())
        Fail(path, "needs exactly one of \"plug\" and \"unplug\"");
    event.action = plug ? TimelineEvent::Action::Plug : TimelineEvent::Action::Unplug;
    event.frame = plug ? *plug : *unplug;
    const FrameSpec& frame = RequireFrame(frames, event.frame, in.pathOf(plug ? "plug" : "unplug"));
    if (in.find("after"))
        event.after = in.choice<PhaseMark>("after", PhaseMark::Identified, PHASE_MARKS);
    if (auto of = in.text("of")) {
        if (!event.after)
            Fail(in.pathOf("of"), "goes with \"after\"");
        RequireFrame(frames, *of, in.pathOf("of"));
        event.of = *of;
    }
    // Absent gives -1; a present value must be below the frame's interface count, so a mouse
    // accepts only 0.
    event.interfaceIndex = static_cast<int>(in.integer("interface", -1, 0, InterfaceCount(frame) - 1));
    in.finish();
    return event;
}

// Both callers pass a pointer from find that they have already tested as non-null.
const json& RequireArray(const json* value, const std::string& path)
{
    if (!value->is_array())
        Fail(path, "expected an array");
    return *value;
}

// seed defaults to 1 and may be any 32-bit unsigned value. Without "frames", one frame is read
// from an empty object and gets every default and the name "frame1"; an empty array yields no
// frames.
Scenario ReadScenario(const json& root)
{
    ObjectReader in(root, "scenario");
    Scenario scenario;
    scenario.seed = static_cast<std::uint32_t>(in.integer("seed", 1, 0, std::numeric_limits<std::uint32_t>::max()));
    if (const json* frames = in.find("frames")) {
        const json& list = RequireArray(frames, in.pathOf("frames"));
        for (std::size_t i = 0; i < list.size(); ++i)
            scenario.frames.push_back(ReadFrame(list[i], in.pathOf("frames") + "[" + std::to_string(i) + "]", i));
    } else {
        scenario.frames.push_back(ReadFrame(json::object(), in.pathOf("frames") + "[0]", 0));
    }
    // Checked once all frames are read, because events look frames up by name.
    std::set<std::string> names;
    for (const FrameSpec& frame : scenario.frames)
        if (!names.insert(frame.name).second)
            Fail(in.pathOf("frames"), "two frames are named \"" + frame.name + "\"");

    if (const json* timeline = in.find("timeline")) {
        const json& list = RequireArray(timeline, in.pathOf("timeline"));
        for (std::size_t i = 0; i < list.size(); ++i)
            scenario.timeline.push_back(
                ReadEvent(list[i], in.pathOf("timeline") + "[" + std::to_string(i) + "]", scenario.frames));
        // Stable, so events with equal atMs keep their order in the file.
        std::ranges::stable_sort(scenario.timeline, {}, &TimelineEvent::atMs);
    } else {
        // Without a timeline every frame is plugged at 0 ms in frame order; an empty timeline
        // array plugs none.
        for (const FrameSpec& frame : scenario.frames)
            scenario.timeline.push_back({ 0, TimelineEvent::Action::Plug, frame.name });
    }
    in.finish();
    return scenario;
}

// Catches only ScenarioError and returns an empty Scenario. Every Fail message holds at least the
// path and ": ", so error is empty exactly on success.
Scenario ReadScenarioChecked(const json& root, std::string& error)
{
    error.clear();
    try {
        return ReadScenario(root);
    } catch (const ScenarioError& e) {
        error = e.message;
    }
    return {};
}

} // namespace

Scenario ParseScenarioJson(const std::string& text, std::string& error)
{
    InputError syntax;
    // "scenario" labels syntax errors where a file path would go.
    const auto root = ParseJsonInput(text, "scenario", syntax);
    if (!root) {
        error = syntax.message;
        return {};
    }
    return ReadScenarioChecked(*root, error);
}

// A content error becomes a BadData InputError prefixed with the file path, as "path:
// scenario.seed: expected an integer".
std::optional<Scenario> ParseScenarioText(const std::string& text, const std::string& path, InputError& error)
{
    const auto root = ParseJsonInput(text, path, error);
    if (!root)
        return std::nullopt;
    std::string problem;
    Scenario scenario = ReadScenarioChecked(*root, problem);
    if (!problem.empty()) {
        error = { InputFault::BadData, path, path + ": " + problem };
        return std::nullopt;
    }
    return scenario;
}

std::optional<Scenario> LoadScenarioFile(const std::string& path, InputError& error)
{
    // Parsing is skipped when ReadInputFile yields no text, and error is left as that call set it.
    const auto text = ReadInputFile(path, MAX_INPUT_BYTES, error);
    return text ? ParseScenarioText(*text, path, error) : std::nullopt;
}

} // namespace tarnscope
