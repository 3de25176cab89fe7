/*
 * Checks how scenarios are read: ParseScenarioJson on inline JSON, LoadScenarioFile on the shipped
 * files, a temporary file and a missing one, and ExtraIdReport on a frame. Well-formed input is
 * compared with a hand-built Scenario as a whole, so any change to a default or to how a field is
 * read shows up as a mismatch. Bad input is checked by a fragment of the error text and by the
 * rule that a failed parse returns an empty Scenario. The shipped scenario directory and the JSON
 * example in the docs are parsed as they stand, so edits to them must keep them valid.
 */
#include "sim/Scenario.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

namespace tarnscope {
namespace {

// Built from the compile-time source directory, so the tests find the files whatever the working
// directory is.
const std::filesystem::path SCENARIO_DIR = std::filesystem::path(TARNSCOPE_SOURCE_DIR) / "scenarios";

// An unexpected error is recorded as a non-fatal failure together with the input text; the
// scenario is still returned, so the caller's comparison also runs.
Scenario Parse(const std::string& text)
{
    std::string error;
    Scenario scenario = ParseScenarioJson(text, error);
    EXPECT_EQ(error, "") << text;
    return scenario;
}

TEST(ScenarioJson, EmptyObjectIsOneHealthyFramePluggedAtStart)
{
    // The expected result for "{}" is one default FrameSpec named frame1, plugged at time 0; the
    // checks below pin the defaults this frame carries.
    FrameSpec frame;
    frame.name = "frame1";
    Scenario expected;
    expected.frames = { frame };
    expected.timeline = { { 0, TimelineEvent::Action::Plug, "frame1" } };

    EXPECT_EQ(Parse("{}"), expected);
    EXPECT_EQ(frame.vendorId, 0xA3F0);
    EXPECT_EQ(frame.productId, 0xD400);
    EXPECT_EQ(frame.boardSize, 82);
    EXPECT_EQ(frame.faults, FrameFaults {});
}

TEST(ScenarioJson, ReadsEveryField)
{
    // Covers the number forms the parser takes: a seed above the 32-bit signed range, a vendor id
    // with a lowercase 0x prefix, a product id with none, and hex byte strings with or without
    // spaces. The timeline is given out of time order.
    const Scenario parsed = Parse(R"({
        "seed": 4000000000,
        "frames": [{
            "name": "left", "kind": "frame", "vendorId": "0x04b4", "productId": "C001",
            "interfaces": "one", "boardSize": 89, "firmware": 7,
            "serialId": "A1 A2 A3 A4 A5 A6 A7 A8 A9 AA AB AC", "serialOffset": 30,
            "identifyStatus": "05", "extraId": "08DC11", "packetsPerSecond": 0, "numbering": "packetNumber",
            "faults": {
                "deadEmitters": { "x": [3, 383] }, "weakReceivers": { "y": [223] },
                "deadEmitterBlocks": { "x": [5] }, "weakReceiverBlocks": { "y": [0, 3] },
                "emitterChainBreakAfter": 9, "receiverChainBreakAfter": 0, "noise": 0.25,
                "neverAnswerIdentify": true, "neverConfirmScan": true, "answerDelayMs": 250, "malformedRate": 1
            },
            "advance": {
                "reportsPerSecond": 40, "deadPositions": { "x": [70, 71], "y": [5] },
                "interferencePositions": { "x": [100] }, "interferenceRate": 0.5
            }
        },
        { "name": "mouse", "kind": "mouse" }],
        "timeline": [
            { "atMs": 3000, "unplug": "left" },
            { "atMs": 0, "plug": "left" },
            { "atMs": 3000, "plug": "mouse" }
        ]
    })");

