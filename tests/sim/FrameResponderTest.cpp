/*
 * Tests FrameResponder, a simulated LED frame that answers host command reports and feeds a report
 * stream. Its output is checked byte by byte and through the host's own ClassifyInputReport and
 * ParsePositionReport. A command goes into onCommand, which returns timed answers; scan and
 * advance commands also switch the stream that nextStreamReport hands out one report per call.
 * FrameSpec sets the board, faults, scripted answers and scripted streams, and the seed given to
 * the constructor makes every random choice repeatable. LightField, which decides which positions
 * are dark or weak, is also checked on its own.
 */
#include "sim/FrameResponder.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <initializer_list>
#include <set>
#include <sstream>
#include <utility>
#include <vector>

namespace tarnscope {
namespace {

using Bytes = std::initializer_list<std::pair<std::size_t, std::uint8_t>>;

// Answers reuse the command layout, so an expected answer starts from BuildCommand with the same
// code and parameter and then overwrites the listed byte positions.
HidReport Answer(std::uint8_t code, std::uint8_t parameter, Bytes extra = {})
{
    HidReport report = BuildCommand(code, parameter);
    for (auto [at, value] : extra)
        report[at] = value;
    return report;
}

// value() throws when no report is due, so this helper only fits while a stream is running.
std::vector<HidReport> Take(FrameResponder& frame, int count)
{
    std::vector<HidReport> reports;
    for (int i = 0; i < count; ++i)
        reports.push_back(frame.nextStreamReport().value().bytes);
    return reports;
}

// Dead emitters and weak receivers on both axes; the sweep test checks each listed position
// against its value band.
FrameSpec FaultyFrame()
{
    FrameSpec setup;
    setup.faults.deadEmitters = { { 10, 11, 300 }, { 20 } };
    setup.faults.weakReceivers = { { 30 }, { 40, 41 } };
    return setup;
}

TEST(FrameResponder, AnswersCommandsByteExact)
{
    // serialOffset moves the twelve serial bytes and their framing bytes from 14 to 30, and
    // identifyStatus replaces the default parameter byte 0x01.
    FrameSpec offsetSerial;
    offsetSerial.serialOffset = 30;
    offsetSerial.identifyStatus = 0x28;
    FrameSpec configuredExtra;
    configuredExtra.extraId = HidReport { 0x08, 0xDC, 0x42, 0x43 };

    // Identify answers carry board size 82 at byte 4 and firmware 3 at byte 5, as the host test
    // below reads them. Scan answers hold the last position of their axis in bytes 5 and 6, high
    // byte first: 0x014F is 335 for the 336 X positions, and 0x00E7 is 231 for the 232 Y
    // positions.
    const struct {
        const char* name;
        FrameSpec setup;
        HidReport command;
        HidReport answer;
    } cases[] = {
        { "identify", FrameSpec {}, BuildIdentifyCommand({}),
            Answer(0xD0, 0x01,
                { { 4, 82 }, { 5, 3 }, { 14, 0x1D }, { 15, 1 }, { 16, 2 }, { 17, 3 }, { 18, 4 }, { 19, 5 }, { 20, 6 },
                    { 21, 7 }, { 22, 8 }, { 23, 9 }, { 24, 10 }, { 25, 11 }, { 26, 12 }, { 27, 0x1D } }) },
        { "identify, serial at 30", offsetSerial, BuildIdentifyCommand({}),
            Answer(0xD0, 0x28,
                { { 4, 82 }, { 5, 3 }, { 30, 0x1D }, { 31, 1 }, { 32, 2 }, { 33, 3 }, { 34, 4 }, { 35, 5 }, { 36, 6 },
                    { 37, 7 }, { 38, 8 }, { 39, 9 }, { 40, 10 }, { 41, 11 }, { 42, 12 }, { 43, 0x1D } }) },
        { "handshake", FrameSpec {}, BuildHandshakeCommand({}), Answer(0xD1, 0x28) },
        { "extra id", configuredExtra, BuildCommand(HID_CMD_EXTRA_ID), *configuredExtra.extraId },
        { "diag enter", FrameSpec {}, BuildDiagModeCommand(true), Answer(0xD8, 0x01) },
        { "diag leave", FrameSpec {}, BuildDiagModeCommand(false), Answer(0xD8, 0x01) },
        { "advance enter", FrameSpec {}, BuildAdvanceEnterCommand(1920, 1080), Answer(0xD2, 0x01) },
        { "advance leave", FrameSpec {}, BuildCommand(HID_CMD_ADVANCE_LEAVE), Answer(0xD4, 0x01) },
        { "scan X", FrameSpec {}, BuildCommand(0xD6), Answer(0xD6, 0, { { 5, 0x01 }, { 6, 0x4F } }) },
        { "scan X TX", FrameSpec {}, BuildCommand(0xE0), Answer(0xE0, 0, { { 5, 0x01 }, { 6, 0x4F } }) },
        { "scan X RX", FrameSpec {}, BuildCommand(0xE1), Answer(0xE1, 0, { { 5, 0x01 }, { 6, 0x4F } }) },
        { "scan Y", FrameSpec {}, BuildCommand(0xD7), Answer(0xD7, 0, { { 5, 0x00 }, { 6, 0xE7 } }) },
        { "scan Y TX", FrameSpec {}, BuildCommand(0xE2), Answer(0xE2, 0, { { 5, 0x00 }, { 6, 0xE7 } }) },
        { "scan Y RX", FrameSpec {}, BuildCommand(0xE3), Answer(0xE3, 0, { { 5, 0x00 }, { 6, 0xE7 } }) },
    };
    for (const auto& c : cases) {
        FrameResponder frame(c.setup, 1);
        // Each command gets exactly one answer, with no delay.
        EXPECT_EQ(frame.onCommand(c.command), (std::vector<TimedReport> { { c.answer, 0 } })) << c.name;
    }
}

// The host's classifier must read each answer as the matching kind, and take size, firmware and
// serial from the identify answer.
TEST(FrameResponder, HostTakesTheAnswersAsIntended)
{
    FrameResponder frame(FrameSpec {}, 1);
    const ClassifiedReport identify
        = ClassifyInputReport(frame.onCommand(BuildIdentifyCommand({}))[0].report.bytes, false);
    EXPECT_EQ(identify.kind, ReportKind::IdentifyAnswer);
    EXPECT_EQ(identify.boardSize, 82);
    EXPECT_EQ(identify.firmware, 3);
    EXPECT_TRUE(identify.hasSerialId);
    EXPECT_EQ(identify.serialId, FrameSpec {}.serialId);
    EXPECT_EQ(ClassifyInputReport(frame.onCommand(BuildHandshakeCommand({}))[0].report.bytes, false).kind,
        ReportKind::HandshakeAnswer);
    EXPECT_EQ(ClassifyInputReport(frame.onCommand(BuildCommand(HID_CMD_EXTRA_ID))[0].report.bytes, true).kind,
        ReportKind::ExtraIdAnswer);
    const ClassifiedReport scan = ClassifyInputReport(frame.onCommand(BuildCommand(0xE3))[0].report.bytes, true);
    EXPECT_EQ(scan.kind, ReportKind::ScanStartAnswer);
    EXPECT_EQ(scan.axis, SCAN_AXIS_Y);
    // A half-open Y range of 0 to 232, from the last position 231 carried in the answer.
    EXPECT_EQ(scan.range, (AxisRange { 0, 232 }));
    // Diag, advance enter and advance leave answers each set the host's response flag.
    for (std::uint8_t code : { HID_CMD_DIAG_MODE, HID_CMD_ADVANCE_ENTER, HID_CMD_ADVANCE_LEAVE })
        EXPECT_EQ(ClassifyInputReport(frame.onCommand(BuildCommand(code, 1))[0].report.bytes, true).responseFlag,
            ResponseFlagChange::Set)
            << int(code);
}

TEST(FrameResponder, IgnoresWhatItDoesNotKnowAndFaultsSilenceIt)
{
    FrameSpec silent;
    // With both faults, identify and scan get no answer and the scan starts no stream, while the
    // handshake is still answered.
    silent.faults.neverAnswerIdentify = true;
    silent.faults.neverConfirmScan = true;
    FrameResponder frame(silent, 1);
    EXPECT_TRUE(frame.onCommand(BuildIdentifyCommand({})).empty());
    EXPECT_TRUE(frame.onCommand(BuildCommand(HID_CMD_SCAN_X)).empty());
    EXPECT_EQ(frame.stream(), FrameResponder::Stream::None);
    EXPECT_EQ(frame.onCommand(BuildHandshakeCommand({})).size(), 1u);

    FrameResponder healthy(FrameSpec {}, 1);
    HidReport wrongId = BuildCommand(HID_CMD_IDENTIFY);
    // Byte 0 is the report id; a wrong one is ignored.
    wrongId[0] = 9;
    EXPECT_TRUE(healthy.onCommand(wrongId).empty());
    // An unknown command code gets no answer.
    EXPECT_TRUE(healthy.onCommand(BuildCommand(0xC0)).empty());
    // A report of only 10 bytes is ignored even with a valid scan code.
    EXPECT_TRUE(healthy.onCommand(std::span<const std::uint8_t>(BuildCommand(HID_CMD_SCAN_X).data(), 10)).empty());
}

// One parameter set per scan code, with the packet numbering the frame is told to use.
struct ScanCase {
    std::uint8_t code;
    PacketNumbering numbering;
};

class FrameResponderScan : public testing::TestWithParam<ScanCase> { };

TEST_P(FrameResponderScan, SweepsWithFaultsInTheirBands)
{
    const auto [code, numbering] = GetParam();
    FrameSpec setup = FaultyFrame();
    setup.numbering = numbering;
    FrameResponder frame(setup, 7);
    frame.onCommand(BuildCommand(code));
    const int axis = IsXScanCode(code) ? SCAN_AXIS_X : SCAN_AXIS_Y;
    // 336 X and 232 Y positions, 56 values per packet.
    const int length = axis == SCAN_AXIS_X ? 336 : 232;
    // Rounded-up packet count: 336 gives 6 packets and 232 gives 5, the last holding 232 - 224 = 8
    // values.
    const int packetsPerSweep = (length + 55) / 56;
    // TX scans show only emitter faults, RX scans only receiver faults, and plain scans show both.
    const bool showsEmitters = code != HID_CMD_SCAN_X_RX && code != HID_CMD_SCAN_Y_RX;
    const bool showsReceivers = code != HID_CMD_SCAN_X_TX && code != HID_CMD_SCAN_Y_TX;
    const auto& dead = axis == SCAN_AXIS_X ? setup.faults.deadEmitters.x : setup.faults.deadEmitters.y;
    const auto& weak = axis == SCAN_AXIS_X ? setup.faults.weakReceivers.x : setup.faults.weakReceivers.y;

    int expectedFirst = 0;
    // Two full sweeps, so the wrap back to position 0 is checked too.
    for (int i = 0; i < 2 * packetsPerSweep; ++i) {
        const HidReport packet = frame.nextStreamReport().value().bytes;
        const ClassifiedReport out = ClassifyInputReport(packet, true);
        ASSERT_EQ(out.kind, ReportKind::DataPacket) << "packet " << i;
        EXPECT_EQ(out.axis, axis);
        EXPECT_EQ(packet[1], code);
        EXPECT_EQ(out.range.first, expectedFirst);
        EXPECT_EQ(out.range.end, std::min(expectedFirst + 56, length));
        EXPECT_EQ(out.valueCount, out.range.end - out.range.first);
        // Byte 63 holds 0x55 with trailer numbering, or otherwise the packet's index within its
        // sweep.
        EXPECT_EQ(packet[63], numbering == PacketNumbering::Trailer ? 0x55 : i % packetsPerSweep);
        for (int j = 0; j < out.valueCount; ++j) {
            const int position = out.range.first + j;
            // Values begin at byte 7.
            const int value = packet[7 + static_cast<std::size_t>(j)];
            SCOPED_TRACE(testing::Message() << "position " << position << " value " << value);
            // Dead emitters read at most 105, weak receivers 124 to 130, and everything else 150
            // to 240. A position on both lists counts as dead when the scan shows emitters.
            if (showsEmitters && std::ranges::find(dead, position) != dead.end()) {
                EXPECT_LE(value, 105);
            } else if (showsReceivers && std::ranges::find(weak, position) != weak.end()) {
                EXPECT_GE(value, 124);
                EXPECT_LE(value, 130);
            } else {
                EXPECT_GE(value, 150);
                EXPECT_LE(value, 240);
            }
        }
        // After the last packet of a sweep, the next one starts at 0 again.
        expectedFirst = out.range.end == length ? 0 : out.range.end;
    }
}

// Each of the six scan codes runs once, with the numbering alternating between them; the name
// lambda prints the code in upper-case hex, as in "D6_trailer".
INSTANTIATE_TEST_SUITE_P(Codes, FrameResponderScan,
    testing::Values(ScanCase { 0xD6, PacketNumbering::Trailer }, ScanCase { 0xE0, PacketNumbering::PacketNumber },
        ScanCase { 0xE1, PacketNumbering::Trailer }, ScanCase { 0xD7, PacketNumbering::PacketNumber },
        ScanCase { 0xE2, PacketNumbering::Trailer }, ScanCase { 0xE3, PacketNumbering::PacketNumber }),
    [](const testing::TestParamInfo<ScanCase>& info) {
        std::ostringstream name;
        name << std::hex << std::uppercase << int { info.param.code }
             << (info.param.numbering == PacketNumbering::Trailer ? "_trailer" : "_packet_number");
        return name.str();
    });

// Like a real frame's: each healthy LED keeps its own level from sweep to
// sweep, so the live view's jump marks point at LEDs that really flicker.
TEST(FrameResponder, HealthyLedsReadSteadilyAtLevelsOfTheirOwn)
{
    FrameResponder frame(FrameSpec {}, 7);
    frame.onCommand(BuildCommand(HID_CMD_SCAN_X));
    constexpr int LEDS = 336, SWEEPS = 20;
    std::vector<int> low(LEDS, 255), high(LEDS, 0);
    // Six packets make one X sweep, so 120 packets are 20 sweeps.
    for (int i = 0; i < SWEEPS * 6; ++i) {
        const HidReport packet = frame.nextStreamReport().value().bytes;
        const ClassifiedReport out = ClassifyInputReport(packet, true);
        ASSERT_EQ(out.kind, ReportKind::DataPacket);
        for (int j = 0; j < out.valueCount; ++j) {
            const auto p = static_cast<std::size_t>(out.range.first + j);
            low[p] = std::min<int>(low[p], packet[7 + static_cast<std::size_t>(j)]);
            high[p] = std::max<int>(high[p], packet[7 + static_cast<std::size_t>(j)]);
        }
    }
    for (int p = 0; p < LEDS; ++p) {
        const auto i = static_cast<std::size_t>(p);
        // Across all 20 sweeps each LED stays within twice HEALTHY_JITTER and inside the healthy
        // band.
        EXPECT_LE(high[i] - low[i], 2 * HEALTHY_JITTER) << p;
        EXPECT_GE(low[i], HEALTHY_VALUE_MIN) << p;
        EXPECT_LE(high[i], HEALTHY_VALUE_MAX) << p;
    }
    // The LEDs' own levels spread over more than 60 steps.
    EXPECT_GT(*std::ranges::max_element(low) - *std::ranges::min_element(low), 60) << "levels spread over the band";
}

// The expected spans show blocks counted along a chain: emitters run through X first and then Y,
// receivers through Y first and then X. A break after block n darkens blocks 0 to n. X blocks are
// 64 wide; on Y the first block ends at 40 and the rest are 64 wide. So emitterChainBreakAfter 7
// covers X blocks 0 to 5, all 336 positions, and Y blocks 0 and 1, ending at 104.
TEST(FrameResponder, ChainBreaksAndFailedBlocksDarkenWholeBlocks)
{
    struct Span {
        int axis, first, end;
    };
    FrameFaults txRun, txIntoY, rxRun, rxIntoX, xBlocks, yBlock;
    txRun.emitterChainBreakAfter = 1;
    txIntoY.emitterChainBreakAfter = 7;
    rxRun.receiverChainBreakAfter = 0;
    rxIntoX.receiverChainBreakAfter = 5;
    xBlocks.deadEmitterBlocks.x = { 1, 2 };
    yBlock.weakReceiverBlocks.y = { 3 };
    const struct {
        const char* name;
        FrameFaults faults;
        std::vector<Span> dark;
        std::vector<Span> weak;
    } cases[] = {
        { "emitters broken after X block 1", txRun, { { SCAN_AXIS_X, 0, 128 } }, {} },
        { "emitters broken after Y block 1", txIntoY, { { SCAN_AXIS_X, 0, 336 }, { SCAN_AXIS_Y, 0, 104 } }, {} },
        { "receivers broken after Y block 0", rxRun, {}, { { SCAN_AXIS_Y, 0, 40 } } },
        { "receivers broken after X block 1", rxIntoX, {}, { { SCAN_AXIS_Y, 0, 232 }, { SCAN_AXIS_X, 0, 128 } } },
        { "X emitter blocks 1 and 2", xBlocks, { { SCAN_AXIS_X, 64, 192 } }, {} },
        { "Y receiver block 3", yBlock, {}, { { SCAN_AXIS_Y, 168, 232 } } },
    };
    // Dereferenced unchecked, relying on board 82 having a geometry.
    const BoardGeometry& geometry = *FindBoardGeometry(82);
    // Whether position p on the axis lies in one of the half-open spans.
    const auto inside = [](const std::vector<Span>& spans, int axis, int p) {
        return std::ranges::any_of(spans, [&](const Span& s) { return s.axis == axis && p >= s.first && p < s.end; });
    };
    for (const auto& c : cases) {
        // LightField is built straight from geometry and faults, without a responder.
        const LightField field(geometry, c.faults);
        for (int axis : { SCAN_AXIS_X, SCAN_AXIS_Y }) {
            for (int p = 0; p < geometry.axisLength(axis); ++p) {
                EXPECT_EQ(field.isDeadEmitter(axis, p), inside(c.dark, axis, p))
                    << c.name << " axis " << axis << " " << p;
                EXPECT_EQ(field.isWeakReceiver(axis, p), inside(c.weak, axis, p))
                    << c.name << " axis " << axis << " " << p;
            }
        }
    }
}

TEST(FrameResponder, MalformedPacketsAreEachOfTheThreeKinds)
{
    FrameSpec setup;
    // A rate of 1 makes every packet malformed.
    setup.faults.malformedRate = 1;
    FrameResponder frame(setup, 3);
    frame.onCommand(BuildCommand(HID_CMD_SCAN_X));
    int wrongId = 0, dropped = 0, overCount = 0;
    for (const HidReport& packet : Take(frame, 300)) {
        const ClassifiedReport out = ClassifyInputReport(packet, true);
        // A wrong report id must be ignored. A count byte over 56 still gives a data packet,
        // clamped to 56 values. Any other packet must be ignored as well, with its trailer byte
        // shown on failure.
        if (packet[0] != HID_REPORT_ID) {
            ++wrongId;
            EXPECT_EQ(out.kind, ReportKind::Ignored);
        } else if (packet[2] > 56) {
            ++overCount;
            EXPECT_EQ(out.kind, ReportKind::DataPacket);
            EXPECT_EQ(out.valueCount, 56);
        } else {
            ++dropped;
            EXPECT_EQ(out.kind, ReportKind::Ignored) << "trailer " << int(packet[63]);
        }
    }
    // With seed 3 and 300 packets, each kind turns up.
    EXPECT_GT(wrongId, 0);
    EXPECT_GT(dropped, 0);
    EXPECT_GT(overCount, 0);
}

TEST(FrameResponder, AdvanceModeSweepsLivePositionsAndInterferesWhereConfigured)
{
    FrameSpec setup;
    // Board 89 gives 384 X and 224 Y live positions, as the expected sets below show.
    setup.boardSize = 89;
    setup.advance.deadPositions = { { 70, 71, 72, 80 }, { 5 } };
    setup.advance.interferencePositions = { { 100 }, {} };
    setup.advance.interferenceRate = 0.2;
    FrameResponder frame(setup, 5);
    frame.onCommand(BuildAdvanceEnterCommand(1920, 1080));
    ASSERT_EQ(frame.stream(), FrameResponder::Stream::Advance);

    std::set<int> xSeen, ySeen;
    int interference = 0;
    for (const HidReport& report : Take(frame, 1200)) {
        // Outside advance mode the host must not act on them.
        EXPECT_EQ(ClassifyInputReport(report, true).responseFlag, ResponseFlagChange::None);
        const AdvancePosition p = ParsePositionReport(report);
        // Positions are reported as 5 * p + 2, so position 70 reads 352.
        EXPECT_EQ(p.x1 % 5, 2);
        EXPECT_EQ(p.y1 % 5, 2);
        if (p.interference) {
            ++interference;
            // Interference reports name the configured X position 100 and Y position 223, the last
            // one.
            EXPECT_EQ(
                std::vector<int>({ p.x1 / 5, p.x2 / 5, p.y1 / 5, p.y2 / 5 }), std::vector<int>({ 100, 100, 223, 223 }));
        } else {
            xSeen.insert(p.x1 / 5);
            ySeen.insert(p.y1 / 5);
        }
    }
    EXPECT_GT(interference, 0);
    // Every live position must turn up within 1200 reports, and dead ones never.
    std::set<int> xExpected, yExpected;
    for (int x = 0; x < 384; ++x)
        if (x != 70 && x != 71 && x != 72 && x != 80)
            xExpected.insert(x);
    for (int y = 0; y < 224; ++y)
        if (y != 5)
            yExpected.insert(y);
    EXPECT_EQ(xSeen, xExpected);
    EXPECT_EQ(ySeen, yExpected);

    // Leaving advance mode ends the stream.
    frame.onCommand(BuildCommand(HID_CMD_ADVANCE_LEAVE));
    EXPECT_EQ(frame.stream(), FrameResponder::Stream::None);
}

TEST(FrameResponder, MalformedPositionReportsNameCoordinatesFrom4000)
{
    FrameSpec setup;
    setup.faults.malformedRate = 1;
    FrameResponder frame(setup, 5);
    frame.onCommand(BuildAdvanceEnterCommand(800, 600));
    // With every report malformed, each names coordinates from 4000 up on both axes.
    for (const HidReport& report : Take(frame, 50)) {
        const AdvancePosition p = ParsePositionReport(report);
        EXPECT_GE(p.x1, 4000);
        EXPECT_GE(p.y1, 4000);
    }
}

TEST(FrameResponder, StreamFollowsTheLastCommand)
{
    // Scan commands and diag leave set the stream, while diag enter and an advance leave without
    // an advance run keep it.
    FrameResponder frame(FrameSpec {}, 1);
    frame.onCommand(BuildCommand(HID_CMD_SCAN_X));
    Take(frame, 3);
    frame.onCommand(BuildDiagModeCommand(true));
    EXPECT_EQ(frame.nextStreamReport()->bytes[4], 168); // diag enter keeps the stream: packet 3 starts at 168

    // A new scan restarts at position 0 on its own axis.
    frame.onCommand(BuildCommand(HID_CMD_SCAN_Y_RX));
    const ClassifiedReport y = ClassifyInputReport(frame.nextStreamReport()->bytes, true);
    EXPECT_EQ(y.axis, SCAN_AXIS_Y);
    EXPECT_EQ(y.range.first, 0);

    frame.onCommand(BuildCommand(HID_CMD_ADVANCE_LEAVE)); // no advance run: the scan goes on
    EXPECT_EQ(frame.stream(), FrameResponder::Stream::Scan);
    frame.onCommand(BuildDiagModeCommand(false));
    EXPECT_EQ(frame.stream(), FrameResponder::Stream::None);
}

// The same seed must give identical reports across a scan switch, with noise and malformed packets
// on, and another seed different ones.
TEST(FrameResponder, SameSeedSameReports)
{
    FrameSpec setup = FaultyFrame();
    setup.faults.noise = 0.2;
    setup.faults.malformedRate = 0.1;
    const auto run = [&](std::uint32_t seed) {
        FrameResponder frame(setup, seed);
        frame.onCommand(BuildCommand(HID_CMD_SCAN_X));
        auto reports = Take(frame, 40);
        frame.onCommand(BuildCommand(HID_CMD_SCAN_Y));
        std::ranges::copy(Take(frame, 40), std::back_inserter(reports));
        return reports;
    };
    EXPECT_EQ(run(11), run(11));
    EXPECT_NE(run(11), run(12));
}

// Copies the bytes into the fixed-size report and records how many count; the rest keep their
// default.
SimReport Raw(std::vector<std::uint8_t> bytes)
{
    SimReport report;
    std::ranges::copy(bytes, report.bytes.begin());
    report.length = bytes.size();
    return report;
}

TEST(FrameResponder, ScriptedAnswersReplaceDelayOrSilenceTheUsualOnes)
{
    FrameSpec setup;
    // Answers without a scripted delay wait 20 ms.
    setup.faults.answerDelayMs = 20;
    const SimReport shortIdentify = Raw({ 0x08, 0xD0, 0x01 });
    // An empty script: the handshake gets no answer.
    setup.answers[HID_CMD_HANDSHAKE] = {};
    // A null report means the usual answer, here delayed 250 ms.
    setup.answers[HID_CMD_SCAN_Y] = { { std::nullopt, 250 } };
    // Identify gets two answers: the short scripted one at the default 20 ms, then the usual one
    // at 5 ms.
    setup.answers[HID_CMD_IDENTIFY] = { { shortIdentify, std::nullopt }, { std::nullopt, 5 } };
    setup.answers[0xC0] = { { Raw({ 0x08, 0xC0 }), 0 } };
    FrameResponder frame(setup, 1);
    // A default responder supplies the usual answers to compare with.
    FrameResponder usual(FrameSpec {}, 1);

    EXPECT_TRUE(frame.onCommand(BuildHandshakeCommand({})).empty());
    EXPECT_EQ(frame.onCommand(BuildIdentifyCommand({})),
        (std::vector<TimedReport> {
            { shortIdentify, 20 }, { usual.onCommand(BuildIdentifyCommand({}))[0].report, 5 } }));
    EXPECT_EQ(frame.onCommand(BuildCommand(0xC0)), (std::vector<TimedReport> { { Raw({ 0x08, 0xC0 }), 0 } }))
        << "a code the frame does not know answers as scripted";
    // Unscripted codes keep the usual answer, with the default delay.
    EXPECT_EQ(frame.onCommand(BuildCommand(HID_CMD_SCAN_X)),
        (std::vector<TimedReport> { { usual.onCommand(BuildCommand(HID_CMD_SCAN_X))[0].report, 20 } }));

    const std::vector<TimedReport> late = frame.onCommand(BuildCommand(HID_CMD_SCAN_Y));
    ASSERT_EQ(late.size(), 1u);
    EXPECT_EQ(late[0].delayMs, 250);
    EXPECT_EQ(ClassifyInputReport(late[0].report.bytes, true).kind, ReportKind::ScanStartAnswer);
    EXPECT_EQ(frame.stream(), FrameResponder::Stream::Scan) << "the command still starts its stream";
}

TEST(FrameResponder, ScriptedStreamPlaysItsStepsAtThePaceThenEndsAsTold)
{
    FrameSpec setup;
    setup.packetsPerSecond = 100; // a pause of 30 ms is three beats
    const SimReport wrongAxis = Raw({ 0x08, 0xD7, 0x01 });
    // Item fields as the steps below use them: kind, report, first position, values, and a last
    // field that is milliseconds for a pause and a report count for the other kinds.
    setup.xStream = ScriptedStream { {
                                         { StreamItem::Kind::Pause, {}, 0, {}, 30 },
                                         { StreamItem::Kind::Values, {}, 100, { 105, 106 }, 2 },
                                         { StreamItem::Kind::Report, wrongAxis, 0, {}, 1 },
                                         { StreamItem::Kind::Simulated, {}, 0, {}, 1 },
                                     },
        ScriptedStream::End::Silence };
    FrameResponder frame(setup, 1);
    frame.onCommand(BuildCommand(HID_CMD_SCAN_X_TX));

    for (int beat = 0; beat < 3; ++beat)
        EXPECT_FALSE(frame.nextStreamReport()) << "pause beat " << beat;
    // The values step gives parameter 2, the value count, with first position 100 in byte 4, last
    // position 101 in byte 6 and the values from byte 7.
    HidReport values = Answer(HID_CMD_SCAN_X_TX, 2, { { 4, 100 }, { 6, 101 }, { 7, 105 }, { 8, 106 } });
    EXPECT_EQ(frame.nextStreamReport(), std::optional<SimReport>(values));
    EXPECT_EQ(frame.nextStreamReport(), std::optional<SimReport>(values));
    EXPECT_EQ(frame.nextStreamReport(), std::optional<SimReport>(wrongAxis));
    const ClassifiedReport simulated = ClassifyInputReport(frame.nextStreamReport().value().bytes, true);
    EXPECT_EQ(simulated.kind, ReportKind::DataPacket);
    EXPECT_EQ(simulated.range, (AxisRange { 0, 56 }));
    // With Silence, the script's end leaves no report and no running stream.
    EXPECT_FALSE(frame.nextStreamReport());
    EXPECT_FALSE(frame.streaming()) << "silence until the next scan command";

    frame.onCommand(BuildCommand(HID_CMD_SCAN_X));
    // A rescan replays from the pause, whose first beat gives nothing.
    EXPECT_FALSE(frame.nextStreamReport()) << "a new scan plays the steps again";

    setup.xStream->then = ScriptedStream::End::Simulated;
    setup.packetsPerSecond = 0; // as fast as taken: a pause takes no beat
    FrameResponder goesOn(setup, 1);
    goesOn.onCommand(BuildCommand(HID_CMD_SCAN_X));
    // With no pause beat, the four steps give the two value reports, the scripted report and one
    // simulated packet; the simulated sweep then goes on.
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(goesOn.nextStreamReport()) << i;
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(ClassifyInputReport(goesOn.nextStreamReport().value().bytes, true).kind, ReportKind::DataPacket);

    // A Repeat script of a single two-report step gives the scripted report on every call.
    setup.xStream
        = ScriptedStream { { { StreamItem::Kind::Report, wrongAxis, 0, {}, 2 } }, ScriptedStream::End::Repeat };
    FrameResponder repeats(setup, 1);
    repeats.onCommand(BuildCommand(HID_CMD_SCAN_X));
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(repeats.nextStreamReport(), std::optional<SimReport>(wrongAxis));
}

TEST(FrameResponder, ScanRangeIsConfirmedAndSweptAndBoardSizesNeedNoModel)
{
    FrameSpec setup;
    setup.boardSize = 47; // no geometry: scans like board 82
    // The range is inclusive, so the answer confirms a half-open 3 to 121. Packets of 56 then
    // cover 3–59 and 59–115, then the 6 values 115–121, before wrapping to 3.
    setup.xRange = ScanRange { 3, 120 };
    FrameResponder frame(setup, 1);
    EXPECT_EQ(frame.onCommand(BuildIdentifyCommand({}))[0].report.bytes[4], 47);
    const ClassifiedReport start
        = ClassifyInputReport(frame.onCommand(BuildCommand(HID_CMD_SCAN_X))[0].report.bytes, true);
    EXPECT_EQ(start.range, (AxisRange { 3, 121 }));
    const AxisRange expected[] = { { 3, 59 }, { 59, 115 }, { 115, 121 }, { 3, 59 } };
    for (const AxisRange& range : expected)
        EXPECT_EQ(ClassifyInputReport(frame.nextStreamReport().value().bytes, true).range, range);
    const ClassifiedReport y = ClassifyInputReport(frame.onCommand(BuildCommand(HID_CMD_SCAN_Y))[0].report.bytes, true);
    EXPECT_EQ(y.range, (AxisRange { 0, 232 })) << "the Y axis of board 82";
}

TEST(FrameResponder, PositionReportsCarryTheConfiguredIdAndInterferenceStatus)
{
    FrameSpec setup;
    // Position reports carry the configured report id in byte 0.
    setup.advance.reportId = HID_REPORT_ID;
    setup.advance.interferenceStatus = 4;
    setup.advance.interferencePositions = { { 100 }, {} };
    setup.advance.interferenceRate = 1;
    FrameResponder frame(setup, 1);
    frame.onCommand(BuildAdvanceEnterCommand(1920, 1080));
    const HidReport report = frame.nextStreamReport().value().bytes;
    EXPECT_EQ(report[0], HID_REPORT_ID);
    // Byte 7 carries the configured interference status; a rate of 1 makes the first report
    // interfere.
    EXPECT_EQ(report[7], 4);
    EXPECT_TRUE(ParsePositionReport(report).interference);
}

} // namespace
} // namespace tarnscope
