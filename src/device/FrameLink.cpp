/*
 * Keeps the link to a touch frame. A worker thread reads reports from the device and either hands
 * them to the advance handler or classifies and dispatches them. A consumer thread, started by the
 * worker, drains the packet queue into the X and Y bad-light lists. The queue, the packet log, the
 * ids and the result lists are shared under m_queueLock, while the UI thread sends commands and
 * waits on flags that Dispatch sets, such as m_bResponseReceived. StartThreads increments
 * m_workerGeneration, and PostFromWorker tags each UI task with that number so that tasks from a
 * stopped worker are dropped.
 */
#include "device/FrameLink.h"

#include "common/TimerIds.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace tarnscope {

const std::string g_titlePrefix = "ZEPHYRA BOARD ";

namespace {

// While reading is paused, the worker checks the flag again at this interval instead of reading.
constexpr int PAUSED_READ_SLEEP_MS = 50;
// A read that fails outright (not a time-out) would otherwise spin until the
// removal notification stops the worker.
constexpr int FAILED_READ_SLEEP_MS = 10;
// Longest time the consumer sleeps on an empty queue before it checks again.
constexpr int CONSUMER_WAIT_MS = 30;
// The consumer is woken early only once this many packets wait: at a frame's
// usual pace its 30 ms look comes first, and a fast stream costs a wake-up
// (two context switches) per few hundred packets rather than per few dozen.
constexpr std::size_t CONSUMER_WAKE_BACKLOG = 256;

int NextRandom()
{
    return std::rand();
}

std::string ScanTitle(int axis, int scanMode)
{
    const char* name = axis == SCAN_AXIS_X ? "X" : "Y";
    // For example, the X axis in RX mode gets " RX" after the axis name; any mode other than RX or
    // TX adds nothing.
    const char* kind = scanMode == SCAN_MODE_RX ? " RX" : scanMode == SCAN_MODE_TX ? " TX" : "";
    return std::string("Troubleshooting Tools, ") + name + kind + " Scaning...";
}

} // namespace

FrameLink::FrameLink(Environment env)
    : m_env(env)
{ }

FrameLink::~FrameLink()
{
    // Joins the worker, which in turn joins the consumer, so no thread outlives this object.
    StopThreads();
}

bool FrameLink::StartThreads()
{
    // Returns false, starting nothing, while a worker is already running.
    if (m_bThreadsRunning)
        return false;
    // A worker told to stop but not yet joined would carry on if it saw the
    // flag set again before it ended.
    if (m_worker.joinable())
        m_worker.join();
    m_bThreadsRunning = true;
    // Incremented before the thread starts, so everything the new worker posts carries the new
    // number.
    ++m_workerGeneration;
    m_worker = std::thread(&FrameLink::WorkerMain, this);
    return true;
}

void FrameLink::StopThreads()
{
    // The worker sees the cleared flag at its next loop, which can be as late as the end of one
    // read timeout.
    m_bThreadsRunning = false;
    m_queueEvent.notify_all();
    if (m_worker.joinable())
        m_worker.join();
}

void FrameLink::WorkerMain()
{
    // Started here and joined below, so the consumer lives exactly as long as the worker loop.
    m_consumer = std::thread(&FrameLink::ConsumerMain, this);
    while (m_bThreadsRunning) {
        if (m_bPauseReading) {
            m_env.clock.sleepMs(PAUSED_READ_SLEEP_MS);
            continue;
        }
        HidReport report {};
        std::uint32_t transferred = 0;
        const HidStatus status = m_env.device.ReadReport(report.data(), transferred);
        if (status != HidStatus::Success) {
            // A time-out loops at once; any other failure sleeps first.
            if (status != HidStatus::Timeout)
                m_env.clock.sleepMs(FAILED_READ_SLEEP_MS);
            continue;
        }
        // In advance mode a report skips Dispatch entirely: no flag updates, no queueing, and it
        // is dropped when no handler is set.
        if (m_bAdvanceActive) {
            std::lock_guard lock(m_advanceLock);
            if (m_advanceHandler)
                m_advanceHandler(report);
            continue;
        }
        Dispatch(report);
    }
    // Wakes the consumer so it sees the cleared flag without waiting out its 30 ms.
    m_queueEvent.notify_all();
    m_consumer.join();
    if (m_env.device.IsOpen())
        m_env.device.Close();
}

