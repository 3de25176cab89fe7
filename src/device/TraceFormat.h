#pragma once

#include "device/HidBackend.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tarnscope {

// A recorded conversation with HID interfaces, kept as hid-recorder text (the
// hid-tools format): "D:" selects an interface by index, "R:" gives its report
// descriptor (length, then the bytes), "N:" its name, "P:" its physical path,
// "I:" bus, vendor and product, and "E:" one input report (time, length,
// bytes). What that format has no line for is written as comments, so
// hid-tools' readers still take the file: "# O:" a report the host sent (time,
// length, bytes), "# A:" the interface was present from that time on, "# U:"
// it went away. Times are seconds.microseconds from the start of the trace.

enum class TraceEventKind {
    Input, // E:
    Output, // # O:
    Arrived, // # A:
    Removed, // # U:
};

struct TraceEvent {
    TraceEventKind kind = TraceEventKind::Input;
    int device = 0; // the "D:" index
    std::int64_t timeUs = 0;
    std::vector<std::uint8_t> bytes; // Input and Output
    bool operator==(const TraceEvent&) const = default;
};

struct TraceDevice {
    int index = 0;
    // Ids, bus, name, physical path and descriptor as recorded, and the
    // report lengths the descriptor declares (0 when it does not parse).
    HidInterfaceInfo info;
};

struct Trace {
    std::vector<TraceDevice> devices; // in order of first appearance
    std::vector<TraceEvent> events; // in file order
    const TraceDevice* find(int index) const;
};

// The comment lines a trace begins with.
void AppendTracePreamble(std::string& out);
// "D: n", then R:, N:, P: and I: of the interface.
void AppendDeviceHeader(std::string& out, int index, const HidInterfaceInfo& info);
// "D: n" alone: the following lines are about interface n.
void AppendDeviceSwitch(std::string& out, int index);
// One event line (its device is given by the last "D:").
void AppendTraceEvent(std::string& out, TraceEventKind kind, std::int64_t timeUs, std::span<const std::uint8_t> bytes);

// Reads hid-recorder text, ours or any other. On bad input `error` names the
// line and what is wrong, and the result is empty.
std::optional<Trace> ParseTrace(std::string_view text, std::string& error);
std::optional<Trace> LoadTraceFile(const std::string& path, std::string& error);

} // namespace tarnscope
