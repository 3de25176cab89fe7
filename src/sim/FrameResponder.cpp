/*
 * Turns host reports into the answers a simulated frame gives, and produces its stream reports one
 * at a time. onCommand takes each command's usual answers from usualAnswers, which also starts or
 * stops a stream, and a scripted answer list for that code may replace or wrap them. VirtualFrame
 * then pulls reports through nextStreamReport, which plays the running stream's script first, when
 * there is one, and otherwise builds simulated data packets (scan) or position reports (advance).
 * Every random draw in this file comes from m_random, which startStream reseeds, so readings,
 * malformed reports and interference depend only on the seed and the commands received.
 */
#include "sim/FrameResponder.h"

#include <algorithm>

namespace tarnscope {

namespace {

constexpr int FALLBACK_BOARD_SIZE = 82;
constexpr std::uint8_t SERIAL_MARKER = 0x1D;
constexpr std::uint8_t ANSWER_STATUS = 0x01;
constexpr std::uint8_t HANDSHAKE_STATUS = 0x28;

// Board sizes without a geometry of their own use the geometry of size 82.
const BoardGeometry& GeometryFor(int boardSize)
{
    const BoardGeometry* geometry = FindBoardGeometry(boardSize);
    return geometry ? *geometry : *FindBoardGeometry(FALLBACK_BOARD_SIZE);
}

// Scan ranges and LED numbers go out high byte first: 300 gives 0x01, 0x2C.
void PutBigEndian16(HidReport& report, std::size_t at, int value)
{
    report[at] = static_cast<std::uint8_t>(value >> 8);
    report[at + 1] = static_cast<std::uint8_t>(value);
}

// Position coordinates go out low byte first: 300 gives 0x2C, 0x01.
void PutLittleEndian16(HidReport& report, std::size_t at, int value)
{
    report[at] = static_cast<std::uint8_t>(value);
    report[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

// The mode LightField uses to hide faults: RX codes of either axis read receivers only, TX codes
// emitters only, and every other scan code reads both.
int ScanModeOf(std::uint8_t code)
{
    if (code == HID_CMD_SCAN_X_RX || code == HID_CMD_SCAN_Y_RX)
        return SCAN_MODE_RX;
    if (code == HID_CMD_SCAN_X_TX || code == HID_CMD_SCAN_Y_TX)
        return SCAN_MODE_TX;
    return SCAN_MODE_ALL;
}

int AxisOf(std::uint8_t code)
{
    // Any code that is not an X scan code counts as Y, so callers check for a scan code first.
    return IsXScanCode(code) ? SCAN_AXIS_X : SCAN_AXIS_Y;
}

// The positions of an axis that are reported, in sweep order.
std::vector<int> SweepPositions(int length, const std::vector<int>& dead)
{
    std::vector<int> positions;
    // Dead positions are dropped, so the sweep skips them: length 5 with dead {2} gives 0, 1, 3,
    // 4.
    for (int p = 0; p < length; ++p)
        if (std::ranges::find(dead, p) == dead.end())
            positions.push_back(p);
    return positions;
}

} // namespace

int PositionCoordinate(int position)
{
    // Puts a position in the middle of its five coordinates: position 3 gives 3 × 5 + 2 = 17.
    return position * COORDINATE_PER_POSITION + 2;
}

// m_geometry is declared before m_light and the sweeps, so it is set before they read it.
FrameResponder::FrameResponder(const FrameSpec& setup, std::uint32_t seed)
    : m_spec(setup)
    , m_geometry(&GeometryFor(setup.boardSize))
    , m_light(*m_geometry, setup.faults)
    , m_seed(seed)
    , m_random({ seed })
    , m_sweepX(SweepPositions(m_geometry->xLength, setup.advance.deadPositions.x))
    , m_sweepY(SweepPositions(m_geometry->yLength, setup.advance.deadPositions.y))
{ }

void FrameResponder::onUnplug()
{
    *this = FrameResponder(m_spec, m_seed);
}

std::vector<TimedReport> FrameResponder::onCommand(std::span<const std::uint8_t> report)
{
    // Short reports and reports with another id get no answer and change no state.
    if (report.size() < HID_REPORT_SIZE || report[0] != HID_REPORT_ID)
        return {};
    // The usual answers are worked out even when a script replaces them, so a scripted command
    // still starts or stops streams as it otherwise would.
    const std::vector<SimReport> usual = usualAnswers(report);
    std::vector<TimedReport> answers;
    const auto scripted = m_spec.answers.find(report[1]);
    if (scripted == m_spec.answers.end()) {
        for (const SimReport& answer : usual)
            answers.push_back({ answer, m_spec.faults.answerDelayMs });
        return answers;
    }
    // A scripted list plays in order; an item without a report expands to all usual answers, each
    // with that item's delay, and an empty list sends nothing.
    for (const ScriptedAnswer& item : scripted->second) {
        const int delayMs = item.delayMs.value_or(m_spec.faults.answerDelayMs);
        if (item.report)
            answers.push_back({ *item.report, delayMs });
        else
            for (const SimReport& answer : usual)
                answers.push_back({ answer, delayMs });
    }
    return answers;
}

std::vector<SimReport> FrameResponder::usualAnswers(std::span<const std::uint8_t> report)
{
    const std::uint8_t code = report[1];
    switch (code) {
    case HID_CMD_IDENTIFY:
        if (m_spec.faults.neverAnswerIdentify)
            return {};
        return { identifyAnswer() };
    case HID_CMD_HANDSHAKE:
        return { BuildCommand(HID_CMD_HANDSHAKE, HANDSHAKE_STATUS) };
    case HID_CMD_EXTRA_ID:
        return { ExtraIdReport(m_spec) };
    case HID_CMD_DIAG_MODE:
        // Only byte 2 equal to 0 stops a stream, and only a scan stream; advance mode runs on.
        if (report[2] == 0 && m_stream == Stream::Scan)
            m_stream = Stream::None;
        return { BuildCommand(HID_CMD_DIAG_MODE, ANSWER_STATUS) };
    case HID_CMD_ADVANCE_ENTER:
        // Entering advance mode while a stream runs starts a new one, reseeding and restarting its
        // script.
        startStream(Stream::Advance);
        return { BuildCommand(HID_CMD_ADVANCE_ENTER, ANSWER_STATUS) };
    case HID_CMD_ADVANCE_LEAVE:
        if (m_stream == Stream::Advance)
            m_stream = Stream::None;
        return { BuildCommand(HID_CMD_ADVANCE_LEAVE, ANSWER_STATUS) };
    default:
        break;
    }
    // Other non-scan codes, and every scan when scans are never confirmed, get no answer and leave
    // the stream and m_scanCode as they were.
    if (!(IsXScanCode(code) || IsYScanCode(code)) || m_spec.faults.neverConfirmScan)
        return {};
    // m_scanCode is set before startStream, which picks the script by its axis.
    m_scanCode = code;
    startStream(Stream::Scan);
    return { scanStartAnswer() };
}

int FrameResponder::streamRate() const
{
    // A scan stream keeps the frame's packetsPerSecond.
    return m_stream == Stream::Advance ? m_spec.advance.reportsPerSecond : m_spec.packetsPerSecond;
}

std::optional<SimReport> FrameResponder::nextStreamReport()
{
    if (m_stream == Stream::None)
        return std::nullopt;
    // m_scriptRunning is only true while currentScript names a script, which nextScriptedReport
    // relies on.
    if (m_scriptRunning)
        return nextScriptedReport();
    return nextSimulatedReport();
}

const ScriptedStream* FrameResponder::currentScript() const
{
    const std::optional<ScriptedStream>* script = nullptr;
    if (m_stream == Stream::Advance)
        script = &m_spec.advance.stream;
    else if (m_stream == Stream::Scan)
        script = AxisOf(m_scanCode) == SCAN_AXIS_X ? &m_spec.xStream : &m_spec.yStream;
    return script && *script ? &**script : nullptr;
}

std::optional<SimReport> FrameResponder::nextScriptedReport()
{
    const ScriptedStream& script = *currentScript();
    // Two passes at most: a repeating script whose steps give no beat at this
    // pace (pauses at full speed) goes silent instead of spinning.
    for (int pass = 0; pass < 2; ++pass) {
        // m_beat counts the beats done of step m_item, and moving on resets it, so each call
        // resumes where the last one stopped.
        for (; m_item < script.items.size(); ++m_item, m_beat = 0) {
            const StreamItem& item = script.items[m_item];
            if (m_beat < itemBeats(item)) {
                ++m_beat;
                return itemReport(item);
            }
        }
        // Without Repeat the script ends after one pass; with it, the steps start over once.
        if (script.then != ScriptedStream::End::Repeat)
            break;
        m_item = 0;
    }
    m_scriptRunning = false;
    // Simulated hands over within the same call, so that beat still gets a report; Silence, or a
    // Repeat script that yields no beat, stops the stream until a command starts a new one.
    if (script.then == ScriptedStream::End::Simulated)
        return nextSimulatedReport();
    m_stream = Stream::None;
    return std::nullopt;
}

int FrameResponder::itemBeats(const StreamItem& item) const
{
    // Report, Values and Simulated steps take one beat per repeat.
    if (item.kind != StreamItem::Kind::Pause)
        return item.repeat;
    // A beat lasts 1/rate s; at full speed a pause takes none.
    return static_cast<int>((static_cast<long long>(item.repeat) * streamRate() + 999) / 1000);
}

std::optional<SimReport> FrameResponder::itemReport(const StreamItem& item)
{
    switch (item.kind) {
    case StreamItem::Kind::Report:
        return item.report;
    case StreamItem::Kind::Values:
        return valuesPacket(item);
    case StreamItem::Kind::Simulated:
        // Simulated steps go on with the simulated sequence, sharing the packet index, sweep
        // counters and m_random with the stream that follows the script.
        return nextSimulatedReport();
    case StreamItem::Kind::Pause:
        break;
    }
    return std::nullopt;
}

SimReport FrameResponder::nextSimulatedReport()
{
    return m_stream == Stream::Advance ? nextPositionReport() : nextDataPacket();
}

HidReport FrameResponder::identifyAnswer() const
{
    // The serial id sits between two SERIAL_MARKER bytes from serialOffset on: with the default 14
    // the markers fill bytes 14 and 27 and the 12 id bytes 15..26.
    HidReport answer = BuildCommand(HID_CMD_IDENTIFY, m_spec.identifyStatus);
    answer[4] = static_cast<std::uint8_t>(m_spec.boardSize);
    answer[5] = static_cast<std::uint8_t>(m_spec.firmware);
    const auto marker = static_cast<std::size_t>(m_spec.serialOffset);
    answer[marker] = SERIAL_MARKER;
    std::ranges::copy(m_spec.serialId, answer.begin() + static_cast<std::ptrdiff_t>(marker + 1));
    answer[marker + 13] = SERIAL_MARKER;
    return answer;
}

ScanRange FrameResponder::scanRange(int axis) const
{
    const std::optional<ScanRange>& configured = axis == SCAN_AXIS_X ? m_spec.xRange : m_spec.yRange;
    // Without a configured range a scan covers the whole axis, 0 to length − 1.
    return configured.value_or(ScanRange { 0, m_geometry->axisLength(axis) - 1 });
}

HidReport FrameResponder::scanStartAnswer() const
{
    const ScanRange range = scanRange(AxisOf(m_scanCode));
    // The answer carries the scan code, status 0, then the first and last LED big-endian in bytes
    // 3..6.
    HidReport answer = BuildCommand(m_scanCode, 0);
    PutBigEndian16(answer, 3, range.first);
    PutBigEndian16(answer, 5, range.last);
    return answer;
}

void FrameResponder::startStream(Stream stream)
{
    m_stream = stream;
    // Each stream draws from a sequence set by the seed and its start count, so its readings do
    // not depend on how many reports earlier streams sent.
    m_random.reseed({ m_seed, ++m_streamStarts });
    m_packetIndex = 0;
    m_nextX = 0;
    m_nextY = 0;
    m_nextInterference = 0;
    m_item = 0;
    m_beat = 0;
    // This comes last, since currentScript reads the m_stream just set.
    m_scriptRunning = currentScript() != nullptr;
}

HidReport FrameResponder::valuesPacket(const StreamItem& item) const
{
    // The packet is laid out as nextDataPacket lays it out, with the given values and numbering
    // taken from item.first: first 56 with three values names LEDs 56..58.
    const int count = static_cast<int>(item.values.size());
    HidReport packet {};
    packet[0] = HID_REPORT_ID;
    packet[1] = m_scanCode;
    packet[2] = static_cast<std::uint8_t>(count);
    PutBigEndian16(packet, 3, item.first);
    PutBigEndian16(packet, 5, item.first + count - 1);
    std::ranges::copy(item.values, packet.begin() + 7);
    packet[63] = m_spec.numbering == PacketNumbering::Trailer
        ? HID_TRAILER
        : static_cast<std::uint8_t>(item.first / MAX_PACKET_VALUES);
    return packet;
}

HidReport FrameResponder::nextDataPacket()
{
    const int axis = AxisOf(m_scanCode);
    const ScanRange range = scanRange(axis);
    // Packets walk the range in blocks of MAX_PACKET_VALUES, the last one possibly shorter: with
    // 56 values a packet, range 0..81 gives 0..55, then 56..81 with count 81 + 1 − 56 = 26.
    const int first = range.first + MAX_PACKET_VALUES * m_packetIndex;
    const int count = std::min(MAX_PACKET_VALUES, range.last + 1 - first);

    HidReport packet {};
    packet[0] = HID_REPORT_ID;
    packet[1] = m_scanCode;
    packet[2] = static_cast<std::uint8_t>(count);
    PutBigEndian16(packet, 3, first);
    PutBigEndian16(packet, 5, first + count - 1);
    // Each value is read afresh from the light field, drawing from m_random in LED order.
    for (int j = 0; j < count; ++j)
        packet[7 + static_cast<std::size_t>(j)] = m_light.value(axis, first + j, ScanModeOf(m_scanCode), m_random);
    // Packet numbers count from LED 0, not from the range start, so a range starting at 60 numbers
    // its first packet 60 / MAX_PACKET_VALUES.
    packet[63] = m_spec.numbering == PacketNumbering::Trailer ? HID_TRAILER
                                                              : static_cast<std::uint8_t>(first / MAX_PACKET_VALUES);

    // After the packet that reaches range.last, the sweep starts over at the range start.
    m_packetIndex = first + count > range.last ? 0 : m_packetIndex + 1;
    // The malformed chance is drawn after the values, so it does not change this packet's
    // readings.
    if (m_random.chance(m_spec.faults.malformedRate))
        malformDataPacket(packet);
    return packet;
}

void FrameResponder::malformDataPacket(HidReport& packet)
{
    // One of three breaks: a wrong report id, a wrong packet number, or a count above
    // MAX_PACKET_VALUES.
    switch (m_random.between(0, 2)) {
    case 0:
        packet[0] = HID_REPORT_ID + 1;
        break;
    case 1:
        // Neither the trailer nor the packet number that fits the first LED.
        ++packet[63];
        break;
    default:
        packet[2] = static_cast<std::uint8_t>(m_random.between(MAX_PACKET_VALUES + 1, 255));
        break;
    }
}

HidReport FrameResponder::nextPositionReport()
{
    HidReport report {};
    report[0] = m_spec.advance.reportId;

    const AxisPositions& noisy = m_spec.advance.interferencePositions;
    const bool canInterfere = !noisy.x.empty() || !noisy.y.empty();
    // The interference chance is drawn only when some interference position is configured, so
    // without any, the draws match a frame without interference.
    if (canInterfere && m_random.chance(m_spec.advance.interferenceRate)) {
        // Both points at the configured positions. An axis without any puts
        // them on its last LED, which the host never lists.
        const auto pick = [this](const std::vector<int>& list, int axis, std::size_t offset) {
            return list.empty() ? m_geometry->axisLength(axis) - 1 : list[(m_nextInterference + offset) % list.size()];
        };
        report[7] = m_spec.advance.interferenceStatus;
        PutLittleEndian16(report, 3, PositionCoordinate(pick(noisy.x, SCAN_AXIS_X, 0)));
        PutLittleEndian16(report, 5, PositionCoordinate(pick(noisy.y, SCAN_AXIS_Y, 0)));
        PutLittleEndian16(report, 9, PositionCoordinate(pick(noisy.x, SCAN_AXIS_X, 1)));
        PutLittleEndian16(report, 11, PositionCoordinate(pick(noisy.y, SCAN_AXIS_Y, 1)));
        // Interference points rotate through each list two at a time: x list {10, 20, 30} gives 10
        // and 20, then 30 and 10; the sweep does not move.
        m_nextInterference += 2;
    } else {
        report[7] = POSITION_STATUS_TOUCH;
        // X and Y advance together, each wrapping over its own sweep, so with 80 X and 81 Y
        // positions the pairs shift by one each round.
        PutLittleEndian16(report, 3, PositionCoordinate(m_sweepX[m_nextX++ % m_sweepX.size()]));
        PutLittleEndian16(report, 5, PositionCoordinate(m_sweepY[m_nextY++ % m_sweepY.size()]));
    }
    // Malformed reports keep id and status, but both first coordinates jump to
    // COORDINATE_OUT_OF_RANGE or beyond.
    if (m_random.chance(m_spec.faults.malformedRate)) {
        PutLittleEndian16(report, 3, m_random.between(COORDINATE_OUT_OF_RANGE, 0xFFFF));
        PutLittleEndian16(report, 5, m_random.between(COORDINATE_OUT_OF_RANGE, 0xFFFF));
    }
    return report;
}

} // namespace tarnscope
