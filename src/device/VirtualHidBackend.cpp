/*
 * Implements an in-memory HID bus. plug() stores each interface in one shared State under a new
 * id, enumerate() lists it as "virtual:<id>", and open() turns that path back into the interface
 * and returns a VirtualConnection. All queues, presence flags, reader counts and the
 * open-connection count sit behind the State's single mutex. Each connection holds the State and
 * its interface by shared_ptr, so both outlive an unplug or the backend itself. Producers fill
 * each interface's bounded deque and reads drain it, with two condition variables: inputOrGone for
 * readers and stalled writers, and roomOrGone for producers waiting for space.
 */
#include "device/VirtualHidBackend.h"

#include "device/ReportDescriptor.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <string_view>
#include <utility>

namespace tarnscope {

namespace {

// enumerate() adds this prefix and idFromPath() strips it. Any path without it maps to id 0, and
// nextId never hands out 0.
constexpr std::string_view PATH_PREFIX = "virtual:";

// Held both by the State map and by every connection to it, so erasing it from the map does not
// free it. `present` is how a connection learns it was unplugged.
struct VirtualInterface {
    int id = 0;
    VirtualInterfaceSpec setup;
    bool present = true;
    int waitingReaders = 0;
    std::deque<std::vector<std::uint8_t>> queue;
};

// Waits until `ready` holds or the time-out passes; true when it holds.
template<typename Ready>
bool waitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, std::uint32_t timeoutMs, Ready ready)
{
    if (timeoutMs == HID_WAIT_FOREVER) {
        cv.wait(lock, ready);
        return true;
    }
    return cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready);
}

int idFromPath(const std::string& path)
{
    if (!path.starts_with(PATH_PREFIX))
        return 0;
    int id = 0;
    const char* end = path.data() + path.size();
    // The digits must run to the end of the path. "virtual:12" gives 12, while "virtual:12x" and
    // "virtual:" give 0, which find() never matches.
    auto [ptr, ec] = std::from_chars(path.data() + PATH_PREFIX.size(), end, id);
    return ec == std::errc {} && ptr == end ? id : 0;
}

} // namespace

struct VirtualHidBackend::State {
    mutable std::mutex mutex;
    std::condition_variable inputOrGone; // readers and stalled writers wait here
    std::condition_variable roomOrGone; // waiting producers wait here
    // Ids only grow, so the map's ascending key order is also the order in which interfaces were
    // plugged.
    std::map<int, std::shared_ptr<VirtualInterface>> present; // key order = plug order
    int nextId = 1;
    int openConnections = 0;
    // plug() and unplug() copy this under the mutex and call the copy after releasing it, so a
    // listener can call back into the backend without deadlocking.
    std::function<void()> listener;

    std::shared_ptr<VirtualInterface> find(int id) const
    {
        auto it = present.find(id);
        return it == present.end() ? nullptr : it->second;
    }

    // Caller holds the mutex.
    void markGone(VirtualInterface& iface)
    {
        // Queued reports are discarded. Both condition variables are woken so blocked reads,
        // stalls and pushInputWait calls re-check presence and return.
        iface.present = false;
        iface.queue.clear();
        inputOrGone.notify_all();
        roomOrGone.notify_all();
    }

    // Caller holds the mutex and has checked that the interface can queue.
    void enqueue(VirtualInterface& iface, std::span<const std::uint8_t> report)
    {
        // A full queue drops its oldest report. With inputBufferCount 2 holding A,B, pushing C
        // leaves B,C.
        if (iface.queue.size() >= iface.setup.inputBufferCount)
            iface.queue.pop_front();
        iface.queue.emplace_back(report.begin(), report.end());
        inputOrGone.notify_all();
    }
};

namespace {

class VirtualConnection final : public HidConnection {
public:
    VirtualConnection(std::shared_ptr<VirtualHidBackend::State> state, std::shared_ptr<VirtualInterface> iface)
        : m_state(std::move(state))
        , m_iface(std::move(iface))
    { }

    ~VirtualConnection() override
    {
        // m_state stays alive through this connection, so the mutex is valid even after the
        // backend is gone.
        std::lock_guard lock(m_state->mutex);
        --m_state->openConnections;
    }

