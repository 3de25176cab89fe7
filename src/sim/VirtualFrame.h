#pragma once

#include "device/VirtualHidBackend.h"
#include "sim/Scenario.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace tarnscope {

struct FrameCounters {
    std::uint64_t commandsReceived = 0; // reports the host wrote to the frame
    std::uint64_t reportsPushed = 0; // answers and streamed reports queued for the host
    // Command code and parameter byte of the last report the host wrote.
    std::uint8_t lastCommand = 0;
    std::uint8_t lastParameter = 0;
};

// One simulated device on a VirtualHidBackend. A frame (or a recording) answers
// on its own thread, which runs from plug() until stop(): commands are taken in
// order and answered on the interface they came from, each answer after its
// delay; a stream pauses while answers are due, so a scan-start answer always
// precedes its data packets. Thread-safe: plug, unplug and stop may be called
// from any thread.
class VirtualFrame {
public:
    using Clock = std::chrono::steady_clock;

    VirtualFrame(VirtualHidBackend& backend, FrameSpec setup, std::uint32_t seed);
    ~VirtualFrame();
    VirtualFrame(const VirtualFrame&) = delete;
    VirtualFrame& operator=(const VirtualFrame&) = delete;

    // Before the first plug: called on the frame's thread each time an answer
    // that marks a phase goes out, and the moment commands are timed from.
    void setMarkListener(std::function<void(PhaseMark)> listener);
    void setOrigin(Clock::time_point origin);

    // Presents the interfaces that are not present, and starts the thread
    // unless it runs.
    void plug();
    // Removes the interfaces, so the host's reads answer Gone, and forgets
    // the frame's state: plugged again it starts afresh, without a stream.
    void unplug();
    // One interface (in plug order) alone; plugged back it is listed last.
    // The frame forgets its state once none of its interfaces is left.
    void plugInterface(int index);
    void unplugInterface(int index);
    // Ends the thread. Interfaces stay; the frame answers nothing until the
    // next plug().
    void stop();

    bool isPlugged() const;
    int interfaceCount() const { return static_cast<int>(m_specs.size()); }
    FrameCounters counters() const;
    const FrameSpec& setup() const { return m_spec; }

    struct Shared; // between the frame's thread and the peer the backend holds

private:
    // Caller holds m_plugMutex.
    void plugLocked(int index, bool& firstBack);
    void unplugLocked(int index);
    void notePlugged(bool firstBack);
    void startThread();

    VirtualHidBackend& m_backend;
    const FrameSpec m_spec;
    const std::uint32_t m_seed;
    std::shared_ptr<Shared> m_shared;
    std::vector<VirtualInterfaceSpec> m_specs; // in plug order
    mutable std::mutex m_plugMutex; // serialises plug, unplug and stop
    std::vector<int> m_interfaceIds; // one per entry of m_specs; 0 while not present
    std::thread m_thread;
};

} // namespace tarnscope
