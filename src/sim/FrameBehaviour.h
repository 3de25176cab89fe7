#pragma once

#include "sim/Scenario.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace tarnscope {

// What a device does with one host report.
struct CommandReply {
    std::vector<TimedReport> answers; // in order, each timed from the command
    // Reports still due from earlier commands go out at once, before these:
    // in a recording they came before this command.
    bool sendPendingFirst = false;
};

// What a simulated device says, without threads or clock: VirtualFrame times
// the reports and pushes them onto the bus.
class FrameBehaviour {
public:
    virtual ~FrameBehaviour() = default;

    // Reports the device sends by itself once plugged in, timed from the plug.
    virtual std::vector<TimedReport> onPlug() { return {}; }
    // One host report; `atMs`: when it came, from the start of the bus.
    virtual CommandReply reply(std::span<const std::uint8_t> report, std::int64_t atMs) = 0;
    // The device was pulled out.
    virtual void onUnplug() { }

    // A stream: reports sent at a pace between commands.
    virtual bool streaming() const { return false; }
    // Streams started so far; a change means the stream began anew.
    virtual std::uint32_t streamStarts() const { return 0; }
    // Reports per second of the running stream; 0: as fast as they are taken.
    virtual int streamRate() const { return 0; }
    // The stream's next report; none: nothing at this beat (a pause).
    virtual std::optional<SimReport> nextStreamReport() { return std::nullopt; }
};

// The behaviour of a scenario's device: the simulated frame, or a recording.
std::unique_ptr<FrameBehaviour> MakeFrameBehaviour(const FrameSpec& spec, std::uint32_t seed);

} // namespace tarnscope