void FrameLink::Dispatch(const HidReport& report)
{
    const ClassifiedReport answer = ClassifyInputReport(report, m_bHandshakeDone);
    // This is the flag EnterAdvanceMode polls; it is set whatever kind the report is classified
    // as.
    if (report[0] == HID_REPORT_ID && report[1] == HID_CMD_ADVANCE_ENTER)
        m_bAdvanceAnswered = true;
    if (answer.responseFlag == ResponseFlagChange::Set)
        m_bResponseReceived = true;
    else if (answer.responseFlag == ResponseFlagChange::Cleared)
        m_bResponseReceived = false;

    switch (answer.kind) {
    case ReportKind::ScanStartAnswer:
        OnScanStart(answer);
        break;
    case ReportKind::DataPacket:
        // The observer pointer is read once, so the check and the call use the same pointer.
        // Values start at byte 7, and there are valueCount of them.
        if (PacketObserver* observer = m_observer)
            observer->dataPacket(
                answer.axis, answer.range.first, { report.data() + 7, static_cast<std::size_t>(answer.valueCount) });
        AppendPacket(MakePacketRecord(report, answer));
        break;
    case ReportKind::IdentifyAnswer:
        OnIdentify(answer);
        break;
    case ReportKind::HandshakeAnswer:
        m_bHandshakeDone = true;
        break;
    case ReportKind::ExtraIdAnswer: {
        std::lock_guard lock(m_queueLock);
        m_extraId = report;
        break;
    }
    case ReportKind::Ignored:
        break;
    }
}

void FrameLink::OnScanStart(const ClassifiedReport& answer)
{
    // The axis timer is stopped on the UI thread, and only if this worker is still current.
    const int timer = answer.axis == SCAN_AXIS_X ? TIMER_SCAN_X : TIMER_SCAN_Y;
    PostFromWorker([this, timer] { m_env.timers.stopTimer(timer); });
    SetRange(answer.axis, answer.range);
    if (PacketObserver* observer = m_observer)
        observer->scanStarted(answer.axis, answer.range, m_boardSize);
    PostTitle(ScanTitle(answer.axis, m_scanMode));
    // Also increments m_queueClears, so a batch from the previous scan that is being classified is
    // discarded.
    ClearPacketQueue();
}

void FrameLink::OnIdentify(const ClassifiedReport& answer)
{
    char status[96];
    std::snprintf(status, sizeof status, "Troubleshooting Tools,Board Size= %d ,Firmware = %d", answer.boardSize,
        answer.firmware);
    PostTitle(status);
    m_boardSize = answer.boardSize;
    m_firmware = answer.firmware;
    {
        std::lock_guard lock(m_queueLock);
        // The first identify answer of each worker generation clears the previous frame's ids.
        // Later answers overwrite the serial id only when one is present.
        if (m_identifiedGeneration != m_workerGeneration) {
            m_identifiedGeneration = m_workerGeneration;
            m_serialId = {};
            m_extraId = {};
        }
        if (answer.hasSerialId)
            m_serialId = answer.serialId;
    }
    HandshakeNonce nonce {};
    MakeNonce(nonce, NextRandom);
    // Each identify answer is followed by a handshake; whether that write succeeds is not checked.
    WriteWithRetries(BuildHandshakeCommand(nonce), 3, 0);
}

void FrameLink::SetRange(int axis, AxisRange range)
{
    auto& first = axis == SCAN_AXIS_X ? m_xRangeFirst : m_yRangeFirst;
    auto& end = axis == SCAN_AXIS_X ? m_xRangeEnd : m_yRangeEnd;
    first = range.first;
    end = range.end;
}

