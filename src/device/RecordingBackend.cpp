/*
 * Wraps another backend so its interfaces and traffic are mirrored into a TraceWriter. Listing
 * notes each interface that passes the filter, reporting first arrivals, returns and removals;
 * opening wraps the connection so reads and writes are recorded under that interface's index.
 * Every listed interface is still returned, filtered or not. m_mutex guards the known list and the
 * listed flag, which both methods share.
 */
#include "device/RecordingBackend.h"

#include <algorithm>

namespace tarnscope {

namespace {

class RecordingConnection final : public HidConnection {
public:
    RecordingConnection(std::unique_ptr<HidConnection> inner, TraceWriter& writer, int device)
        : m_inner(std::move(inner))
        , m_writer(writer)
        , m_device(device)
    { }

    TransferResult read(std::span<std::uint8_t> buffer, std::uint32_t timeoutMs, std::size_t& transferred) override
    {
        const TransferResult result = m_inner->read(buffer, timeoutMs, transferred);
        // Only completed reads are recorded, cut to the bytes actually read.
        if (result == TransferResult::Done)
            m_writer.input(m_device, buffer.first(std::min(transferred, buffer.size())));
        return result;
    }

    TransferResult write(std::span<const std::uint8_t> report, std::uint32_t timeoutMs) override
    {
        // Recorded before the write, so failed and timed-out writes still appear in the trace.
        m_writer.output(m_device, report);
        return m_inner->write(report, timeoutMs);
    }

    std::uint16_t inputBufferCount() const override { return m_inner->inputBufferCount(); }
    bool isValid() const override { return m_inner->isValid(); }

private:
    const std::unique_ptr<HidConnection> m_inner;
    TraceWriter& m_writer;
    const int m_device;
};

} // namespace

RecordingBackend::RecordingBackend(HidBackend& inner, TraceWriter& writer, Filter record)
    : m_inner(inner)
    , m_writer(writer)
    , m_record(std::move(record))
{ }

// An interface is identified by path plus both ids, so the same path with new ids gets a new
// index. Indices never change; only the first arrival passes the full info, and a return passes
// null. atStart stays true until the first listing has finished.
int RecordingBackend::noteLocked(const HidInterfaceInfo& info, bool atStart)
{
    const auto it = std::ranges::find_if(m_known, [&](const Known& known) {
        return known.path == info.path && known.vendorId == info.vendorId && known.productId == info.productId;
    });
    if (it == m_known.end()) {
        m_known.push_back({ info.path, info.vendorId, info.productId, true });
        const int index = static_cast<int>(m_known.size() - 1);
        m_writer.arrived(index, &info, atStart);
        return index;
    }
    const int index = static_cast<int>(it - m_known.begin());
    if (!it->present) {
        it->present = true;
        m_writer.arrived(index, nullptr, atStart);
    }
    return index;
}

std::vector<HidInterfaceInfo> RecordingBackend::enumerate()
{
    std::vector<HidInterfaceInfo> listed = m_inner.enumerate();
    std::lock_guard lock(m_mutex);
    // Sized to the entries known before this listing; it grows as new ones are appended.
    std::vector<bool> seen(m_known.size(), false);
    for (const HidInterfaceInfo& info : listed) {
        if (m_record && !m_record(info))
            continue;
        const auto index = static_cast<std::size_t>(noteLocked(info, !m_listed));
        seen.resize(std::max(seen.size(), index + 1), false);
        seen[index] = true;
    }
    // An entry present before but missing now is reported removed once and marked absent, so a
    // later return is reported again.
    for (std::size_t i = 0; i < m_known.size(); ++i) {
        if (m_known[i].present && !seen[i]) {
            m_known[i].present = false;
            m_writer.removed(static_cast<int>(i));
        }
    }
    m_listed = true;
    return listed;
}

std::unique_ptr<HidConnection> RecordingBackend::open(const HidInterfaceInfo& info, OpenError& error)
{
    std::unique_ptr<HidConnection> connection = m_inner.open(info, error);
    // Failed opens and interfaces the filter rejects come back unwrapped and unrecorded.
    if (!connection || (m_record && !m_record(info)))
        return connection;
    std::lock_guard lock(m_mutex);
    // An open before any listing notes the interface as present at start.
    return std::make_unique<RecordingConnection>(std::move(connection), m_writer, noteLocked(info, !m_listed));
}

} // namespace tarnscope
