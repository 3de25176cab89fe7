/*
 * Exercises CHIDDevice over a VirtualHidBackend whose simulated interfaces are plugged and
 * unplugged at will. Each test checks the HidStatus that Open, ReadReport, WriteReport and Close
 * return, and what each call leaves in the caller's buffer and byte count. Open takes a match
 * index among interfaces carrying the requested vendor and product ids, so most tests plug
 * frameSpec interfaces and use otherSpec ones only to take up enumeration positions. ScriptedPeer
 * records each host write and answers it with one fixed reply, and CheckCountingBackend wraps a
 * backend to count how often open connections are asked isValid. Unplug tests use BlockedRead or a
 * reader thread so the unplug meets a read both inside a transfer and between transfers.
 */
#include "device/CHIDDevice.h"

#include "device/VirtualHidBackend.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <gtest/gtest.h>
#include <mutex>
#include <numeric>
#include <thread>
#include <vector>

namespace tarnscope {
namespace {

// Ids that every frameSpec interface carries and that every Open and CountDevices call here asks
// for.
constexpr std::uint16_t FRAME_VID = 0xA3F0;
constexpr std::uint16_t FRAME_PID = 0xD400;
// Fills a buffer before a call so the test can tell whether the call wrote to it; it differs from
// 0, the value a NotOpen or Timeout read leaves.
constexpr std::uint8_t SENTINEL = 0xAA;

using Report = std::array<std::uint8_t, 64>;

// Returns a 64-byte report with every byte set to value, used both as pushed input and as the
// expected buffer contents.
Report filled(std::uint8_t value)
{
    Report r;
    r.fill(value);
    return r;
}

// Matches FRAME_VID and FRAME_PID; every other field keeps the VirtualInterfaceSpec default, which
// OpenTakesTheIndexedMatchAndItsLengths shows to give 64-byte input and output reports.
VirtualInterfaceSpec frameSpec()
{
    VirtualInterfaceSpec setup;
    setup.vendorId = FRAME_VID;
    setup.productId = FRAME_PID;
    return setup;
}

// Ids that differ from the frame ids, so the interface fills an enumeration position without ever
// counting as a match.
VirtualInterfaceSpec otherSpec()
{
    VirtualInterfaceSpec setup;
    setup.vendorId = 0x046D;
    setup.productId = 0xC077;
    return setup;
}

// Answers every write as told and keeps what it was sent.
class ScriptedPeer final : public VirtualPeer {
public:
    // The same reply answers every write for the peer's lifetime, so a test that wants another
    // outcome plugs a new peer.
    explicit ScriptedPeer(WriteReply reply = {})
        : m_reply(reply)
    { }
    // The interface id is ignored, and each report is copied whole under the lock because the
    // device may write from a different thread than the one calling written().
    WriteReply onHostWrite(int, std::span<const std::uint8_t> report) override
    {
        std::lock_guard lock(m_mutex);
        m_written.emplace_back(report.begin(), report.end());
        return m_reply;
    }
    // Returns a copy, so the caller can inspect it after the lock is released.
    std::vector<std::vector<std::uint8_t>> written() const
    {
        std::lock_guard lock(m_mutex);
        return m_written;
    }

private:
    WriteReply m_reply;
    mutable std::mutex m_mutex;
    std::vector<std::vector<std::uint8_t>> m_written;
};

// Counts how often the device asks a connection whether its interface is still there.
class CheckCountingBackend final : public HidBackend {
public:
    // Keeps only a reference, so the wrapped backend must outlive this object, as the declaration
    // order in StreamingReadsSkipTheHandleCheckAndStillFindAnUnplug ensures.
    explicit CheckCountingBackend(HidBackend& inner)
        : m_inner(inner)
    { }
    std::vector<HidInterfaceInfo> enumerate() override { return m_inner.enumerate(); }
    // Wraps each successful connection; on failure it returns nullptr and leaves the inner
    // backend's error in error, so CHIDDevice sees the same outcome it would see without the
    // wrapper.
    std::unique_ptr<HidConnection> open(const HidInterfaceInfo& info, OpenError& error) override
    {
        std::unique_ptr<HidConnection> inner = m_inner.open(info, error);
        return inner ? std::make_unique<Connection>(std::move(inner), m_checks) : nullptr;
    }
    // Total isValid calls across all connections this backend has opened, including connections
    // already closed.
    int checks() const { return m_checks; }

private:
    // Forwards every call to the inner connection; only isValid adds anything.
    class Connection final : public HidConnection {
    public:
        Connection(std::unique_ptr<HidConnection> inner, std::atomic<int>& checks)
            : m_inner(std::move(inner))
            , m_checks(checks)
        { }
        TransferResult read(std::span<std::uint8_t> buffer, std::uint32_t timeoutMs, std::size_t& transferred) override
        {
            return m_inner->read(buffer, timeoutMs, transferred);
        }
        TransferResult write(std::span<const std::uint8_t> report, std::uint32_t timeoutMs) override
        {
            return m_inner->write(report, timeoutMs);
        }
        std::uint16_t inputBufferCount() const override { return m_inner->inputBufferCount(); }
        // Counts through the reference to the backend's atomic, which a const method may still
        // change, and does so before forwarding, so every check is counted whatever it answers.
        bool isValid() const override
        {
            ++m_checks;
            return m_inner->isValid();
        }

