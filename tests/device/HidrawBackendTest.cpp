/*
 * Drives HidrawBackend over a FakeHidrawTree. enumerate reads ids, name, physical path and
 * descriptor from each numbered sysfs entry and derives the report lengths from the descriptor,
 * while open and the connection's read and write work on the matching node, which here is a FIFO
 * or a plain file. Some tests put CHIDDevice on top to check match counting and lengths as the
 * device layer sees them. The stalled-write test fills a FIFO so writes cannot complete, then
 * drains it to see which reports were actually written.
 */
#include "device/HidrawBackend.h"

#include "FakeHidrawTree.h"
#include "device/CHIDDevice.h"

#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <future>
#include <gtest/gtest.h>
#include <thread>
#include <unistd.h>

namespace tarnscope {
namespace {

using testing_support::FakeHidrawTree;
using testing_support::ReadDescriptorSample;
using Node = FakeHidrawTree::Node;

constexpr std::uint16_t FRAME_VID = 0xA3F0;
constexpr std::uint16_t FRAME_PID = 0xD400;

// m_tree is declared first because m_backend is built from its two roots.
class HidrawBackendTest : public testing::Test {
protected:
    FakeHidrawTree m_tree;
    HidrawBackend m_backend { m_tree.sysfsRoot(), m_tree.devRoot() };
    const std::vector<std::uint8_t> m_vendor64 = ReadDescriptorSample("a3f0_d400_vendor-64.rdesc");
    const std::vector<std::uint8_t> m_inputOnly = ReadDescriptorSample("a3f0_d400_vendor-in-only.rdesc");
    const std::vector<std::uint8_t> m_mouse = ReadDescriptorSample("046d_c077_logitech-usb-optical-mouse.rdesc");

    // The error starts as Other so the check proves that open set it to None; the path is built
    // the same way enumerate lists it, as devRoot/hidrawN.
    std::unique_ptr<HidConnection> openNode(unsigned number, Node node)
    {
        m_tree.addInterface(number, FRAME_VID, FRAME_PID, m_vendor64, node);
        HidInterfaceInfo info;
        info.path = (m_tree.devRoot() / ("hidraw" + std::to_string(number))).string();
        OpenError error = OpenError::Other;
        auto connection = m_backend.open(info, error);
        EXPECT_EQ(error, OpenError::None);
        return connection;
    }
};

TEST_F(HidrawBackendTest, ListsNodesInNumericOrderWithIdsAndLengths)
{
    m_tree.addInterface(10, FRAME_VID, FRAME_PID, m_vendor64);
    m_tree.addInterface(2, 0x046D, 0xC077, m_mouse);
    m_tree.addInterface(1, FRAME_VID, FRAME_PID, std::vector<std::uint8_t> { 0x06, 0x00 }); // truncated
    // Entries with no number after hidraw are skipped, so only three are listed, in numeric order
    // 1, 2, 10 rather than text order.
    std::filesystem::create_directories(m_tree.sysfsRoot() / "class/hidraw/hidrawX");
    std::filesystem::create_directories(m_tree.sysfsRoot() / "class/hidraw/hidraw");

    const std::vector<HidInterfaceInfo> listed = m_backend.enumerate();
    ASSERT_EQ(listed.size(), 3u);
    EXPECT_EQ(listed[0].path, (m_tree.devRoot() / "hidraw1").string());
    EXPECT_EQ(listed[1].path, (m_tree.devRoot() / "hidraw2").string());
    EXPECT_EQ(listed[2].path, (m_tree.devRoot() / "hidraw10").string());

    EXPECT_EQ(listed[0].vendorId, FRAME_VID);
    EXPECT_EQ(listed[0].inputReportLength, 0) << "an unreadable descriptor leaves the lengths at 0";
    EXPECT_EQ(listed[1].vendorId, 0x046D);
    EXPECT_EQ(listed[1].productId, 0xC077);
    // The mouse sample's descriptor gives a 5-byte input report.
    EXPECT_EQ(listed[1].inputReportLength, 5);
    EXPECT_EQ(listed[2].inputReportLength, 64);
    EXPECT_EQ(listed[2].outputReportLength, 64);

    // What a recording keeps: bus, name, physical path and the descriptor as read.
    EXPECT_EQ(listed[2].busType, 3);
    EXPECT_EQ(listed[2].name, "Fake hidraw10");
    EXPECT_EQ(listed[2].physicalPath, "usb-fake/input10");
    EXPECT_EQ(listed[2].reportDescriptor, m_vendor64);
    EXPECT_EQ(listed[0].reportDescriptor, (std::vector<std::uint8_t> { 0x06, 0x00 })) << "kept even when unparsable";
}

TEST_F(HidrawBackendTest, MalformedUeventGivesZeroIds)
{
    m_tree.addInterface(0, FRAME_VID, FRAME_PID, m_vendor64);
    // Rewrites the uevent with no product field; the interface is still listed, but both ids read
    // 0.
    std::ofstream(m_tree.sysfsRoot() / "class/hidraw/hidraw0/device/uevent") << "HID_ID=0003:0000A3F0\n";
    const std::vector<HidInterfaceInfo> listed = m_backend.enumerate();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].vendorId, 0);
    EXPECT_EQ(listed[0].productId, 0);
}

