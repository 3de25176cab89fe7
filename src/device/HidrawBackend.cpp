#include "device/HidrawBackend.h"

#include "device/ReportDescriptor.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <poll.h>
#include <string_view>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace tarnscope {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view NODE_PREFIX = "hidraw";
constexpr std::string_view HID_ID_KEY = "HID_ID=";
constexpr std::string_view HID_NAME_KEY = "HID_NAME=";
constexpr std::string_view HID_PHYS_KEY = "HID_PHYS=";

// N of "hidrawN", or nothing for other names.
std::optional<unsigned> nodeNumber(std::string_view name)
{
    if (!name.starts_with(NODE_PREFIX) || name.size() == NODE_PREFIX.size())
        return std::nullopt;
    unsigned number = 0;
    const char* end = name.data() + name.size();
    auto [ptr, ec] = std::from_chars(name.data() + NODE_PREFIX.size(), end, number);
    return ec == std::errc {} && ptr == end ? std::optional(number) : std::nullopt;
}

std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
}

// "bbbb:vvvvvvvv:pppppppp": bus, vendor and product in hex. Ids stay 0 when malformed.
void readIds(std::string_view value, HidInterfaceInfo& info)
{
    std::uint32_t fields[3] = {};
    const char* pos = value.data();
    const char* end = value.data() + value.size();
    for (int i = 0; i < 3; ++i) {
        auto [ptr, ec] = std::from_chars(pos, end, fields[i], 16);
        if (ec != std::errc {} || (i < 2 && (ptr == end || *ptr != ':')))
            return;
        pos = ptr + 1;
    }
    // The ids are 32-bit here; one that does not fit 16 bits is no frame's
    // (0x1A3F0 must not pass for 0xA3F0), so the interface keeps ids 0.
    if (fields[0] > 0xFFFF || fields[1] > 0xFFFF || fields[2] > 0xFFFF)
        return;
    info.busType = static_cast<std::uint16_t>(fields[0]);
    info.vendorId = static_cast<std::uint16_t>(fields[1]);
    info.productId = static_cast<std::uint16_t>(fields[2]);
}

// HID_ID, HID_NAME and HID_PHYS of the device's uevent.
void readUevent(const fs::path& uevent, HidInterfaceInfo& info)
{
    const std::string text = readFile(uevent);
    std::string_view rest(text);
    while (!rest.empty()) {
        const std::size_t eol = rest.find('\n');
        std::string_view line = rest.substr(0, eol);
        rest = eol == std::string_view::npos ? std::string_view {} : rest.substr(eol + 1);
        if (line.starts_with(HID_ID_KEY))
            readIds(line.substr(HID_ID_KEY.size()), info);
        else if (line.starts_with(HID_NAME_KEY))
            info.name = line.substr(HID_NAME_KEY.size());
        else if (line.starts_with(HID_PHYS_KEY))
            info.physicalPath = line.substr(HID_PHYS_KEY.size());
    }
}

// Lengths stay 0 when the descriptor cannot be read or parsed.
void readDescriptor(const fs::path& descriptorFile, HidInterfaceInfo& info)
{
    const std::string bytes = readFile(descriptorFile);
    info.reportDescriptor.assign(bytes.begin(), bytes.end());
    const DescriptorParse parsed = ParseReportDescriptor(info.reportDescriptor);
    if (!parsed.ok())
        return;
    info.inputReportLength = parsed.lengths.input;
    info.outputReportLength = parsed.lengths.output;
    info.featureReportLength = parsed.lengths.feature;
}

OpenError openErrorFor(int error)
{
    switch (error) {
    case EACCES:
    case EPERM:
        return OpenError::PermissionDenied;
    case ENOENT:
    case ENODEV:
    case ENXIO:
        return OpenError::NotFound;
    case EBUSY:
        return OpenError::Busy;
    default:
        return OpenError::Other;
    }
}

class Deadline {
public:
    explicit Deadline(std::uint32_t timeoutMs)
    {
        if (timeoutMs != HID_WAIT_FOREVER)
            m_end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    }

    // For poll(): -1 waits for ever.
    int remainingMs() const
    {
        if (!m_end)
            return -1;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(*m_end - Clock::now()).count();
        return static_cast<int>(std::clamp<decltype(left)>(left, 0, INT_MAX));
    }

