#pragma once

#include "device/HidBackend.h"
#include "device/TraceWriter.h"

#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace tarnscope {

// A tap between the program and any HID backend, for traces: each interface
// the backend lists becomes a device of the trace, present from the listing
// that first shows it to the one that no longer does; on each interface opened
// through the tap, the reports read are traced as E: lines and the reports
// written as # O: lines (before they go out, so an answer never precedes its
// command). Listing, reading and writing pass through unchanged.
class RecordingBackend final : public HidBackend {
public:
    // Which interfaces go into the trace; all when empty.
    using Filter = std::function<bool(const HidInterfaceInfo&)>;
    RecordingBackend(HidBackend& inner, TraceWriter& writer, Filter record = {});

    std::vector<HidInterfaceInfo> enumerate() override;
    std::unique_ptr<HidConnection> open(const HidInterfaceInfo& info, OpenError& error) override;

private:
    struct Known {
        std::string path;
        std::uint16_t vendorId = 0;
        std::uint16_t productId = 0;
        bool present = false;
    };
    // The trace's index of the interface; caller holds m_mutex.
    int noteLocked(const HidInterfaceInfo& info, bool atStart);

    HidBackend& m_inner;
    TraceWriter& m_writer;
    const Filter m_record;
    std::mutex m_mutex;
    std::vector<Known> m_known; // index in the trace = position here
    bool m_listed = false;
};

} // namespace tarnscope
