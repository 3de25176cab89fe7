#pragma once

#include "common/InputFile.h"
#include "device/Protocol.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tarnscope {

// What a scenario plugs in.
enum class DeviceKind {
    Frame, // answers the vendor protocol
    Mouse, // one input-only interface that never answers
    Recorded, // one interface of a trace, replayed
};

// The HID interfaces a frame presents.
enum class InterfaceLayout {
    Two, // an input-only interface, then the vendor interface that answers
    One, // the vendor interface alone
    NoOutput, // two interfaces, neither accepts output reports
    VendorFirst, // the vendor interface, then an input-only one
};

// A report a simulated device sends: up to 64 bytes, fewer for a report of
// another size.
struct SimReport {
    HidReport bytes {};
    std::size_t length = HID_REPORT_SIZE;

    SimReport() = default;
    SimReport(const HidReport& report) // NOLINT: a full-size report is a SimReport
        : bytes(report)
    { }
    std::span<const std::uint8_t> span() const { return { bytes.data(), length }; }
    bool operator==(const SimReport&) const = default;
};

// A report and when it goes out: milliseconds after the command (or the plug)
// it follows.
struct TimedReport {
    SimReport report;
    int delayMs = 0;
    bool operator==(const TimedReport&) const = default;
};

// One scripted answer to a command: a raw report, or the frame's usual
// answers; after its own delay, or the frame's answerDelayMs.
struct ScriptedAnswer {
    std::optional<SimReport> report; // none: the usual answers
    std::optional<int> delayMs;
    bool operator==(const ScriptedAnswer&) const = default;
};

// One step of a scripted stream.
struct StreamItem {
    enum class Kind {
        Report, // `report`, `repeat` times
        Values, // a data packet of the running scan: `values` from LED `first`, `repeat` times
        Simulated, // `repeat` reports of the simulated stream
        Pause, // nothing for `repeat` milliseconds (at the stream's pace)
    };
    Kind kind = Kind::Report;
    SimReport report;
    int first = 0;
    std::vector<std::uint8_t> values;
    int repeat = 1;
    bool operator==(const StreamItem&) const = default;
};

// A stream given step by step instead of (or before) the simulated one.
struct ScriptedStream {
    enum class End {
        Simulated, // the simulated stream goes on
        Silence, // nothing more until the next command starts a stream
        Repeat, // the steps again
    };
    std::vector<StreamItem> items;
    End then = End::Simulated;
    bool operator==(const ScriptedStream&) const = default;
};

// First and last LED a scan covers and its scan-start answer reports.
struct ScanRange {
    int first = 0;
    int last = 0;
    bool operator==(const ScanRange&) const = default;
};

// How data packets are numbered in byte 63.
enum class PacketNumbering {
    Trailer, // always 0x55
    PacketNumber, // k for the packet whose first LED is 56 k
};

struct AxisPositions {
    std::vector<int> x;
    std::vector<int> y;
    bool operator==(const AxisPositions&) const = default;
};

struct FrameFaults {
    // LED faults, as positions or as whole blocks of an axis.
    AxisPositions deadEmitters; // read 0..105
    AxisPositions weakReceivers; // read 124..130
    AxisPositions deadEmitterBlocks;
    AxisPositions weakReceiverBlocks;
    // A broken link after chain element k darkens elements 0..k; -1: intact.
    int emitterChainBreakAfter = -1;
    int receiverChainBreakAfter = -1;
    double noise = 0; // chance that a healthy value reads as a suspicious one

    // Faults of the frame as a whole.
    bool neverAnswerIdentify = false;
    bool neverConfirmScan = false;
    int answerDelayMs = 0; // before every answer to a command
    double malformedRate = 0; // chance that a streamed report is malformed
    bool operator==(const FrameFaults&) const = default;
};

struct AdvanceSettings {
    int reportsPerSecond = 100; // 0: as fast as the host reads
    AxisPositions deadPositions; // never reported
    AxisPositions interferencePositions;
    double interferenceRate = 0.05; // chance that a report is an interference report
    std::uint8_t reportId = 1; // byte 0 of a position report
    std::uint8_t interferenceStatus = 7; // byte 7 of an interference report
    std::optional<ScriptedStream> stream {}; // position reports given step by step
    bool operator==(const AdvanceSettings&) const = default;
};

struct RecordedInterface;

struct FrameSpec {
    std::string name;
    DeviceKind kind = DeviceKind::Frame;
    std::uint16_t vendorId = 0xA3F0;
    std::uint16_t productId = 0xD400;
    InterfaceLayout interfaces = InterfaceLayout::Two;
    int boardSize = 82; // sizes without a geometry scan like 82
    int firmware = 3;
    SerialId serialId { 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C };
    int serialOffset = 14; // byte of the start marker in the identify answer
    std::uint8_t identifyStatus = 0x01; // byte 2 of the identify answer
    std::optional<HidReport> extraId; // none: derived from the serial id
    int packetsPerSecond = 100; // data packets while scanning; 0: as fast as the host reads
    PacketNumbering numbering = PacketNumbering::Trailer;
    FrameFaults faults;
    AdvanceSettings advance;
    // Scripted answers by command code; an empty list leaves the command unanswered.
    std::map<std::uint8_t, std::vector<ScriptedAnswer>> answers;
    // Scan ranges other than the whole axis.
    std::optional<ScanRange> xRange;
    std::optional<ScanRange> yRange;
    // Scripted data packets by scanned axis.
    std::optional<ScriptedStream> xStream;
    std::optional<ScriptedStream> yStream;
    // Recorded: the interface and its conversation.
    std::shared_ptr<const RecordedInterface> recording;
    bool operator==(const FrameSpec&) const = default;
};

// The extra-id answer of a frame: the configured one, or 08 DC 0C, the serial
// id, zeros and the trailer.
HidReport ExtraIdReport(const FrameSpec& frame);

// What a frame has just answered, as a moment to time events from.
enum class PhaseMark {
    Identified, // the identify answer went out
    XScanConfirmed, // a scan-start answer of the X group
    YScanConfirmed, // a scan-start answer of the Y group
    AdvanceEntered, // the answer to advance enter
};

struct TimelineEvent {
    enum class Action { Plug, Unplug };
    int atMs = 0; // from the start of the bus, or from `after`
    Action action = Action::Plug;
    std::string frame;
    // Timed from the first time frame `of` (default: `frame`) reached this mark.
    std::optional<PhaseMark> after {};
    std::string of {};
    int interfaceIndex = -1; // one interface of the frame, in plug order; -1: all
    bool operator==(const TimelineEvent&) const = default;
};

struct Scenario {
    std::uint32_t seed = 1;
    std::vector<FrameSpec> frames;
    std::vector<TimelineEvent> timeline; // ordered by time
    bool operator==(const Scenario&) const = default;
};

// One healthy-looking frame of board size 82 with a few scattered LED faults:
// the diagnosis lists problem LEDs, but no chain is broken.
Scenario DefaultScenario();

// A scenario from its JSON text. On bad input `error` says what and where and
// the result is an empty scenario; on success `error` is cleared.
Scenario ParseScenarioJson(const std::string& text, std::string& error);
// A scenario's JSON text read from `path`; on bad input `error` names the
// file and, for a syntax error, the line and column.
std::optional<Scenario> ParseScenarioText(const std::string& text, const std::string& path, InputError& error);
// A scenario file. A file that cannot be read is unreadable input, one that
// does not describe a scenario bad data; either way `error` names the file.
std::optional<Scenario> LoadScenarioFile(const std::string& path, InputError& error);

} // namespace tarnscope