void FrameLink::AppendPacket(const PacketRecord& record)
{
    // Outside collection, packets are neither logged nor queued.
    if (!m_bCollecting)
        return;
    bool wake = false;
    {
        std::lock_guard lock(m_queueLock);
        m_packetLog.push_back(record);
        m_packetQueue.push_back(record);
        // The consumer waits only on an empty queue: one wake-up per batch.
        wake = m_packetQueue.size() == CONSUMER_WAKE_BACKLOG;
    }
    // Only the packet that brings the queue to exactly 256 notifies; the 257th does not notify
    // again.
    if (wake)
        m_queueEvent.notify_one();
}

void FrameLink::ConsumerMain()
{
    PacketQueue batch;
    BadLightList found;
    while (m_bThreadsRunning) {
        std::uint64_t clears = 0;
        {
            std::unique_lock lock(m_queueLock);
            if (m_packetQueue.empty()) {
                m_queueEvent.wait_for(lock, std::chrono::milliseconds(CONSUMER_WAIT_MS));
                // Going back to the loop head re-checks the running flag before waiting again.
                continue;
            }
            // The swap takes the whole queue in one step, and classification runs without the
            // lock. Clearing the batch afterwards means the next swap hands back an empty vector.
            batch.swap(m_packetQueue);
            // If a clear happens during classification, the counter differs at the check below and
            // this batch's results are thrown away.
            clears = m_queueClears;
            // Keeps PacketsPending true while a swapped-out batch is still being classified.
            m_bClassifying = true;
        }
        // The axis is the one scanning when the records are classified; the
        // queue is emptied at every scan start, so scans do not mix.
        const bool xAxis = m_scanAxis == SCAN_AXIS_X;
        const std::int32_t axisEnd = xAxis ? m_xRangeEnd : m_yRangeEnd;
        found.clear();
        for (const PacketRecord& record : batch)
            ClassifyPacket(record, axisEnd, found);
        batch.clear();
        std::lock_guard lock(m_queueLock);
        if (clears == m_queueClears) {
            BadLightList& list = xAxis ? m_xBadLights : m_yBadLights;
            list.insert(list.end(), found.begin(), found.end());
        }
        m_bClassifying = false;
    }
}

void FrameLink::ClearPacketQueue()
{
    std::lock_guard lock(m_queueLock);
    m_packetQueue.clear();
    ++m_queueClears;
}

void FrameLink::ClearResults()
{
    // The queue and the clear counter are left alone.
    std::lock_guard lock(m_queueLock);
    m_xBadLights.clear();
    m_yBadLights.clear();
    m_packetLog.clear();
}

void FrameLink::WithBadLights(const std::function<void(BadLightList&, BadLightList&)>& fn)
{
    std::lock_guard lock(m_queueLock);
    // fn runs while m_queueLock is held, so the consumer cannot change either list during the
    // call.
    fn(m_xBadLights, m_yBadLights);
}

std::string FrameLink::PacketLogCopy()
{
    std::vector<PacketRecord> packets;
    {
        std::lock_guard lock(m_queueLock);
        // Copied under the lock and formatted outside it, so the worker's appends are not held up
        // by formatting.
        packets = m_packetLog;
    }
    std::string text;
    for (const PacketRecord& packet : packets)
        AppendPacketLogLine(text, packet);
    return text;
}

std::size_t FrameLink::QueuedPacketCount()
{
    std::lock_guard lock(m_queueLock);
    return m_packetQueue.size();
}

bool FrameLink::PacketsPending()
{
    std::lock_guard lock(m_queueLock);
    return !m_packetQueue.empty() || m_bClassifying;
}

SerialId FrameLink::SerialIdCopy()
{
    std::lock_guard lock(m_queueLock);
    return m_serialId;
}