    TransferResult read(std::span<std::uint8_t> buffer, std::uint32_t timeoutMs, std::size_t& transferred) override
    {
        std::unique_lock lock(m_state->mutex);
        // The count brackets only the wait, so waitingReaders() reports reads blocked right now.
        ++m_iface->waitingReaders;
        const bool ready = waitUntil(
            m_state->inputOrGone, lock, timeoutMs, [this] { return !m_iface->present || !m_iface->queue.empty(); });
        --m_iface->waitingReaders;
        // Checked before the time-out, so an unplug during the wait answers Gone even if the wait
        // also ran out.
        if (!m_iface->present)
            return TransferResult::Gone;
        if (!ready)
            return TransferResult::Timeout;
        // A report longer than the buffer is truncated. A 64-byte report read into 16 bytes copies
        // 16, and the rest is lost when the report is popped.
        const std::vector<std::uint8_t>& report = m_iface->queue.front();
        transferred = std::min(report.size(), buffer.size());
        std::copy_n(report.begin(), transferred, buffer.begin());
        m_iface->queue.pop_front();
        // One slot was freed, which may let a pushInputWait caller proceed.
        m_state->roomOrGone.notify_all();
        return TransferResult::Done;
    }

    TransferResult write(std::span<const std::uint8_t> report, std::uint32_t timeoutMs) override
    {
        std::shared_ptr<VirtualPeer> peer;
        {
            std::lock_guard lock(m_state->mutex);
            if (!m_iface->present)
                return TransferResult::Gone;
            // Copied under the lock, so the peer stays alive for the call made after the lock is
            // released.
            peer = m_iface->setup.peer;
        }
        if (!peer)
            return TransferResult::Done;
        // The peer may push input from here, so no lock is held while it runs.
        const WriteReply reply = peer->onHostWrite(m_iface->id, report);
        switch (reply.kind) {
        case WriteReply::Kind::Accept:
            return TransferResult::Done;
        case WriteReply::Kind::Fail:
            return TransferResult::Failed;
        case WriteReply::Kind::Stall:
            break;
        }
        return stall(reply.stallMs, timeoutMs);
    }

    std::uint16_t inputBufferCount() const override { return m_iface->setup.inputBufferCount; }

    bool isValid() const override
    {
        std::lock_guard lock(m_state->mutex);
        return m_iface->present;
    }

private:
    TransferResult stall(std::uint32_t stallMs, std::uint32_t timeoutMs)
    {
        // For example, stallMs 500 with timeoutMs 100 waits 100 ms and answers Timeout, while
        // stallMs 50 waits 50 ms and answers Done. With HID_WAIT_FOREVER the whole stall is waited
        // out.
        const bool outlivesTimeout = timeoutMs != HID_WAIT_FOREVER && stallMs > timeoutMs;
        std::unique_lock lock(m_state->mutex);
        // The predicate watches presence only, so input arriving on the shared condition variable
        // does not end the stall early.
        waitUntil(
            m_state->inputOrGone, lock, outlivesTimeout ? timeoutMs : stallMs, [this] { return !m_iface->present; });
        if (!m_iface->present)
            return TransferResult::Gone;
        return outlivesTimeout ? TransferResult::Timeout : TransferResult::Done;
    }

    std::shared_ptr<VirtualHidBackend::State> m_state;
    std::shared_ptr<VirtualInterface> m_iface;
};

} // namespace

VirtualHidBackend::VirtualHidBackend()
    : m_state(std::make_shared<State>())
{ }

VirtualHidBackend::~VirtualHidBackend()
{
    // Connections may outlive the bus; they must see their interfaces gone.
    std::lock_guard lock(m_state->mutex);
    for (auto& [id, iface] : m_state->present)
        m_state->markGone(*iface);
    // Drops only the map's references. Open connections keep theirs and now see present false.
    m_state->present.clear();
}

int VirtualHidBackend::plug(const VirtualInterfaceSpec& setup)
{
    std::function<void()> listener;
    int id = 0;
    {
        std::lock_guard lock(m_state->mutex);
        // Ids start at 1 and are never reused, even after an unplug.
        id = m_state->nextId++;
        auto iface = std::make_shared<VirtualInterface>();
        iface->id = id;
        iface->setup = setup;
        if (setup.reportDescriptor.empty())
            iface->setup.reportDescriptor = BuildVendorReportDescriptor(
                { setup.inputReportLength, setup.outputReportLength, setup.featureReportLength }, 1);
        m_state->present.emplace(id, std::move(iface));
        listener = m_state->listener;
    }
    if (listener)
        listener();
    return id;
}