// sysfs gives 32-bit ids; only the whole value may match a frame's 16-bit id.
TEST_F(HidrawBackendTest, IdsBeyondSixteenBitsMatchNoFrame)
{
    // Each uevent sets a bit above the low 16 in one id. Cutting the id to 16 bits would match,
    // but the whole 32-bit value does not, so nothing counts.
    const char* const uevents[] = { "HID_ID=0003:0001A3F0:0000D400\n", "HID_ID=0003:0000A3F0:0001D400\n" };
    for (const char* uevent : uevents) {
        SCOPED_TRACE(uevent);
        // Re-adding interface 0 on each pass rewrites its files before the uevent is replaced.
        m_tree.addInterface(0, FRAME_VID, FRAME_PID, m_vendor64);
        std::ofstream(m_tree.sysfsRoot() / "class/hidraw/hidraw0/device/uevent") << uevent;
        CHIDDevice device(m_backend);
        EXPECT_EQ(device.CountDevices(FRAME_VID, FRAME_PID), 0);
        EXPECT_EQ(device.Open(0, FRAME_VID, FRAME_PID), HidStatus::NoMatch);
    }
}

TEST_F(HidrawBackendTest, MissingClassFolderListsNothing)
{
    // A class folder that does not exist gives an empty list rather than an error.
    HidrawBackend nowhere(m_tree.sysfsRoot() / "absent", m_tree.devRoot());
    EXPECT_TRUE(nowhere.enumerate().empty());
}

// Two frame interfaces (input-only first) among two other HID devices, as the
// connection logic meets them: index 0 has no output report, index 1 does.
TEST_F(HidrawBackendTest, DeviceFindsTheOutputCapableFrameInterface)
{
    // Match index 0 is hidraw1, the input-only interface, and index 1 is hidraw3.
    m_tree.addInterface(0, 0x046D, 0xC077, m_mouse);
    m_tree.addInterface(1, FRAME_VID, FRAME_PID, m_inputOnly);
    m_tree.addInterface(2, 0x04F3, 0x0103, ReadDescriptorSample("06cb_2968_ite-keyboard.rdesc"));
    m_tree.addInterface(3, FRAME_VID, FRAME_PID, m_vendor64);
    CHIDDevice device(m_backend);

    EXPECT_EQ(device.CountDevices(FRAME_VID, FRAME_PID), 2);
    ASSERT_EQ(device.Open(0, FRAME_VID, FRAME_PID), HidStatus::Success);
    EXPECT_EQ(device.InputReportLength(), 64);
    EXPECT_EQ(device.OutputReportLength(), 0);
    // The buffer count comes from the backend constant rather than from the descriptor.
    EXPECT_EQ(device.InputBufferCount(), HidrawBackend::INPUT_BUFFER_COUNT);
    ASSERT_EQ(device.Close(), HidStatus::Success);

    ASSERT_EQ(device.Open(1, FRAME_VID, FRAME_PID), HidStatus::Success);
    EXPECT_EQ(device.OutputReportLength(), 64);
    // A third Open answers AlreadyOpen even though only two matches exist, so the open state is
    // checked before any match search.
    EXPECT_EQ(device.Open(2, FRAME_VID, FRAME_PID), HidStatus::AlreadyOpen);
}

TEST_F(HidrawBackendTest, MissingNodeIsNotFound)
{
    // Listing reads only sysfs, so the interface counts; opening its absent node fails with
    // NotFound, and Open answers NoMatch.
    m_tree.addInterface(4, FRAME_VID, FRAME_PID, m_vendor64, Node::Missing);
    CHIDDevice device(m_backend);
    EXPECT_EQ(device.CountDevices(FRAME_VID, FRAME_PID), 1);
    EXPECT_EQ(device.Open(0, FRAME_VID, FRAME_PID), HidStatus::NoMatch);
    EXPECT_EQ(device.LastOpenError(), OpenError::NotFound);
}

// A FIFO opened for reading and writing reads back what was written.
TEST_F(HidrawBackendTest, FifoNodeCarriesReportsAndTimesOutWhenEmpty)
{
    // Writes a 64-byte pattern and reads it back through the same connection; a later read with
    // nothing queued times out after 10 ms and leaves the connection valid.
    auto connection = openNode(5, Node::Fifo);
    ASSERT_NE(connection, nullptr);
    std::vector<std::uint8_t> out(64);
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<std::uint8_t>(i * 3);

    EXPECT_EQ(connection->write(out, 100), TransferResult::Done);
    std::vector<std::uint8_t> in(64, 0);
    std::size_t n = 0;
    ASSERT_EQ(connection->read(in, 100, n), TransferResult::Done);
    EXPECT_EQ(n, 64u);
    EXPECT_EQ(in, out);

    EXPECT_EQ(connection->read(in, 10, n), TransferResult::Timeout);
    EXPECT_TRUE(connection->isValid());
}

