/*
 * Collects trace events from any thread into a fixed buffer of records under m_mutex, while a
 * background thread turns them into text and writes it to the file. Callers stamp and fill a
 * record in push(); the writer wakes every WRITE_PERIOD, or once half the buffer is taken, swaps
 * the filling buffer for the taken one, and formats and writes without the lock while callers keep
 * filling. Device headers are formatted by the caller before locking and queued in m_headers in
 * the same order as the records marked header. close() refuses new events, lets the writer drain
 * what is queued, joins it and closes the file.
 */
#include "device/TraceWriter.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <utility>

namespace tarnscope {

namespace {

// The writer wakes this often, or as soon as half the buffer is taken: more
// often costs the reading process measurable CPU at a frame's pace.
constexpr auto WRITE_PERIOD = std::chrono::milliseconds(200);

std::int64_t SteadyMicroseconds()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

std::unique_ptr<TraceWriter> TraceWriter::Open(const std::string& path, std::string& error, TimeSource now)
{
    // O_TRUNC replaces an existing file; 0644 is the mode before the umask applies.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        error = path + ": " + std::strerror(errno);
        return nullptr;
    }
    error.clear();
    // Without a time source the steady clock is used, which wall-clock changes do not move.
    return std::unique_ptr<TraceWriter>(new TraceWriter(fd, path, now ? std::move(now) : SteadyMicroseconds));
}

TraceWriter::TraceWriter(int fd, std::string path, TimeSource now)
    : m_fd(fd)
    , m_path(std::move(path))
    , m_now(std::move(now))
    , m_startUs(m_now())
    , m_filling(BUFFER_RECORDS)
    , m_taken(BUFFER_RECORDS)
{
    // The preamble waits in m_text and goes out with the first batch.
    AppendTracePreamble(m_text);
    m_thread = std::thread(&TraceWriter::run, this);
}

TraceWriter::~TraceWriter()
{
    close();
}

void TraceWriter::input(int device, std::span<const std::uint8_t> report)
{
    queueReport(TraceEventKind::Input, device, report);
}

void TraceWriter::output(int device, std::span<const std::uint8_t> report)
{
    queueReport(TraceEventKind::Output, device, report);
}

void TraceWriter::queueReport(TraceEventKind kind, int device, std::span<const std::uint8_t> report)
{
    std::unique_lock lock(m_mutex);
    if (m_closing)
        return;
    Record& record = push(lock, kind, device);
    ++(kind == TraceEventKind::Input ? m_counts.inputReports : m_counts.outputReports);
    // Longer reports are cut to REPORT_BYTES_MAX bytes, and the length written to the trace counts
    // only the bytes kept.
    record.length = static_cast<std::uint8_t>(std::min(report.size(), REPORT_BYTES_MAX));
    std::copy_n(report.begin(), record.length, record.bytes.begin());
}

void TraceWriter::arrived(int device, const HidInterfaceInfo* firstSeen, bool atStart)
{
    // The header is formatted before locking, so the lock is held only briefly.
    std::string header;
    if (firstSeen)
        AppendDeviceHeader(header, device, *firstSeen);
    std::unique_lock lock(m_mutex);
    if (m_closing)
        return;
    Record& record = push(lock, TraceEventKind::Arrived, device);
    // Interfaces found by the first listing are placed at time 0.
    if (atStart)
        record.timeUs = 0;
    record.header = firstSeen != nullptr;
    if (firstSeen) {
        // Queued under the same lock as its record, so format() pairs headers with records in
        // order.
        m_headers.push_back(std::move(header));
        ++m_counts.interfaces;
    }
}

void TraceWriter::removed(int device)
{
    std::unique_lock lock(m_mutex);
    if (!m_closing)
        push(lock, TraceEventKind::Removed, device);
}

TraceWriter::Record& TraceWriter::push(std::unique_lock<std::mutex>& lock, TraceEventKind kind, int device)
{
    // A full buffer blocks the caller until the writer swaps buffers and resets m_count.
    if (m_count == m_filling.size()) {
        m_work.notify_one();
        m_room.wait(lock, [this] { return m_count < m_filling.size(); });
    }
    Record& record = m_filling[m_count];
    // Stamped under the lock, so times never go backwards down the file.
    record.timeUs = m_now() - m_startUs;
    record.kind = kind;
    record.device = device;
    record.header = false;
    record.length = 0;
    if (++m_count == m_filling.size() / 2)
        m_work.notify_one();
    return record;
}

TraceWriter::Counts TraceWriter::counts() const
{
    std::lock_guard lock(m_mutex);
    return m_counts;
}

void TraceWriter::run()
{
    std::deque<std::string> headers;
    for (;;) {
        bool last = false;
        std::size_t taken = 0;
        {
            std::unique_lock lock(m_mutex);
            m_work.wait_for(lock, WRITE_PERIOD, [this] { return m_closing || m_count >= m_filling.size() / 2; });
            m_filling.swap(m_taken);
            // Callers now fill the other buffer while m_taken is formatted without the lock.
            taken = std::exchange(m_count, 0);
            headers.swap(m_headers);
            last = m_closing;
        }
        m_room.notify_all();
        format({ m_taken.data(), taken }, headers);
        headers.clear();
        if (!writeOut())
            m_writeFailed = true;
        if (last)
            return;
    }
}

void TraceWriter::format(std::span<const Record> batch, std::deque<std::string>& headers)
{
    for (const Record& record : batch) {
        // A header begins with its own D: line, so no switch is needed. Otherwise D: is written
        // only on a change: devices 0, 0, 1, 0 get D: 1 before the third and D: 0 before the
        // fourth.
        if (record.header && !headers.empty()) {
            m_text += headers.front();
            headers.pop_front();
            m_currentDevice = record.device;
        } else if (record.device != m_currentDevice) {
            AppendDeviceSwitch(m_text, record.device);
            m_currentDevice = record.device;
        }
        AppendTraceEvent(m_text, record.kind, record.timeUs, { record.bytes.data(), record.length });
    }
}

bool TraceWriter::writeOut()
{
    std::size_t written = 0;
    while (written < m_text.size()) {
        const ssize_t n = ::write(m_fd, m_text.data() + written, m_text.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        written += static_cast<std::size_t>(n);
    }
    const bool complete = written == m_text.size();
    // The text is dropped even after a failed write; the failure shows only in close()'s result.
    m_text.clear();
    return complete;
}

bool TraceWriter::close()
{
    {
        std::lock_guard lock(m_mutex);
        // A second close returns the first one's result.
        if (m_closed)
            return !m_writeFailed;
        m_closing = true;
        m_closed = true;
    }
    m_work.notify_one();
    m_room.notify_all();
    // Joining lets the last pass write every record queued before closing.
    m_thread.join();
    if (::close(m_fd) != 0)
        m_writeFailed = true;
    return !m_writeFailed;
}

} // namespace tarnscope