    FrameSpec left;
    left.name = "left";
    left.vendorId = 0x04B4;
    left.productId = 0xC001;
    left.interfaces = InterfaceLayout::One;
    left.boardSize = 89;
    left.firmware = 7;
    left.serialId = { 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9, 0xAA, 0xAB, 0xAC };
    left.serialOffset = 30;
    left.identifyStatus = 0x05;
    left.extraId = HidReport { 0x08, 0xDC, 0x11 };
    left.packetsPerSecond = 0;
    left.numbering = PacketNumbering::PacketNumber;
    // Per-axis lists become { x, y } pairs: "x": [3, 383] gives { { 3, 383 }, {} }. 383 passes
    // here for board size 89, while the bad-input cases refuse 336 for the default frame, so the
    // allowed position range depends on the frame.
    left.faults = { .deadEmitters = { { 3, 383 }, {} },
        .weakReceivers = { {}, { 223 } },
        .deadEmitterBlocks = { { 5 }, {} },
        .weakReceiverBlocks = { {}, { 0, 3 } },
        .emitterChainBreakAfter = 9,
        .receiverChainBreakAfter = 0,
        .noise = 0.25,
        .neverAnswerIdentify = true,
        .neverConfirmScan = true,
        .answerDelayMs = 250,
        .malformedRate = 1.0 };
    left.advance = { .reportsPerSecond = 40,
        .deadPositions = { { 70, 71 }, { 5 } },
        .interferencePositions = { { 100 }, {} },
        .interferenceRate = 0.5 };
    // A mouse gets its own default vendor and product ids, not the frame defaults checked in the
    // first test.
    FrameSpec mouse;
    mouse.name = "mouse";
    mouse.kind = DeviceKind::Mouse;
    mouse.vendorId = 0x046D;
    mouse.productId = 0xC077;