// A read finds no report queued, waits, and takes the one written meanwhile.
TEST_F(HidrawBackendTest, ReadWaitsForAReportWithinItsTimeOut)
{
    auto connection = openNode(8, Node::Fifo);
    ASSERT_NE(connection, nullptr);
    const std::vector<std::uint8_t> out(64, 0x5A);
    std::vector<std::uint8_t> in(64, 0);
    std::size_t n = 0;
    // The read runs on its own thread with a 10 s time-out, so the test can write in the meantime.
    auto read = std::async(std::launch::async, [&] { return connection->read(in, 10000, n); });
    // Written late, so the read is most likely waiting; it passes either way.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const std::string fifo = (m_tree.devRoot() / "hidraw8").string();
    // A non-blocking write-only open of a FIFO succeeds only if a reader has it open, which the
    // connection provides.
    const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    ASSERT_GE(writer, 0);
    ASSERT_EQ(::write(writer, out.data(), out.size()), static_cast<ssize_t>(out.size()));
    EXPECT_EQ(read.get(), TransferResult::Done);
    EXPECT_EQ(n, 64u);
    EXPECT_EQ(in, out);
    ::close(writer);
}

// hidraw writes block in the kernel while the device takes nothing; a FIFO that
// nobody drains holds a write the same way.
TEST_F(HidrawBackendTest, StalledWriteTimesOutAndFinishesInTheBackground)
{
    auto connection = openNode(7, Node::Fifo);
    ASSERT_NE(connection, nullptr);
    const std::string fifo = (m_tree.devRoot() / "hidraw7").string();
    // drain is opened now so the test can empty the FIFO later.
    const int filler = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    const int drain = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(filler, 0);
    ASSERT_GE(drain, 0);
    const std::vector<std::uint8_t> block(4096, 0xEE);
    // Writes until the non-blocking filler is refused, leaving the FIFO full.
    while (::write(filler, block.data(), block.size()) > 0) { }
    ::close(filler);

    const std::vector<std::uint8_t> first(64, 0x11);
    const std::vector<std::uint8_t> second(64, 0x22);
    const std::vector<std::uint8_t> third(64, 0x33);
    // On a helper thread, so a write that blocks fails the test instead of hanging it.
    auto written = std::async(std::launch::async, [&] {
        return std::pair { connection->write(first, 30), connection->write(second, 30) };
    });
    // Readiness is taken before draining, because draining would also release a write that blocked
    // and so hide it.
    const bool returned = written.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    std::vector<std::uint8_t> drained;
    std::vector<std::uint8_t> chunk(65536);
    // Reads whatever is available, sleeping 1 ms when the FIFO is empty, for at most 10000 rounds
    // or until done holds.
    const auto drainUntil = [&](auto done) {
        for (int waited = 0; !done() && waited < 10000; ++waited) {
            const ssize_t n = ::read(drain, chunk.data(), chunk.size());
            if (n > 0)
                drained.insert(drained.end(), chunk.begin(), chunk.begin() + n);
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    };
    // True when drained ends with report, compared from the back.
    const auto ends = [&](const std::vector<std::uint8_t>& report) {
        return drained.size() >= report.size() && std::equal(report.rbegin(), report.rend(), drained.rbegin());
    };
    // Draining before the ASSERT lets a write that blocked complete, so leaving the test cannot
    // hang in the future's destructor.
    drainUntil([&] { return ends(first); });
    ASSERT_TRUE(returned) << "a write waited for the node to drain";
    EXPECT_EQ(written.get(), std::pair(TransferResult::Timeout, TransferResult::Timeout))
        << "the second write waits for the first at most its own time-out";
    EXPECT_TRUE(ends(first)) << "the first write went out once the node took reports again";

    EXPECT_EQ(connection->write(third, 1000), TransferResult::Done);
    drainUntil([&] { return ends(third); });
    // The drained bytes are the filler, then first, then third, 64 bytes each for the reports.
    // With F filler bytes the size is F + 128, so the slice from F to the last 64 bytes must be
    // first alone.
    const std::size_t fillerBytes = drained.size() - 2 * 64;
    EXPECT_EQ(std::vector(drained.begin() + fillerBytes, drained.end() - 64), first)
        << "the second report was refused, not written late";
    ::close(drain);
}

// A plain file yields end of stream at once, which the connection reports as Gone and afterwards
// as invalid.
TEST_F(HidrawBackendTest, EndOfStreamMeansTheDeviceIsGone)
{
    auto connection = openNode(6, Node::PlainFile);
    ASSERT_NE(connection, nullptr);
    std::vector<std::uint8_t> in(64);
    std::size_t n = 0;
    EXPECT_EQ(connection->read(in, HID_WAIT_FOREVER, n), TransferResult::Gone);
    EXPECT_FALSE(connection->isValid());
}

} // namespace
} // namespace tarnscope