HidReport FrameLink::ExtraIdCopy()
{
    std::lock_guard lock(m_queueLock);
    return m_extraId;
}

void FrameLink::SetAdvanceHandler(std::function<void(const HidReport&)> handler)
{
    std::lock_guard lock(m_advanceLock);
    m_advanceHandler = std::move(handler);
}

void FrameLink::PostTitle(const std::string& status)
{
    PostFromWorker([this, title = g_titlePrefix + status] { m_env.host.setTitle(title); });
}

void FrameLink::PostFromWorker(std::function<void()> task)
{
    // The generation is captured when the task is posted; the task runs only while the threads are
    // running and that generation is still current.
    m_env.ui.post([this, task = std::move(task), generation = m_workerGeneration.load()] {
        if (m_bThreadsRunning && generation == m_workerGeneration)
            task();
    });
}

bool FrameLink::WriteWithRetries(const HidReport& report, int attempts, int pauseMs)
{
    for (int attempt = 0; attempt < attempts; ++attempt) {
        if (m_env.device.WriteReport(report.data()) == HidStatus::Success)
            return true;
        // Also sleeps after the last failure. For example, 3 attempts with 50 ms pauses spend up
        // to 150 ms sleeping.
        m_env.clock.sleepMs(pauseMs);
    }
    return false;
}

int FrameLink::SendDiagnosisMode(bool enter)
{
    const HidReport report = BuildDiagModeCommand(enter);
    m_bResponseReceived = false;
    // Returns 1 when a write succeeds or when a response arrives after a failed write; up to 5
    // writes, 30 ms apart.
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (m_env.device.WriteReport(report.data()) == HidStatus::Success)
            return 1;
        m_env.clock.sleepMs(30);
        if (m_bResponseReceived)
            return 1;
    }
    return m_bResponseReceived ? 1 : 0;
}

void FrameLink::StartScan(int axis)
{
    SendDiagnosisMode(true);
    m_env.clock.sleepMs(100);
    // Set before the command, so the consumer classifies the new scan's packets under this axis.
    m_scanAxis = axis;
    const HidReport report = BuildCommand(ScanCommandCode(axis, m_scanMode));
    m_bResponseReceived = false;
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (m_env.device.WriteReport(report.data()) == HidStatus::Success)
            return;
        m_env.clock.sleepMs(100);
        if (m_bResponseReceived)
            return;
    }
}

bool FrameLink::EnterAdvanceMode(int screenWidth, int screenHeight)
{
    const HidReport report = BuildAdvanceEnterCommand(screenWidth, screenHeight);
    m_bResponseReceived = false;
    m_bAdvanceAnswered = false;
    // Writing stops once the frame has answered, the device has closed, or 5 writes have been
    // made, with no pause between failures.
    for (int writes = 0; !m_bAdvanceAnswered && m_env.device.IsOpen() && writes < 5; ++writes) {
        if (m_env.device.WriteReport(report.data()) == HidStatus::Success)
            break;
    }
    m_env.clock.sleepMs(50);
    // Then waits up to 100 more looks of 10 ms, about one second, for the answer.
    for (int look = 0; look < 100 && !m_bAdvanceAnswered; ++look)
        m_env.clock.sleepMs(10);
    return m_bAdvanceAnswered;
}

bool FrameLink::LeaveAdvanceMode()
{
    const HidReport report = BuildCommand(HID_CMD_ADVANCE_LEAVE);
    m_bResponseReceived = false;
    // Up to 20 writes, 100 ms apart. The result shows whether any answer set the response flag,
    // not necessarily the answer to this command.
    for (int writes = 0; !m_bResponseReceived && m_env.device.IsOpen() && writes < 20; ++writes) {
        if (m_env.device.WriteReport(report.data()) == HidStatus::Success)
            break;
        m_env.clock.sleepMs(100);
    }
    m_env.clock.sleepMs(100);
    return m_bResponseReceived;
}

} // namespace tarnscope