    Scenario expected;
    expected.seed = 4000000000u;
    expected.frames = { left, mouse };
    // Sorted by time; events at the same time keep their order.
    expected.timeline = { { 0, TimelineEvent::Action::Plug, "left" }, { 3000, TimelineEvent::Action::Unplug, "left" },
        { 3000, TimelineEvent::Action::Plug, "mouse" } };
    EXPECT_EQ(parsed, expected);
}

TEST(ScenarioJson, BadInputGivesAnErrorAndAnEmptyScenario)
{
    // errorPart is matched as a substring, so each case pins only the telling part: the path into
    // the JSON such as frames[0].boardSize, the offending value, or the line and column of a
    // syntax error.
    const struct {
        std::string json;
        const char* errorPart;
    } cases[] = {
        { "{ \"frames\": [ ", "scenario:1:15: syntax error" },
        { "[]", "scenario: expected an object" },
        { R"({ "frames": {} })", "scenario.frames: expected an array" },
        { R"({ "frames": [{ "boardSize": 256 }] })", "boardSize: 256 is outside 0..255" },
        { R"({ "frames": [{ "boardSize": "82" }] })", "frames[0].boardSize: expected an integer" },
        { R"({ "frames": [{ "serialId": "0102030405060708090A0B0Z" }] })", "\"0Z\" is not a hex byte" },
        { R"({ "frames": [{ "serialId": "0102" }] })", "serialId: expected 12 bytes" },
        { R"({ "frames": [{ "vendorId": "A3F" }] })", "vendorId: expected an even number of hex digits" },
        { R"({ "frames": [{ "extraId": "0955" }] })", "extraId: expected 2 to 64 bytes beginning with 08DC" },
        { R"({ "frames": [{ "serialOffset": 50 }] })",
            "serialOffset: 50 leaves no room for the end marker before the trailer at byte 63" },
        { R"({ "frames": [{ "serialOffset": 5 }] })", "serialOffset: 5 would overwrite the board size or firmware" },
        { R"({ "frames": [{ "numbering": "sometimes" }] })",
            "\"sometimes\" is not one of \"trailer\", \"packetNumber\"" },
        { R"({ "frames": [{ "faults": { "deadEmiters": { "x": [5] } } }] })", "faults.deadEmiters: unknown key" },
        { R"({ "frames": [{ "faults": { "deadEmitters": { "x": [336] } } }] })",
            "deadEmitters.x[0]: 336 is outside 0..335" },
        { R"({ "frames": [{ "faults": { "weakReceivers": { "y": [1, -1] } } }] })", "weakReceivers.y[1]" },
        { R"({ "frames": [{ "faults": { "deadEmitterBlocks": { "y": [4] } } }] })", "4 is outside 0..3" },
        { R"({ "frames": [{ "faults": { "emitterChainBreakAfter": 10 } }] })", "10 is outside -1..9" },
        { R"({ "frames": [{ "faults": { "noise": 1.5 } }] })", "noise: expected a probability" },
        { R"({ "frames": [{}, { "name": "frame1" }] })", "two frames are named \"frame1\"" },
        { R"({ "timeline": [{ "atMs": 5, "plug": "nobody" }] })", "timeline[0].plug: no frame is named \"nobody\"" },
        { R"({ "timeline": [{ "atMs": 5, "plug": "frame1", "unplug": "frame1" }] })", "exactly one of" },
        { R"({ "timeline": [{ "atMs": -5, "plug": "frame1" }] })", "atMs: -5 is outside" },
        // 2^64 - 1 and 2^64 + 1 are neither -1 nor 1.
        { R"({ "frames": [{ "faults": { "emitterChainBreakAfter": 18446744073709551615 } }] })",
            "emitterChainBreakAfter: 18446744073709551615 is outside -1..9" },
        { R"({ "seed": 18446744073709551617 })", "seed: expected an integer" },
        { R"({ "frames": [{ "faults": { "deadEmitters": { "x": [18446744073709551615] } } }] })",
            "deadEmitters.x[0]: 18446744073709551615 is outside 0..335" },
        // Scripted parts.
        { R"({ "frames": [{ "answers": { "D7": {} } }] })", "answers.D7: expected an array of answers" },
        { R"({ "frames": [{ "answers": { "D7D6": [] } }] })", "answers.D7D6: a command code is one hex byte" },
        { R"({ "frames": [{ "answers": { "D0": [{ "hex": "08", "delay": 5 }] } }] })",
            "answers.D0[0].delay: unknown key" },
        { R"({ "frames": [{ "answers": { "D0": [{ "delayMs": 60001 }] } }] })", "delayMs: 60001 is outside 0..60000" },
        { R"({ "frames": [{ "scanRange": { "x": [300, 3] } }] })",
            "scanRange.x: expected [first, last] with first <= last" },
        { R"({ "frames": [{ "streams": { "x": { "steps": [{ "hex": "08", "values": [1] }] } } }] })",
            "streams.x.steps[0]: needs exactly one of" },
        { R"({ "frames": [{ "streams": { "y": { "steps": [{ "first": 3, "values": [] }] } } }] })",
            "streams.y.steps[0].values: a data packet carries 1 to 56 values" },
        { R"({ "frames": [{ "streams": { "x": { "steps": [{ "pauseMs": 10, "repeat": 2 }] } } }] })",
            "steps[0].repeat: does not go with \"pauseMs\"" },
        { R"({ "frames": [{ "streams": { "x": { "steps": [{ "pauseMs": 10 }], "then": "repeat" } } }] })",
            "a repeating stream needs a step that sends a report" },
        { R"({ "frames": [{ "streams": { "x": { "steps": [{ "hex": "00" }], "then": "again" } } }] })",
            "\"again\" is not one of \"simulated\", \"silence\", \"repeat\"" },
        { R"({ "frames": [{ "advance": { "stream": { "steps": [{ "first": 1, "values": [2] }] } } }] })",
            "advance.stream.steps[0]: needs exactly one of \"hex\", \"touch\"" },
        { R"({ "frames": [{ "advance": { "stream": { "steps": [{ "interference": [1, 2] }] } } }] })",
            "steps[0].interference: expected 4 positions" },
        { R"({ "frames": [{ "streams": { "x": { "steps": [{ "hex": "08)" + std::string(64 * 2, '0')
                + R"(" }] } } }] })",
            "a report has at most 64 bytes, got 65" },
        { R"({ "timeline": [{ "atMs": 5, "plug": "frame1", "after": "yScanDone" }] })",
            "after: \"yScanDone\" is not one of" },
        { R"({ "timeline": [{ "atMs": 5, "plug": "frame1", "of": "frame1" }] })",
            "timeline[0].of: goes with \"after\"" },
        { R"({ "timeline": [{ "unplug": "frame1", "after": "identified", "of": "ghost" }] })",
            "of: no frame is named \"ghost\"" },
        { R"({ "frames": [{ "interfaces": "one" }], "timeline": [{ "unplug": "frame1", "interface": 1 }] })",
            "interface: 1 is outside 0..0" },
    };
    // Every case must both report an error and leave the result equal to a default-constructed
    // Scenario, so nothing read before the fault survives.
    for (const auto& c : cases) {
        std::string error;
        const Scenario scenario = ParseScenarioJson(c.json, error);
        EXPECT_NE(error.find(c.errorPart), std::string::npos) << "error: " << error << "\njson: " << c.json;
        EXPECT_EQ(scenario, Scenario {}) << c.json;
    }
}

