#pragma once

// A trace as the observable of a test: what the program sent to the frame, in
// what order and when, and what the frame sent back. Header-only; link
// tarnscope_device.

#include "device/TraceFormat.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tarnscope::testing_support {

// One report the program wrote: its command code and parameter byte.
struct HostCommand {
    std::int64_t timeUs = 0;
    int device = 0;
    std::uint8_t code = 0;
    std::uint8_t parameter = 0;
    bool is(std::uint8_t wanted, std::optional<std::uint8_t> wantedParameter = std::nullopt) const
    {
        return code == wanted && (!wantedParameter || parameter == *wantedParameter);
    }
};

class TraceObservable {
public:
    static std::optional<TraceObservable> Load(const std::string& path, std::string& error)
    {
        auto trace = LoadTraceFile(path, error);
        if (!trace)
            return std::nullopt;
        return TraceObservable(std::move(*trace));
    }

    const Trace& trace() const { return m_trace; }

    // Every report the program sent, in order.
    std::vector<HostCommand> hostCommands() const
    {
        std::vector<HostCommand> commands;
        for (const TraceEvent& event : m_trace.events)
            if (event.kind == TraceEventKind::Output && event.bytes.size() > 2)
                commands.push_back({ event.timeUs, event.device, event.bytes[1], event.bytes[2] });
        return commands;
    }

    int count(std::uint8_t code, std::optional<std::uint8_t> parameter = std::nullopt) const
    {
        const auto commands = hostCommands();
        return static_cast<int>(
            std::ranges::count_if(commands, [&](const HostCommand& c) { return c.is(code, parameter); }));
    }

    std::optional<HostCommand> first(std::uint8_t code, std::optional<std::uint8_t> parameter = std::nullopt) const
    {
        for (const HostCommand& command : hostCommands())
            if (command.is(code, parameter))
                return command;
        return std::nullopt;
    }

    std::optional<HostCommand> last() const
    {
        const auto commands = hostCommands();
        return commands.empty() ? std::nullopt : std::optional(commands.back());
    }

    // When the frame first sent a report that `match` accepts.
    std::optional<std::int64_t> firstFrameReport(
        const std::function<bool(const std::vector<std::uint8_t>&)>& match) const
    {
        for (const TraceEvent& event : m_trace.events)
            if (event.kind == TraceEventKind::Input && match(event.bytes))
                return event.timeUs;
        return std::nullopt;
    }

    // When interfaces went away, in order.
    std::vector<TraceEvent> removals() const
    {
        std::vector<TraceEvent> gone;
        std::ranges::copy_if(m_trace.events, std::back_inserter(gone),
            [](const TraceEvent& e) { return e.kind == TraceEventKind::Removed; });
        return gone;
    }

private:
    explicit TraceObservable(Trace trace)
        : m_trace(std::move(trace))
    { }

    Trace m_trace;
};

} // namespace tarnscope::testing_support
