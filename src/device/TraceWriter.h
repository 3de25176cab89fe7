#pragma once

#include "device/HidBackend.h"
#include "device/TraceFormat.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace tarnscope {

// Writes a trace file while the program runs, from any thread, without slowing
// the reading loop: a report is copied into a preallocated buffer (nothing is
// allocated, no text is formatted, no file is touched), and the writer's own
// thread takes the buffer in exchange for an empty one five times a second,
// turns it into text and writes it out. Nothing is dropped: when a buffer
// fills up before the writer is done with the last, callers wait for it.
class TraceWriter {
public:
    // Monotonic microseconds; the default is the steady clock.
    using TimeSource = std::function<std::int64_t()>;
    static constexpr std::size_t BUFFER_RECORDS = 8192;
    static constexpr std::size_t REPORT_BYTES_MAX = 64; // longer reports keep their first 64 bytes

    // Creates (or empties) `path`. Null, and `error` says why, when it cannot.
    static std::unique_ptr<TraceWriter> Open(const std::string& path, std::string& error, TimeSource now = {});
    ~TraceWriter(); // close()
    TraceWriter(const TraceWriter&) = delete;
    TraceWriter& operator=(const TraceWriter&) = delete;

    // A report interface `device` sent (E:) or the host sent to it (# O:).
    void input(int device, std::span<const std::uint8_t> report);
    void output(int device, std::span<const std::uint8_t> report);
    // The interface is present (# A:). `firstSeen`: its first appearance, whose
    // header (D:, R:, N:, P:, I:) goes before. `atStart`: present when the
    // trace began, stamped 0.
    void arrived(int device, const HidInterfaceInfo* firstSeen, bool atStart);
    void removed(int device); // # U:

    // Writes everything queued and closes the file; later calls change nothing.
    // False when some of the trace could not be written.
    bool close();
    const std::string& path() const { return m_path; }
    // What went into the trace so far.
    struct Counts {
        std::uint64_t inputReports = 0; // E:
        std::uint64_t outputReports = 0; // # O:
        int interfaces = 0; // with a header
    };
    Counts counts() const;

private:
    struct Record {
        TraceEventKind kind = TraceEventKind::Input;
        bool header = false; // Arrived: the next queued header goes first
        int device = 0;
        std::int64_t timeUs = 0;
        std::uint8_t length = 0;
        std::array<std::uint8_t, REPORT_BYTES_MAX> bytes;
    };

    TraceWriter(int fd, std::string path, TimeSource now);
    // Caller holds m_mutex: waits for room, stamps and queues.
    Record& push(std::unique_lock<std::mutex>& lock, TraceEventKind kind, int device);
    void queueReport(TraceEventKind kind, int device, std::span<const std::uint8_t> report);
    void run();
    void format(std::span<const Record> batch, std::deque<std::string>& headers);
    bool writeOut();

    const int m_fd;
    const std::string m_path;
    const TimeSource m_now;
    const std::int64_t m_startUs;

    mutable std::mutex m_mutex;
    std::condition_variable m_work; // the writer waits here
    std::condition_variable m_room; // callers facing a full buffer wait here
    std::vector<Record> m_filling; // BUFFER_RECORDS slots, the first m_count queued
    std::size_t m_count = 0;
    std::deque<std::string> m_headers; // for Arrived records with `header`
    bool m_closing = false;
    bool m_closed = false;
    Counts m_counts;

    // Writer thread only.
    std::vector<Record> m_taken; // the buffer given for the one filled
    std::string m_text;
    int m_currentDevice = -1;
    std::atomic<bool> m_writeFailed { false };
    std::thread m_thread;
};

} // namespace tarnscope