TEST(ScenarioJson, ReadsTheScriptedParts)
{
    const Scenario parsed = Parse(R"({
        "frames": [{
            "boardSize": 47, "interfaces": "vendorFirst",
            "answers": { "D1": [], "0xd7": [{ "delayMs": 250 }, { "hex": "08 D7 00 00 05 00 C7", "delayMs": 0 }] },
            "scanRange": { "x": [3, 300] },
            "streams": {
                "x": { "steps": [{ "pauseMs": 500 }, { "first": 100, "values": [105, 106], "repeat": 21 },
                                 { "hex": "08D7", "repeat": 2 }, { "simulated": 12 }], "then": "silence" },
                "y": { "steps": [{ "hex": "08E3" }], "then": "repeat" }
            },
            "advance": {
                "reportId": "08", "interferenceStatus": "04",
                "stream": { "steps": [{ "touch": [10, 20] }, { "interference": [100, 5, 100, 6], "repeat": 3 }] }
            }
        }, { "name": "spare" }],
        "timeline": [
            { "plug": "frame1" },
            { "atMs": 2000, "unplug": "frame1", "after": "yScanConfirmed" },
            { "atMs": 10, "plug": "spare", "after": "identified", "of": "frame1" },
            { "atMs": 500, "unplug": "spare", "interface": 0 }
        ]
    })");
    ASSERT_EQ(parsed.frames.size(), 2u);
    const FrameSpec& frame = parsed.frames[0];
    EXPECT_EQ(frame.boardSize, 47) << "a size the host has no model for";
    EXPECT_EQ(frame.interfaces, InterfaceLayout::VendorFirst);

    // A scripted answer keeps its length, the number of hex bytes given with spaces allowed, here
    // 7.
    SimReport rawScanStart;
    rawScanStart.length = 7;
    std::ranges::copy(
        std::vector<std::uint8_t> { 0x08, 0xD7, 0x00, 0x00, 0x05, 0x00, 0xC7 }, rawScanStart.bytes.begin());
    // Command keys are read with or without 0x and in either case, so "0xd7" becomes 0xD7. An
    // empty list stays as an empty entry, and an answer with only delayMs has no report (nullopt).
    const std::map<std::uint8_t, std::vector<ScriptedAnswer>> answers {
        { 0xD1, {} },
        { 0xD7, { { std::nullopt, 250 }, { rawScanStart, 0 } } },
    };
    EXPECT_EQ(frame.answers, answers);
    EXPECT_EQ(frame.xRange, (ScanRange { 3, 300 }));
    // scanRange gave only x, so the y range stays unset.
    EXPECT_FALSE(frame.yRange);

    SimReport twoBytes;
    twoBytes.length = 2;
    twoBytes.bytes[0] = 0x08;
    twoBytes.bytes[1] = 0xD7;
    ASSERT_TRUE(frame.xStream);
    // The fields are kind, report, first position, values and a count; a pause keeps its
    // milliseconds in that count, as the 500 shows, and a simulated step its 12.
    const std::vector<StreamItem> xSteps {
        { StreamItem::Kind::Pause, {}, 0, {}, 500 },
        { StreamItem::Kind::Values, {}, 100, { 105, 106 }, 21 },
        { StreamItem::Kind::Report, twoBytes, 0, {}, 2 },
        { StreamItem::Kind::Simulated, {}, 0, {}, 12 },
    };
    EXPECT_EQ(frame.xStream->items, xSteps);
    EXPECT_EQ(frame.xStream->then, ScriptedStream::End::Silence);
    ASSERT_TRUE(frame.yStream);
    EXPECT_EQ(frame.yStream->then, ScriptedStream::End::Repeat);

    EXPECT_EQ(frame.advance.reportId, 0x08);
    EXPECT_EQ(frame.advance.interferenceStatus, 0x04);
    ASSERT_TRUE(frame.advance.stream);
    ASSERT_EQ(frame.advance.stream->items.size(), 2u);
    // Position reports by position: coordinate = position x 5 + 2, little-endian.
    const HidReport& touch = frame.advance.stream->items[0].report.bytes;
    // touch [10, 20] gives x1 = 10 times 5 + 2 = 52 and y1 = 20 times 5 + 2 = 102, and byte 0
    // carries the report id from advance.reportId.
    EXPECT_EQ(ParsePositionReport(touch).x1, 52);
    EXPECT_EQ(ParsePositionReport(touch).y1, 102);
    EXPECT_EQ(touch[0], 0x08);
    const HidReport& noise = frame.advance.stream->items[1].report.bytes;
    const AdvancePosition twoPoints = ParsePositionReport(noise);
    EXPECT_TRUE(twoPoints.interference);
    // interferenceStatus 0x04 lands in byte 7 of an interference report, and [100, 5, 100, 6]
    // gives 502, 27, 502, 32 by the same rule.
    EXPECT_EQ(noise[7], 0x04);
    EXPECT_EQ((std::vector<int> { twoPoints.x1, twoPoints.y1, twoPoints.x2, twoPoints.y2 }),
        (std::vector<int> { 502, 27, 502, 32 }));
    EXPECT_EQ(frame.advance.stream->items[1].repeat, 3);

    // The timeline is sorted by atMs, a missing atMs counting as 0: the plug of spare at 10 moves
    // to index 1 and the unplug after yScanConfirmed at 2000 to index 3. An event without
    // "interface" gets interfaceIndex -1.
    ASSERT_EQ(parsed.timeline.size(), 4u);
    EXPECT_EQ(parsed.timeline[1].after, PhaseMark::Identified);
    EXPECT_EQ(parsed.timeline[1].of, "frame1");
    EXPECT_EQ(parsed.timeline[1].frame, "spare");
    EXPECT_EQ(parsed.timeline[2].interfaceIndex, 0);
    EXPECT_EQ(parsed.timeline[3].after, PhaseMark::YScanConfirmed);
    EXPECT_EQ(parsed.timeline[3].atMs, 2000);
    EXPECT_EQ(parsed.timeline[3].interfaceIndex, -1);
}

