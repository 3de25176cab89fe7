/*
 * Wraps a HidBackend so that at most one HID interface is open at a time, and moves fixed 64-byte
 * reports through it. Each enumeration asks the backend afresh and looks only at the first
 * MAX_INTERFACES entries. Open takes the index-th entry whose vendor and product ids both match.
 * State lives under m_mutex, but each transfer copies the shared connection and releases the lock
 * before blocking, so one reader can wait while other threads write or ask IsOpen. A connection
 * found invalid resets the object, which clears the report lengths until the next Open.
 */
#include "device/CHIDDevice.h"

#include <algorithm>
#include <span>
#include <vector>

namespace tarnscope {

namespace {

// hidraw keeps a queue of 64 input reports per reader.
constexpr std::uint16_t DEFAULT_INPUT_BUFFER_COUNT = 64;

// The positions a walk looks at: the first 64 at most.
std::span<const HidInterfaceInfo> walkable(const std::vector<HidInterfaceInfo>& listed)
{
    // For example, 70 listed interfaces give a span over the first 64.
    return { listed.data(), std::min<std::size_t>(listed.size(), CHIDDevice::MAX_INTERFACES) };
}

bool matches(const HidInterfaceInfo& info, std::uint16_t vendorId, std::uint16_t productId)
{
    return info.vendorId == vendorId && info.productId == productId;
}

// Failed and Gone both become TransferFailed; only Done and Timeout keep a status of their own.
HidStatus toStatus(TransferResult result)
{
    switch (result) {
    case TransferResult::Done:
        return HidStatus::Success;
    case TransferResult::Timeout:
        return HidStatus::Timeout;
    case TransferResult::Failed:
    case TransferResult::Gone:
        break;
    }
    return HidStatus::TransferFailed;
}

} // namespace

CHIDDevice::CHIDDevice(HidBackend& backend)
    : m_backend(backend)
{
    std::lock_guard lock(m_mutex);
    // Sets the input buffer count to 64 and both lengths to 0, which are the values a never-opened
    // object reports.
    resetLocked();
}

CHIDDevice::~CHIDDevice()
{
    std::lock_guard lock(m_mutex);
    resetLocked();
}

bool CHIDDevice::GetDevicePath(int index, std::string& path)
{
    if (index < 0 || index >= MAX_INTERFACES)
        return false;
    // The index counts every listed interface, matching or not, unlike Open's index.
    const std::vector<HidInterfaceInfo> listed = m_backend.enumerate();
    if (static_cast<std::size_t>(index) >= listed.size())
        return false;
    path = listed[index].path;
    return true;
}

int CHIDDevice::CountDevices(std::uint16_t vendorId, std::uint16_t productId)
{
    const std::vector<HidInterfaceInfo> listed = m_backend.enumerate();
    const auto positions = walkable(listed);
    return static_cast<int>(std::count_if(positions.begin(), positions.end(),
        [&](const HidInterfaceInfo& info) { return matches(info, vendorId, productId); }));
}

std::vector<std::string> CHIDDevice::DevicePaths(std::uint16_t vendorId, std::uint16_t productId)
{
    const std::vector<HidInterfaceInfo> listed = m_backend.enumerate();
    std::vector<std::string> paths;
    for (const HidInterfaceInfo& info : walkable(listed)) {
        if (matches(info, vendorId, productId))
            paths.push_back(info.path);
    }
    return paths;
}

HidStatus CHIDDevice::Open(int index, std::uint16_t vendorId, std::uint16_t productId)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_bOpen)
            return HidStatus::AlreadyOpen;
    }
    // The lock is not held while enumerating and opening, so these slow backend calls do not hold
    // up IsOpen or a transfer.
    const std::vector<HidInterfaceInfo> listed = m_backend.enumerate();
    const HidInterfaceInfo* retained = nullptr;
    int number = 0;
    for (const HidInterfaceInfo& info : walkable(listed)) {
        // Only matches are counted, and the comparison happens before the increment. For example,
        // index 1 with matches at positions 3 and 7 retains position 7.
        if (matches(info, vendorId, productId) && number++ == index) {
            retained = &info;
            break;
        }
    }

    OpenError error = OpenError::None;
    std::unique_ptr<HidConnection> connection = retained ? m_backend.open(*retained, error) : nullptr;
    std::lock_guard lock(m_mutex);
    // The path is recorded even when the open fails; it is empty when nothing matched.
    m_lastOpenPath = retained ? retained->path : std::string();
    if (!connection) {
        m_lastOpenError = retained ? error : OpenError::None;
        return HidStatus::NoMatch;
    }
    m_lastOpenError = OpenError::None;
    m_bOpen = true;
    // A zero length in the listing leaves the field as it was, which is 0 after a reset;
    // WriteReport then answers BadReportLengths.
    if (retained->inputReportLength != 0)
        m_inputReportLength = retained->inputReportLength;
    if (retained->outputReportLength != 0)
        m_outputReportLength = retained->outputReportLength;
    m_inputBufferCount = connection->inputBufferCount();
    m_connection = std::move(connection);
    // So the first read on this connection checks that the interface is still valid.
    m_bReaderSawInterface = false;
    return HidStatus::Success;
}