    bool passed() const { return m_end && Clock::now() >= *m_end; }

private:
    using Clock = std::chrono::steady_clock;
    std::optional<Clock::time_point> m_end;
};

constexpr short GONE_EVENTS = POLLHUP | POLLERR | POLLNVAL;

// The kernel answers EIO or ENODEV once the device has been unplugged.
TransferResult FailureFor(int error)
{
    return error == EIO || error == ENODEV ? TransferResult::Gone : TransferResult::Failed;
}

// Waits for `ready` until the deadline; false when it passed first.
template<typename Ready>
bool WaitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, const Deadline& deadline, Ready ready)
{
    const int timeoutMs = deadline.remainingMs();
    if (timeoutMs < 0) {
        cv.wait(lock, ready);
        return true;
    }
    return cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready);
}

class UniqueFd {
public:
    explicit UniqueFd(int fd)
        : m_fd(fd)
    { }
    ~UniqueFd()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

// hidraw ignores O_NONBLOCK for writes: a write blocks in the kernel until the
// device takes the report or the USB time-out (seconds) passes. The write runs
// on this thread instead; the sender waits for it at most its time-out and
// answers Timeout while the write finishes in the background, and the next
// write waits for that one first. A writer stuck inside the kernel delays its
// destruction until the kernel gives up; one waiting for room is woken.
class ReportWriter {
public:
    explicit ReportWriter(int fd)
        : m_fd(fd)
        , m_wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
        , m_thread([this] { run(); })
    { }

    ~ReportWriter()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_changed.notify_all();
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(m_wake.get(), &one, sizeof one);
        m_thread.join();
    }

    TransferResult write(std::span<const std::uint8_t> report, std::uint32_t timeoutMs)
    {
        const Deadline deadline(timeoutMs);
        std::unique_lock lock(m_mutex);
        if (!WaitUntil(m_changed, lock, deadline, [this] { return m_finished == m_submitted; }))
            return TransferResult::Timeout; // the earlier write is still in the kernel
        m_report.assign(report.begin(), report.end());
        const std::uint64_t ticket = ++m_submitted;
        m_changed.notify_all();
        if (!WaitUntil(m_changed, lock, deadline, [&] { return m_finished == ticket; }))
            return TransferResult::Timeout;
        return m_result;
    }

private:
    void run()
    {
        std::vector<std::uint8_t> report;
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_changed.wait(lock, [this] { return m_stopping || m_finished != m_submitted; });
            if (m_stopping)
                return;
            report.assign(m_report.begin(), m_report.end());
            lock.unlock();
            const TransferResult result = writeWhenReady(report);
            lock.lock();
            m_result = result;
            m_finished = m_submitted;
            m_changed.notify_all();
        }
    }

    // Without a deadline: the sender stopped waiting at its time-out already.
    TransferResult writeWhenReady(std::span<const std::uint8_t> report)
    {
        for (;;) {
            pollfd fds[2] { { m_fd, POLLOUT, 0 }, { m_wake.get(), POLLIN, 0 } };
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR)
                    continue;
                return TransferResult::Failed;
            }
            if (fds[1].revents != 0)
                return TransferResult::Failed; // closing
            if ((fds[0].revents & GONE_EVENTS) != 0)
                return TransferResult::Gone;
            const ssize_t n = ::write(m_fd, report.data(), report.size());
            if (n >= 0)
                return static_cast<std::size_t>(n) == report.size() ? TransferResult::Done : TransferResult::Failed;
            if (errno != EINTR && errno != EAGAIN)
                return FailureFor(errno);
        }
    }

    const int m_fd;
    const UniqueFd m_wake;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::uint8_t> m_report; // the report handed to the thread
    std::uint64_t m_submitted = 0; // writes handed over so far
    std::uint64_t m_finished = 0; // ... and finished by the thread
    TransferResult m_result = TransferResult::Done; // of the last finished write
    bool m_stopping = false;
    std::thread m_thread;
};

class HidrawConnection final : public HidConnection {
public:
    explicit HidrawConnection(int fd)
        : m_fd(fd)
        , m_writer(fd)
    { }

