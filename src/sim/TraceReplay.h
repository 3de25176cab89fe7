#pragma once

#include "device/TraceFormat.h"
#include "sim/FrameBehaviour.h"
#include "sim/Scenario.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarnscope {

// How a recording is played back.
enum class ReplayPace {
    Recorded, // each report after its recorded delay
    AsFastAsRead, // without delays, and without loss: each report waits for room
};

// One interface of a trace, ready to be played as a device.
struct RecordedInterface {
    HidInterfaceInfo info;
    // Reports sent before the host's first command, timed from the first arrival.
    std::vector<TimedReport> prelude;
    // Each report the host sent, with the reports that followed it until its
    // next one. A retry (the host sent the same again within a second, one or
    // two reports later) hands what followed it to the report it repeats.
    struct Exchange {
        std::int64_t atMs = 0; // when the host sent it, from the start of the trace
        std::uint8_t code = 0; // byte 1 of the host's report
        std::uint8_t parameter = 0; // byte 2
        std::vector<TimedReport> answers; // timed from the command
        bool retry = false;
    };
    std::vector<Exchange> exchanges;
    ReplayPace pace = ReplayPace::Recorded;
};

// A recorded interface played as a device: the prelude once plugged, and to
// each command the answers recorded after the next recorded command with the
// same code and parameter byte (payloads such as handshake nonces differ from
// run to run); a recorded retry answers nothing more, whether the host repeats
// itself this time or not. Reports of earlier commands still due then go out first: they
// came before this command, and a frame that switches streams on a command
// sends nothing of the old one after it. Recorded commands the host skips are
// passed over; a command without a match among those recorded up to a little
// ahead of its time gets no answer, as from a frame that ignores it, so a
// retry the recording does not have cannot jump into a later phase.
class TraceResponder final : public FrameBehaviour {
public:
    // How far ahead of the host a recorded command may be matched.
    static constexpr std::int64_t MATCH_AHEAD_MS = 2000;

    explicit TraceResponder(std::shared_ptr<const RecordedInterface> recording);
    std::vector<TimedReport> onPlug() override;
    CommandReply reply(std::span<const std::uint8_t> report, std::int64_t atMs) override;

private:
    std::shared_ptr<const RecordedInterface> m_recording;
    std::size_t m_next = 0; // the first exchange not yet played or passed over
    bool m_preludeSent = false;
};

// The interfaces of a trace, plugged and unplugged when they arrived and went
// away (from the start when the trace does not say), as a scenario.
std::optional<Scenario> ScenarioFromTrace(const Trace& trace, ReplayPace pace, std::string& error);

// The largest recording replayed: hours of a streaming frame.
constexpr std::size_t MAX_TRACE_BYTES = 512 * 1024 * 1024;

// A scenario (JSON) or a trace (hid-recorder text), told apart by their text.
// A file that cannot be read is unreadable input, one that is neither bad
// data; either way `error` names the file.
std::optional<Scenario> LoadVirtualFile(const std::string& path, ReplayPace pace, InputError& error);

} // namespace tarnscope