    private:
        std::unique_ptr<HidConnection> m_inner;
        std::atomic<int>& m_checks;
    };

    HidBackend& m_inner;
    // Every Connection shares this counter through a reference, so connections must not outlive
    // this backend.
    std::atomic<int> m_checks { 0 };
};

// m_bus is declared before m_device, so the bus is built first and destroyed last; each test gets
// a fresh bus and device.
class HidDeviceTest : public testing::Test {
protected:
    VirtualHidBackend m_bus;
    CHIDDevice m_device { m_bus };
};

// With nothing opened, WriteReport answers BadReportLengths rather than NotOpen, so the length
// test comes before the open test. ReadReport answers NotOpen and zeroes all 64 bytes, yet leaves
// byteCount at 99. The defaults seen here are 64 input buffers and both time-outs at
// HID_WAIT_FOREVER.
TEST_F(HidDeviceTest, NeverOpenedObjectAnswersByLengthsFirst)
{
    Report buffer = filled(SENTINEL);
    std::uint32_t byteCount = 99;

    EXPECT_EQ(m_device.WriteReport(buffer.data()), HidStatus::BadReportLengths);
    EXPECT_EQ(m_device.ReadReport(buffer.data(), byteCount), HidStatus::NotOpen);
    EXPECT_EQ(buffer, filled(0));
    EXPECT_EQ(byteCount, 99u);
    EXPECT_EQ(m_device.Close(), HidStatus::NotOpen);
    EXPECT_FALSE(m_device.IsOpen());
    EXPECT_EQ(m_device.InputBufferCount(), 64);
    EXPECT_EQ(m_device.ReadTimeout(), HID_WAIT_FOREVER);
    EXPECT_EQ(m_device.WriteTimeout(), HID_WAIT_FOREVER);
}

TEST_F(HidDeviceTest, ReadWithUnsuitableLengthsLeavesBufferUntouched)
{
    struct Case {
        const char* what;
        std::uint16_t inputLength;
        std::uint16_t inputBuffers;
    };
    // Zero input buffers, or an input report longer than the 64-byte buffer, both let Open succeed
    // but make ReadReport refuse before touching the buffer, unlike the NotOpen case, which zeroes
    // it. Input is queued so that a refusal cannot be a time-out.
    for (const Case& c : { Case { "no input buffers", 64, 0 }, Case { "input report above 64", 65, 64 } }) {
        VirtualInterfaceSpec setup = frameSpec();
        setup.inputReportLength = c.inputLength;
        setup.inputBufferCount = c.inputBuffers;
        const int id = m_bus.plug(setup);
        ASSERT_EQ(m_device.Open(0, FRAME_VID, FRAME_PID), HidStatus::Success) << c.what;
        m_bus.pushInput(id, filled(1));

        Report buffer = filled(SENTINEL);
        std::uint32_t byteCount = 0;
        EXPECT_EQ(m_device.ReadReport(buffer.data(), byteCount), HidStatus::BadReportLengths) << c.what;
        EXPECT_EQ(buffer, filled(SENTINEL)) << c.what;

        // Closing and unplugging on each pass leaves the next pass's interface as the only match
        // for index 0.
        EXPECT_EQ(m_device.Close(), HidStatus::Success);
        m_bus.unplug(id);
    }
}

// With two matching interfaces, a second Open, even for the other index, answers AlreadyOpen and
// opens no second connection.
TEST_F(HidDeviceTest, OpenWhileOpenKeepsTheFirstConnection)
{
    const int first = m_bus.plug(frameSpec());
    m_bus.plug(frameSpec());
    ASSERT_EQ(m_device.Open(0, FRAME_VID, FRAME_PID), HidStatus::Success);

    EXPECT_EQ(m_device.Open(1, FRAME_VID, FRAME_PID), HidStatus::AlreadyOpen);
    EXPECT_EQ(m_bus.openConnectionCount(), 1);

    // Still the first interface: its input is what we read.
    m_bus.pushInput(first, filled(7));
    Report buffer {};
    std::uint32_t byteCount = 0;
    EXPECT_EQ(m_device.ReadReport(buffer.data(), byteCount), HidStatus::Success);
    EXPECT_EQ(buffer, filled(7));
    EXPECT_EQ(byteCount, 64u);
}

// The index counts matches, not positions: the frame sits at position 1 but is match 0, so Open(1)
// finds nothing. No open was tried, so LastOpenError stays None.
TEST_F(HidDeviceTest, OpenPastTheLastMatchOpensNothing)
{
    m_bus.plug(otherSpec());
    m_bus.plug(frameSpec());

    EXPECT_EQ(m_device.Open(1, FRAME_VID, FRAME_PID), HidStatus::NoMatch);
    EXPECT_FALSE(m_device.IsOpen());
    EXPECT_EQ(m_bus.openConnectionCount(), 0);
    EXPECT_EQ(m_device.LastOpenError(), OpenError::None);
}

// Close also clears the lengths taken at Open, so OutputReportLength reads 0 again.
TEST_F(HidDeviceTest, CloseTwiceAnswersSuccessThenNotOpen)
{
    m_bus.plug(frameSpec());
    ASSERT_EQ(m_device.Open(0, FRAME_VID, FRAME_PID), HidStatus::Success);

    EXPECT_EQ(m_device.Close(), HidStatus::Success);
    EXPECT_EQ(m_device.Close(), HidStatus::NotOpen);
    EXPECT_EQ(m_bus.openConnectionCount(), 0);
    EXPECT_EQ(m_device.OutputReportLength(), 0);
}

// Each case builds its own bus so that positions start from 0. Only positions 0 to 63 are walked:
// 70 frames count as 64, and a frame after 64 others is never seen, while a frame after 63 others
// is. GetDevicePath(63) succeeds only when at least 64 interfaces are plugged, for example 63
// others plus one frame, and GetDevicePath(64) never does.
TEST(HidDeviceWalk, OnlyTheFirst64PositionsAreLookedAt)
{
    struct Case {
        const char* what;
        int othersBefore;
        int frames;
        int expectedCount;
    };
    const Case cases[] = {
        { "no frame present", 3, 0, 0 },
        { "70 frames, 64 counted", 0, 70, 64 },
        { "frame only at position 64", 64, 1, 0 },
        { "frame at position 63", 63, 1, 1 },
    };
    for (const Case& c : cases) {
        VirtualHidBackend bus;
        for (int i = 0; i < c.othersBefore; ++i)
            bus.plug(otherSpec());
        for (int i = 0; i < c.frames; ++i)
            bus.plug(frameSpec());
        CHIDDevice device(bus);

        EXPECT_EQ(device.CountDevices(FRAME_VID, FRAME_PID), c.expectedCount) << c.what;
        // Open(0) succeeds exactly when the walk counted at least one frame.
        const HidStatus expectedOpen = c.expectedCount > 0 ? HidStatus::Success : HidStatus::NoMatch;
        EXPECT_EQ(device.Open(0, FRAME_VID, FRAME_PID), expectedOpen) << c.what;

        std::string path;
        EXPECT_EQ(device.GetDevicePath(63, path), c.othersBefore + c.frames > 63) << c.what;
        EXPECT_FALSE(device.GetDevicePath(64, path)) << c.what;
    }
}

// The positions are inOnly, other, full, so match index 0 is inOnly and index 1 is full at
// position 2. The zero output length of inOnly makes WriteReport fail its length test even though
// the device is open, and full reports its 32 buffers.
TEST_F(HidDeviceTest, OpenTakesTheIndexedMatchAndItsLengths)
{
    VirtualInterfaceSpec inOnly = frameSpec();
    inOnly.outputReportLength = 0;
    VirtualInterfaceSpec full = frameSpec();
    full.inputBufferCount = 32;
    m_bus.plug(inOnly);
    m_bus.plug(otherSpec());
    m_bus.plug(full);
    ASSERT_EQ(m_device.CountDevices(FRAME_VID, FRAME_PID), 2);

    ASSERT_EQ(m_device.Open(0, FRAME_VID, FRAME_PID), HidStatus::Success);
    EXPECT_EQ(m_device.OutputReportLength(), 0);
    const Report report = filled(3);
    EXPECT_EQ(m_device.WriteReport(report.data()), HidStatus::BadReportLengths);
    ASSERT_EQ(m_device.Close(), HidStatus::Success);

    ASSERT_EQ(m_device.Open(1, FRAME_VID, FRAME_PID), HidStatus::Success);
    EXPECT_EQ(m_device.InputReportLength(), 64);
    EXPECT_EQ(m_device.OutputReportLength(), 64);
    EXPECT_EQ(m_device.InputBufferCount(), 32);
    EXPECT_EQ(m_device.WriteReport(report.data()), HidStatus::Success);
}

// CountDevices counts the locked interface because listing does not open it; Open then answers
// NoMatch and records the reason in LastOpenError. A later successful Open resets LastOpenError to
// None.
TEST_F(HidDeviceTest, RefusedOpenIsExplainedAndLeavesNothingOpen)
{
    VirtualInterfaceSpec locked = frameSpec();
    locked.openError = OpenError::PermissionDenied;
    const int id = m_bus.plug(locked);

    EXPECT_EQ(m_device.CountDevices(FRAME_VID, FRAME_PID), 1);
    EXPECT_EQ(m_device.Open(0, FRAME_VID, FRAME_PID), HidStatus::NoMatch);
    EXPECT_EQ(m_device.LastOpenError(), OpenError::PermissionDenied);
    EXPECT_EQ(m_bus.openConnectionCount(), 0);

    m_bus.unplug(id);
    m_bus.plug(frameSpec());
    EXPECT_EQ(m_device.Open(0, FRAME_VID, FRAME_PID), HidStatus::Success);
    EXPECT_EQ(m_device.LastOpenError(), OpenError::None);
}

TEST_F(HidDeviceTest, WriteAnswersAsThePeerCompletes)
{
    struct Case {
        const char* what;
        WriteReply reply;
        HidStatus expected;
    };
    // Each reply is checked against the 20 ms write time-out set below: a stall of 500 ms exceeds
    // it and answers Timeout, while a stall of 1 ms does not and answers Success.
    const Case cases[] = {
        { "accepted", { WriteReply::Kind::Accept, 0 }, HidStatus::Success },
        { "failed", { WriteReply::Kind::Fail, 0 }, HidStatus::TransferFailed },
        { "stalled past the time-out", { WriteReply::Kind::Stall, 500 }, HidStatus::Timeout },
        { "stalled within the time-out", { WriteReply::Kind::Stall, 1 }, HidStatus::Success },
    };
    m_device.SetTimeouts(HID_WAIT_FOREVER, 20);
    for (const Case& c : cases) {
        VirtualInterfaceSpec setup = frameSpec();
        // A new peer per case, since the reply is fixed at construction.
        auto peer = std::make_shared<ScriptedPeer>(c.reply);
        setup.peer = peer;
        const int id = m_bus.plug(setup);
        ASSERT_EQ(m_device.Open(0, FRAME_VID, FRAME_PID), HidStatus::Success) << c.what;

        Report report = filled(0x11);
        // Setting byte 0 to 8 makes the report differ from filled(0x11), and the peer must receive
        // exactly these 64 bytes.
        report[0] = 8;
        EXPECT_EQ(m_device.WriteReport(report.data()), c.expected) << c.what;
        // The peer sees the report exactly once in every case, even when the device answers
        // TransferFailed or Timeout.
        ASSERT_EQ(peer->written().size(), 1u) << c.what;
        EXPECT_TRUE(std::ranges::equal(peer->written()[0], report)) << c.what;
        EXPECT_TRUE(m_device.IsOpen()) << c.what; // a failed transfer leaves the object open

        m_device.Close();
        m_bus.unplug(id);
    }
}

// No input is queued, so the 10 ms read times out; the buffer is zeroed but byteCount keeps its
// earlier value of 5.
TEST_F(HidDeviceTest, ReadTimesOutWithZeroedBufferAndKeepsByteCount)
{
    m_bus.plug(frameSpec());
    ASSERT_EQ(m_device.Open(0, FRAME_VID, FRAME_PID), HidStatus::Success);
    m_device.SetTimeouts(10, 10);

    Report buffer = filled(SENTINEL);
    std::uint32_t byteCount = 5;
    EXPECT_EQ(m_device.ReadReport(buffer.data(), byteCount), HidStatus::Timeout);
    EXPECT_EQ(buffer, filled(0));
    EXPECT_EQ(byteCount, 5u);
}

// Starts a read that waits for ever and returns once it is waiting.
class BlockedRead {
public:
    // Spins until the bus counts a reader waiting on interface id, so the caller's next step, such
    // as an unplug, meets the read inside its transfer rather than before the transfer starts.
    BlockedRead(CHIDDevice& device, const VirtualHidBackend& bus, int id)
        : m_thread([this, &device] {
            Report buffer {};
            std::uint32_t byteCount = 0;
            m_status = device.ReadReport(buffer.data(), byteCount);
        })
    {
        while (bus.waitingReaders(id) == 0)
            std::this_thread::yield();
    }
    // Joining makes the thread's write to m_status visible here.
    HidStatus finish()
    {
        m_thread.join();
        return m_status;
    }

private:
    // Declared before m_thread so that it is initialised before the thread starts and may assign
    // it.
    HidStatus m_status = HidStatus::Success;
    std::thread m_thread;
};

// With an unlimited read time-out, the blocked read can end only through the unplug, and it
// answers TransferFailed. Either IsOpen then finds the stale handle and resets it, after which
// Close answers NotOpen, or Close finds the handle itself and answers StaleHandleReset; both paths
// leave the lengths at 0 and no connection open.
TEST_F(HidDeviceTest, UnplugFailsAPendingReadThenTheStaleHandleIsReset)
{
    m_device.SetTimeouts(HID_WAIT_FOREVER, HID_WAIT_FOREVER);
    // After the failed read, IsOpen or else Close finds the stale handle.
    for (const bool askIsOpenFirst : { true, false }) {
        // Each pass plugs a fresh interface and reopens the same device object.
        const int id = m_bus.plug(frameSpec());
        ASSERT_EQ(m_device.Open(0, FRAME_VID, FRAME_PID), HidStatus::Success);
        BlockedRead read(m_device, m_bus, id);
        m_bus.unplug(id);
        EXPECT_EQ(read.finish(), HidStatus::TransferFailed);

        if (askIsOpenFirst) {
            EXPECT_FALSE(m_device.IsOpen());
            EXPECT_EQ(m_device.Close(), HidStatus::NotOpen);
        } else {
            EXPECT_EQ(m_device.Close(), HidStatus::StaleHandleReset);
        }
        EXPECT_EQ(m_device.InputReportLength(), 0);
        EXPECT_EQ(m_bus.openConnectionCount(), 0);
    }
}

// This read is the first since Open, so it checks the handle, finds it stale, resets it and
// answers NotOpen without a transfer, still zeroing the buffer.
TEST_F(HidDeviceTest, TransferAfterUnplugResetsAndAnswersNotOpen)
{
    const int id = m_bus.plug(frameSpec());
    ASSERT_EQ(m_device.Open(0, FRAME_VID, FRAME_PID), HidStatus::Success);
    m_bus.unplug(id);

    Report buffer = filled(SENTINEL);
    std::uint32_t byteCount = 0;
    EXPECT_EQ(m_device.ReadReport(buffer.data(), byteCount), HidStatus::NotOpen);
    EXPECT_EQ(buffer, filled(0));
    EXPECT_EQ(m_bus.openConnectionCount(), 0);
    // The reset cleared the output length, so a write now fails the length test.
    EXPECT_EQ(m_device.WriteReport(buffer.data()), HidStatus::BadReportLengths);
}

// Asking the platform before every read whether the interface is still there
// would cost the reading loop a system call per report. A read that brought a
// report or waited out its time-out shows the interface was there; the next
// read meets an unplug in its own transfer, and the one after that finds the
// stale handle.
TEST(HidDeviceReading, StreamingReadsSkipTheHandleCheckAndStillFindAnUnplug)
{
    // The device talks to the counting wrapper, while the test plugs interfaces and pushes input
    // on the inner bus.
    VirtualHidBackend bus;
    CheckCountingBackend counted(bus);
    CHIDDevice device(counted);
    const int id = bus.plug(frameSpec());
    ASSERT_EQ(device.Open(0, FRAME_VID, FRAME_PID), HidStatus::Success);
    device.SetTimeouts(10, 10);
    Report buffer {};
    std::uint32_t byteCount = 0;
    // The first read after Open is the one that checks the handle; its time-out then counts as
    // proof that the interface is there.
    EXPECT_EQ(device.ReadReport(buffer.data(), byteCount), HidStatus::Timeout);
    for (std::uint8_t n = 1; n <= 20; ++n) {
        ASSERT_TRUE(bus.pushInput(id, filled(n)));
        ASSERT_EQ(device.ReadReport(buffer.data(), byteCount), HidStatus::Success);
        EXPECT_EQ(buffer, filled(n));
    }
    EXPECT_EQ(counted.checks(), 1) << "only the first read after opening asks";

    bus.unplug(id);
    buffer = filled(SENTINEL);
    // This read meets the unplug inside its own transfer and answers TransferFailed. The next read
    // checks, finds the handle stale, resets it and answers NotOpen, zeroing the SENTINEL buffer.
    EXPECT_EQ(device.ReadReport(buffer.data(), byteCount), HidStatus::TransferFailed);
    EXPECT_EQ(device.ReadReport(buffer.data(), byteCount), HidStatus::NotOpen);
    EXPECT_EQ(buffer, filled(0));
    EXPECT_EQ(bus.openConnectionCount(), 0);
    EXPECT_EQ(device.WriteReport(buffer.data()), HidStatus::BadReportLengths);

    // A new connection starts unproven, though a read proved the one before:
    // a read after its unplug finds it stale at once.
    const int again = bus.plug(frameSpec());
    ASSERT_EQ(device.Open(0, FRAME_VID, FRAME_PID), HidStatus::Success);
    ASSERT_TRUE(bus.pushInput(again, filled(1)));
    ASSERT_EQ(device.ReadReport(buffer.data(), byteCount), HidStatus::Success);
    ASSERT_EQ(device.Close(), HidStatus::Success);
    // Reopening after Close starts a new, unchecked connection, so the read after this unplug
    // checks first and answers NotOpen rather than TransferFailed.
    ASSERT_EQ(device.Open(0, FRAME_VID, FRAME_PID), HidStatus::Success);
    bus.unplug(again);
    EXPECT_EQ(device.ReadReport(buffer.data(), byteCount), HidStatus::NotOpen);
    EXPECT_EQ(bus.openConnectionCount(), 0);
}

// Time-outs set before Open survive Open and Close unchanged.
TEST_F(HidDeviceTest, TimeoutsSurviveReset)
{
    m_bus.plug(frameSpec());
    m_device.SetTimeouts(30, 40);
    ASSERT_EQ(m_device.Open(0, FRAME_VID, FRAME_PID), HidStatus::Success);
    ASSERT_EQ(m_device.Close(), HidStatus::Success);
    EXPECT_EQ(m_device.ReadTimeout(), 30u);
    EXPECT_EQ(m_device.WriteTimeout(), 40u);
}

// The worker reads in a loop while the UI thread writes and polls IsOpen; the
// frame then goes away under them.
TEST_F(HidDeviceTest, ConcurrentReaderAndWriterSurviveUnplug)
{
    // Eight input buffers, with pushInputWait waiting for ever, make the producer block whenever
    // the reader falls behind, so every one of the 300 reports must pass through.
    constexpr int REPORTS = 300;
    VirtualInterfaceSpec setup = frameSpec();
    auto peer = std::make_shared<ScriptedPeer>();
    setup.peer = peer;
    setup.inputBufferCount = 8;
    const int id = m_bus.plug(setup);
    ASSERT_EQ(m_device.Open(0, FRAME_VID, FRAME_PID), HidStatus::Success);
    m_device.SetTimeouts(5, 5);

    std::vector<int> received;
    HidStatus lastStatus = HidStatus::Success;
    // Reads with a 5 ms time-out and skips time-outs until any other status comes back; received
    // and lastStatus are read only after join.
    std::thread worker([&] {
        Report buffer {};
        std::uint32_t byteCount = 0;
        for (;;) {
            const HidStatus status = m_device.ReadReport(buffer.data(), byteCount);
            if (status == HidStatus::Success)
                received.push_back(buffer[1] | buffer[2] << 8);
            else if (status != HidStatus::Timeout) {
                lastStatus = status;
                return;
            }
        }
    });
    std::thread producer([&] {
        for (int i = 0; i < REPORTS; ++i) {
            Report r {};
            r[0] = 8;
            r[1] = static_cast<std::uint8_t>(i);
            r[2] = static_cast<std::uint8_t>(i >> 8);
            ASSERT_TRUE(m_bus.pushInputWait(id, r, HID_WAIT_FOREVER));
        }
    });

    int writesOk = 0;
    const Report command = filled(8);
    for (int i = 0; i < 50; ++i) {
        writesOk += m_device.WriteReport(command.data()) == HidStatus::Success;
        EXPECT_TRUE(m_device.IsOpen());
    }
    producer.join();
    // Waits until the reader has taken every queued report before unplugging, so received can hold
    // all 300.
    while (m_bus.pendingInput(id) > 0)
        std::this_thread::yield();
    m_bus.unplug(id);
    EXPECT_FALSE(m_device.IsOpen());
    worker.join();

    EXPECT_EQ(writesOk, 50);
    EXPECT_EQ(peer->written().size(), 50u);
    // The unplug can meet the worker inside a transfer, which gives TransferFailed, or between
    // transfers, which gives NotOpen.
    EXPECT_TRUE(lastStatus == HidStatus::TransferFailed || lastStatus == HidStatus::NotOpen) << toInt(lastStatus);
    std::vector<int> expected(REPORTS);
    std::iota(expected.begin(), expected.end(), 0);
    // Reports arrive in order, with none lost or repeated.
    EXPECT_EQ(received, expected);
    EXPECT_EQ(m_bus.openConnectionCount(), 0);
}

} // namespace
} // namespace tarnscope