    TransferResult read(std::span<std::uint8_t> buffer, std::uint32_t timeoutMs, std::size_t& transferred) override
    {
        // A streaming frame has the next report queued already: read first,
        // and start the clock and wait only when there is none.
        if (const std::optional<TransferResult> result = readQueued(buffer, transferred))
            return *result;
        const Deadline deadline(timeoutMs);
        for (;;) {
            if (const TransferResult ready = waitFor(POLLIN, deadline); ready != TransferResult::Done)
                return ready;
            if (const std::optional<TransferResult> result = readQueued(buffer, transferred))
                return *result;
        }
    }

    TransferResult write(std::span<const std::uint8_t> report, std::uint32_t timeoutMs) override
    {
        return noteGone(m_writer.write(report, timeoutMs));
    }

    std::uint16_t inputBufferCount() const override { return HidrawBackend::INPUT_BUFFER_COUNT; }

    bool isValid() const override
    {
        if (m_gone)
            return false;
        pollfd fds { m_fd.get(), 0, 0 };
        return ::poll(&fds, 1, 0) >= 0 && (fds.revents & GONE_EVENTS) == 0;
    }

private:
    // The read of a report that is queued; nothing when none is.
    std::optional<TransferResult> readQueued(std::span<std::uint8_t> buffer, std::size_t& transferred)
    {
        for (;;) {
            const ssize_t n = ::read(m_fd.get(), buffer.data(), buffer.size());
            if (n > 0) {
                transferred = static_cast<std::size_t>(n); // a report shorter than the buffer is fine
                return TransferResult::Done;
            }
            if (n == 0)
                return gone(); // end of stream: nothing will ever arrive again
            if (errno == EAGAIN)
                return std::nullopt;
            if (errno != EINTR)
                return noteGone(FailureFor(errno));
        }
    }

    TransferResult waitFor(short events, const Deadline& deadline)
    {
        for (;;) {
            pollfd fds { m_fd.get(), events, 0 };
            const int ready = ::poll(&fds, 1, deadline.remainingMs());
            if (ready > 0)
                return (fds.revents & GONE_EVENTS) != 0 ? gone() : TransferResult::Done;
            if (ready == 0)
                return TransferResult::Timeout;
            if (errno != EINTR)
                return TransferResult::Failed;
        }
    }

    TransferResult noteGone(TransferResult result)
    {
        if (result == TransferResult::Gone)
            m_gone = true;
        return result;
    }

    TransferResult gone() { return noteGone(TransferResult::Gone); }

    // Declared first: the writer is stopped before the descriptor is closed.
    const UniqueFd m_fd;
    std::atomic<bool> m_gone { false };
    ReportWriter m_writer;
};

} // namespace

HidrawBackend::HidrawBackend(fs::path sysfsRoot, fs::path devRoot)
    : m_classDir(std::move(sysfsRoot) / "class" / "hidraw")
    , m_devRoot(std::move(devRoot))
{ }

std::vector<HidInterfaceInfo> HidrawBackend::enumerate()
{
    std::vector<std::pair<unsigned, std::string>> nodes;
    std::error_code ec;
    for (fs::directory_iterator it(m_classDir, ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        if (const auto number = nodeNumber(name))
            nodes.emplace_back(*number, std::move(name));
    }
    std::sort(nodes.begin(), nodes.end());

    std::vector<HidInterfaceInfo> list;
    list.reserve(nodes.size());
    for (const auto& [number, name] : nodes) {
        HidInterfaceInfo info;
        info.path = (m_devRoot / name).string();
        const fs::path device = m_classDir / name / "device";
        readUevent(device / "uevent", info);
        readDescriptor(device / "report_descriptor", info);
        list.push_back(std::move(info));
    }
    return list;
}

std::unique_ptr<HidConnection> HidrawBackend::open(const HidInterfaceInfo& info, OpenError& error)
{
    // Non-blocking so a read never waits past its poll(); hidraw writes block in
    // the kernel regardless, so they run on the connection's writer thread.
    const int fd = ::open(info.path.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        error = openErrorFor(errno);
        return nullptr;
    }
    error = OpenError::None;
    return std::make_unique<HidrawConnection>(fd);
}

} // namespace tarnscope