void VirtualHidBackend::unplug(int interfaceId)
{
    std::function<void()> listener;
    {
        std::lock_guard lock(m_state->mutex);
        auto iface = m_state->find(interfaceId);
        // An unknown or already removed id changes nothing and does not call the listener.
        if (!iface)
            return;
        m_state->markGone(*iface);
        m_state->present.erase(interfaceId);
        listener = m_state->listener;
    }
    if (listener)
        listener();
}

bool VirtualHidBackend::pushInput(int interfaceId, std::span<const std::uint8_t> report)
{
    std::lock_guard lock(m_state->mutex);
    auto iface = m_state->find(interfaceId);
    if (!iface)
        return false;
    // An interface without a queue loses every report, as a full queue loses its oldest.
    if (iface->setup.inputBufferCount > 0)
        m_state->enqueue(*iface, report);
    return true;
}

bool VirtualHidBackend::pushInputWait(int interfaceId, std::span<const std::uint8_t> report, std::uint32_t timeoutMs)
{
    std::unique_lock lock(m_state->mutex);
    auto iface = m_state->find(interfaceId);
    // A zero-capacity interface fails at once, since room could never appear.
    if (!iface || iface->setup.inputBufferCount == 0)
        return false;
    // The local shared_ptr keeps the interface alive even if unplug erases it from the map during
    // the wait.
    const bool room = waitUntil(m_state->roomOrGone, lock, timeoutMs,
        [&] { return !iface->present || iface->queue.size() < iface->setup.inputBufferCount; });
    // markGone also wakes this wait, so presence is checked as well as room.
    if (!room || !iface->present)
        return false;
    // Room was confirmed under the same lock, so enqueue drops nothing here.
    m_state->enqueue(*iface, report);
    return true;
}

std::size_t VirtualHidBackend::pendingInput(int interfaceId) const
{
    std::lock_guard lock(m_state->mutex);
    auto iface = m_state->find(interfaceId);
    return iface ? iface->queue.size() : 0;
}

int VirtualHidBackend::waitingReaders(int interfaceId) const
{
    std::lock_guard lock(m_state->mutex);
    auto iface = m_state->find(interfaceId);
    return iface ? iface->waitingReaders : 0;
}

bool VirtualHidBackend::readerWaitsOnEmptyQueue(int interfaceId) const
{
    std::lock_guard lock(m_state->mutex);
    auto iface = m_state->find(interfaceId);
    return iface && iface->waitingReaders > 0 && iface->queue.empty();
}

void VirtualHidBackend::setChangeListener(std::function<void()> listener)
{
    std::lock_guard lock(m_state->mutex);
    m_state->listener = std::move(listener);
}

int VirtualHidBackend::openConnectionCount() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->openConnections;
}

std::vector<HidInterfaceInfo> VirtualHidBackend::enumerate()
{
    std::lock_guard lock(m_state->mutex);
    std::vector<HidInterfaceInfo> list;
    list.reserve(m_state->present.size());
    for (const auto& [id, iface] : m_state->present) {
        const VirtualInterfaceSpec& setup = iface->setup;
        list.push_back({ std::string(PATH_PREFIX) + std::to_string(id), setup.vendorId, setup.productId,
            setup.inputReportLength, setup.outputReportLength, setup.featureReportLength, setup.busType, setup.name,
            setup.physicalPath, setup.reportDescriptor });
    }
    return list;
}

std::unique_ptr<HidConnection> VirtualHidBackend::open(const HidInterfaceInfo& info, OpenError& error)
{
    std::lock_guard lock(m_state->mutex);
    // A path not in "virtual:<id>" form yields id 0 and so answers NotFound.
    auto iface = m_state->find(idFromPath(info.path));
    if (!iface) {
        error = OpenError::NotFound;
        return nullptr;
    }
    // A configured openError refuses the open without counting a connection.
    if (iface->setup.openError != OpenError::None) {
        error = iface->setup.openError;
        return nullptr;
    }
    error = OpenError::None;
    ++m_state->openConnections;
    return std::make_unique<VirtualConnection>(m_state, std::move(iface));
}

} // namespace tarnscope