// Builds the list 0,1,...,223 without a leading comma and marks all of it dead on the y axis of a
// size-89 board; with no live position left on that axis the parse must fail.
TEST(ScenarioJson, AnAxisWithoutAnyLiveAdvancePositionIsRejected)
{
    std::string positions;
    for (int p = 0; p < 224; ++p)
        positions += (p ? "," : "") + std::to_string(p);
    std::string error;
    ParseScenarioJson(
        R"({ "frames": [{ "boardSize": 89, "advance": { "deadPositions": { "y": [)" + positions + "] } } }] }", error);
    EXPECT_NE(error.find("every position of the axis is dead"), std::string::npos) << error;
}

TEST(ScenarioFiles, MissingOrBadFilesAreNamedWithTheReason)
{
    // A missing file is Unreadable, and its message is the path, a colon and the system's error
    // text.
    const std::string missing = (SCENARIO_DIR / "no-such-file.json").string();
    InputError error;
    EXPECT_FALSE(LoadScenarioFile(missing, error));
    EXPECT_EQ(error.fault, InputFault::Unreadable);
    EXPECT_EQ(error.message, missing + ": No such file or directory");

    // The process id in the name keeps parallel runs from sharing the file.
    const auto bad = std::filesystem::temp_directory_path() / ("tarnscope-scenario-" + std::to_string(::getpid()));
    std::ofstream(bad) << R"({ "frames": [{ "boardSize": 256 }] })";
    EXPECT_FALSE(LoadScenarioFile(bad.string(), error));
    std::filesystem::remove(bad);
    EXPECT_EQ(error.fault, InputFault::BadData);
    // rfind from position 0 can only match at the start, so this checks that the message begins
    // with the path followed by the full JSON path of the bad field.
    EXPECT_EQ(error.message.rfind(bad.string() + ": scenario.frames[0].boardSize: 256 is outside 0..255", 0), 0U)
        << error.message;
}