bool CHIDDevice::IsOpen()
{
    std::lock_guard lock(m_mutex);
    return liveConnectionLocked() != nullptr;
}

HidStatus CHIDDevice::Close()
{
    std::lock_guard lock(m_mutex);
    if (!m_bOpen)
        return HidStatus::NotOpen;
    // Taken before the reset, so the result can report a handle the platform had already dropped.
    const bool stale = !m_connection->isValid();
    resetLocked();
    return stale ? HidStatus::StaleHandleReset : HidStatus::Success;
}

HidStatus CHIDDevice::WriteReport(const std::uint8_t* buffer)
{
    std::shared_ptr<HidConnection> connection;
    {
        std::lock_guard lock(m_mutex);
        // Checked before the open state: a closed object (length 0) answers 8.
        if (m_outputReportLength < REPORT_BYTES)
            return HidStatus::BadReportLengths;
        connection = liveConnectionLocked();
    }
    if (!connection)
        return HidStatus::NotOpen;
    // Always sends REPORT_BYTES; the output length only has to be at least that. The time-out is
    // an atomic, read without the lock.
    return toStatus(connection->write({ buffer, REPORT_BYTES }, m_writeTimeout));
}

HidStatus CHIDDevice::ReadReport(std::uint8_t* buffer, std::uint32_t& byteCount)
{
    std::shared_ptr<HidConnection> connection;
    std::uint16_t length = 0;
    {
        std::lock_guard lock(m_mutex);
        // A longer input report would overrun the 64-byte buffer. On a closed object the length is
        // 0 and the count is 64, so this check passes and NotOpen comes from the connection
        // lookup.
        if (m_inputReportLength > REPORT_BYTES || m_inputBufferCount == 0)
            return HidStatus::BadReportLengths;
        // Zeroed first, so a report shorter than 64 bytes leaves the rest at zero.
        std::fill_n(buffer, REPORT_BYTES, std::uint8_t { 0 });
        connection = readConnectionLocked();
        length = m_inputReportLength;
    }
    if (!connection)
        return HidStatus::NotOpen;
    std::size_t transferred = 0;
    const TransferResult result = connection->read({ buffer, length }, m_readTimeout, transferred);
    // A failed read clears the flag, so the next read asks the platform whether the handle is
    // still valid.
    m_bReaderSawInterface.store(
        result == TransferResult::Done || result == TransferResult::Timeout, std::memory_order_relaxed);
    if (result == TransferResult::Done)
        byteCount = static_cast<std::uint32_t>(transferred);
    return toStatus(result);
}

void CHIDDevice::SetTimeouts(std::uint32_t readMs, std::uint32_t writeMs)
{
    // These atomics are set without the lock, and resetLocked leaves them alone.
    m_readTimeout = readMs;
    m_writeTimeout = writeMs;
}

std::uint16_t CHIDDevice::InputReportLength() const
{
    std::lock_guard lock(m_mutex);
    return m_inputReportLength;
}

std::uint16_t CHIDDevice::OutputReportLength() const
{
    std::lock_guard lock(m_mutex);
    return m_outputReportLength;
}

std::uint16_t CHIDDevice::InputBufferCount() const
{
    std::lock_guard lock(m_mutex);
    return m_inputBufferCount;
}

OpenError CHIDDevice::LastOpenError() const
{
    std::lock_guard lock(m_mutex);
    return m_lastOpenError;
}

std::string CHIDDevice::LastOpenPath() const
{
    std::lock_guard lock(m_mutex);
    return m_lastOpenPath;
}

void CHIDDevice::resetLocked()
{
    // The last open error and path, the timeouts and the reader flag are all left as they are.
    m_connection.reset();
    m_bOpen = false;
    m_inputReportLength = 0;
    m_outputReportLength = 0;
    m_inputBufferCount = DEFAULT_INPUT_BUFFER_COUNT;
}

std::shared_ptr<HidConnection> CHIDDevice::liveConnectionLocked()
{
    // After a stale reset, IsOpen answers false and Close answers NotOpen.
    if (m_bOpen && !m_connection->isValid())
        resetLocked();
    return m_bOpen ? m_connection : nullptr;
}

std::shared_ptr<HidConnection> CHIDDevice::readConnectionLocked()
{
    // The validity check is skipped when the last read showed the interface was present.
    if (!m_bReaderSawInterface.load(std::memory_order_relaxed))
        return liveConnectionLocked();
    return m_bOpen ? m_connection : nullptr;
}

} // namespace tarnscope