// Every .json file in the directory must load and hold at least one frame; the collected names
// must include the expected list, so extra files are allowed but none of these may go missing.
TEST(ScenarioFiles, EveryShippedScenarioParses)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(SCENARIO_DIR)) {
        if (entry.path().extension() != ".json")
            continue;
        InputError error;
        const auto scenario = LoadScenarioFile(entry.path().string(), error);
        EXPECT_TRUE(scenario.has_value()) << error.message;
        // Written as scenario && ... so a failed load is reported once, by the check above.
        EXPECT_FALSE(scenario && scenario->frames.empty()) << entry.path();
        names.push_back(entry.path().filename().string());
    }
    // std::ranges::includes needs both ranges sorted; the expected list is written in sorted
    // order.
    std::ranges::sort(names);
    const std::vector<std::string> expected { "advance.json", "default.json", "healthy.json", "one-interface.json",
        "rx-chain-run.json", "scattered.json", "silent-frame.json", "two-frames.json", "tx-chain-run.json",
        "unplug-mid-scan.json", "x-scattered.json" };
    EXPECT_TRUE(std::ranges::includes(names, expected)) << "shipped: " << testing::PrintToString(names);
}

TEST(ScenarioFiles, DocumentedExampleParses)
{
    std::ifstream doc(std::filesystem::path(TARNSCOPE_SOURCE_DIR) / "docs" / "virtual-frame.md");
    const std::string text((std::istreambuf_iterator<char>(doc)), std::istreambuf_iterator<char>());
    // The first json fence in the document is parsed; the 8 skips the characters of "```json\n".
    const auto begin = text.find("```json\n");
    ASSERT_NE(begin, std::string::npos);
    // If no closing fence follows, end is npos and substr takes the rest of the text.
    const auto end = text.find("```", begin + 8);
    const Scenario scenario = Parse(text.substr(begin + 8, end - begin - 8));
    ASSERT_EQ(scenario.frames.size(), 2u);
    EXPECT_EQ(scenario.frames[0].advance.deadPositions.x, (std::vector<int> { 70, 71, 72, 80 }));
    EXPECT_EQ(scenario.timeline.size(), 3u);
}

TEST(ScenarioFiles, DefaultFileIsTheDefaultScenario)
{
    InputError error;
    const auto scenario = LoadScenarioFile((SCENARIO_DIR / "default.json").string(), error);
    ASSERT_TRUE(scenario) << error.message;
    // default.json must equal DefaultScenario() as a whole, so neither can change without the
    // other.
    EXPECT_EQ(*scenario, DefaultScenario());
}

TEST(ScenarioExtraId, DerivedFromTheSerialUnlessConfigured)
{
    FrameSpec frame;
    // With no extraId set, the report is 08 DC, the value 12 in byte 2, the 12 serial bytes in
    // bytes 3 to 14, zeros in bytes 15 to 62 and 0x55 in byte 63.
    const HidReport derived = ExtraIdReport(frame);
    EXPECT_EQ(derived[0], 0x08);
    EXPECT_EQ(derived[1], 0xDC);
    EXPECT_EQ(derived[2], 12);
    EXPECT_TRUE(std::equal(frame.serialId.begin(), frame.serialId.end(), derived.begin() + 3));
    EXPECT_TRUE(std::all_of(derived.begin() + 15, derived.begin() + 63, [](std::uint8_t b) { return b == 0; }));
    EXPECT_EQ(derived[63], 0x55);

    // A configured extraId is returned as it is, with no serial filled in.
    frame.extraId = HidReport { 0x08, 0xDC, 0x99 };
    EXPECT_EQ(ExtraIdReport(frame), *frame.extraId);
}

} // namespace
} // namespace tarnscope
