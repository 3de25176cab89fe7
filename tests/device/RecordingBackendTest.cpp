// The recording tap: what the program lists, reads and writes, as a trace.
#include "device/RecordingBackend.h"

#include "device/VirtualHidBackend.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <thread>

namespace tarnscope {
namespace {

namespace fs = std::filesystem;

// Vendor id the tap's filter accepts; interfaces with any other vendor id are still listed by the
// tap but never enter the trace.
constexpr std::uint16_t FRAME_VID = 0xA3F0;

// Answers every write at once, from inside the write, with the command code + 1.
class EchoPeer final : public VirtualPeer {
public:
    // The peer keeps the bus by reference to push its answers back, so the bus must outlive the
    // peer; in the fixture both last for the whole test.
    explicit EchoPeer(VirtualHidBackend& bus)
        : m_bus(bus)
    { }
    // Copies the written report, raises byte 1 (the byte after the report id) and queues the copy
    // as input on the same interface before the write returns, so 08 D0 comes back as 08 D1; the
    // report needs at least two bytes.
    WriteReply onHostWrite(int interfaceId, std::span<const std::uint8_t> report) override
    {
        std::vector<std::uint8_t> answer(report.begin(), report.end());
        ++answer[1];
        m_bus.pushInput(interfaceId, answer);
        return {};
    }

private:
    VirtualHidBackend& m_bus;
};

// Members are built in declaration order, which the tap relies on: it is given the bus and the
// already opened writer, so m_tap must stay declared after m_writer.
class RecordingBackendTest : public testing::Test {
protected:
    // The process id keeps two test processes running at once from sharing one trace file.
    fs::path m_path = fs::temp_directory_path() / ("tarnscope-tap-" + std::to_string(::getpid()) + ".hid");
    VirtualHidBackend m_bus;
    std::string m_error;
    std::unique_ptr<TraceWriter> m_writer = TraceWriter::Open(m_path.string(), m_error);
    // Only interfaces passing this filter get a trace device index and events; the rest pass
    // through the tap untouched.
    RecordingBackend m_tap { m_bus, *m_writer,
        [](const HidInterfaceInfo& info) { return info.vendorId == FRAME_VID; } };

    void TearDown() override { fs::remove(m_path); }

    // An output length of 0 plugs an input-only interface with no peer; any other length adds an
    // EchoPeer so writes get an answer. Returns the bus's id for the interface.
    int plug(std::uint16_t vendorId, std::uint16_t outputLength, const std::string& name)
    {
        VirtualInterfaceSpec spec;
        spec.vendorId = vendorId;
        spec.productId = 0xD400;
        spec.outputReportLength = outputLength;
        spec.name = name;
        if (outputLength != 0)
            spec.peer = std::make_shared<EchoPeer>(m_bus);
        return m_bus.plug(spec);
    }

    // Closing first flushes the writer so the file is complete before it is parsed; a failed load
    // still returns an empty Trace, so the caller's size checks fail instead of dereferencing
    // nothing.
    Trace finish()
    {
        EXPECT_TRUE(m_writer->close());
        std::string error;
        auto trace = LoadTraceFile(m_path.string(), error);
        EXPECT_TRUE(trace) << error;
        return trace ? *trace : Trace {};
    }
};

TEST_F(RecordingBackendTest, TracesPresenceAndTheConversationInOrder)
{
    const int touch = plug(FRAME_VID, 0, "touch");
    plug(FRAME_VID, 64, "vendor");
    plug(0x046D, 0, "mouse"); // not a frame: left out
    // The first enumerate records both frame interfaces as Arrived; the mouse is listed but gets
    // no index, which is why the replugged touch later becomes device 2 and not 3.
    const std::vector<HidInterfaceInfo> listed = m_tap.enumerate();
    ASSERT_EQ(listed.size(), 3u) << "the program still sees every interface";

    OpenError error = OpenError::Other;
    // listed[1] is the vendor interface, because the bus lists in plug order.
    auto connection = m_tap.open(listed[1], error);
    ASSERT_TRUE(connection);
    // The reader waits before the command goes out, and the answer is pushed
    // from inside the write: the trace still shows the command first.
    std::vector<std::uint8_t> read(64);
    std::size_t transferred = 0;
    std::thread reader([&] { connection->read(read, HID_WAIT_FOREVER, transferred); });
    // Spin until the bus counts a waiting reader, so the read is already blocked when the write
    // goes out.
    while (m_bus.waitingReaders(2) == 0)
        std::this_thread::yield();
    std::vector<std::uint8_t> command(64, 0);
    command[0] = 0x08;
    command[1] = 0xD0;
    ASSERT_EQ(connection->write(command, 100), TransferResult::Done);
    reader.join();

    // The tap notices the unplug and the replug only when enumerate runs, so these calls are what
    // emit the Removed and the second Arrived event.
    m_bus.unplug(touch);
    m_tap.enumerate();
    plug(FRAME_VID, 0, "touch again");
    m_tap.enumerate();
    m_tap.enumerate(); // nothing changed: nothing traced

    const Trace trace = finish();
    ASSERT_EQ(trace.devices.size(), 3u);
    EXPECT_EQ(trace.find(0)->info.name, "touch");
    EXPECT_EQ(trace.find(1)->info.name, "vendor");
    EXPECT_EQ(trace.find(1)->info.outputReportLength, 64) << "the descriptor carries the lengths";
    EXPECT_EQ(trace.find(2)->info.name, "touch again");

    std::vector<std::uint8_t> answer = command;
    answer[1] = 0xD1;
    // Two arrivals, the command, its answer, one removal and the re-arrival; the last enumerate
    // and the mouse add nothing.
    ASSERT_EQ(trace.events.size(), 6u);
    const struct {
        TraceEventKind kind;
        int device;
        const std::vector<std::uint8_t>* bytes;
    } expected[] = {
        { TraceEventKind::Arrived, 0, nullptr },
        { TraceEventKind::Arrived, 1, nullptr },
        { TraceEventKind::Output, 1, &command },
        { TraceEventKind::Input, 1, &answer },
        { TraceEventKind::Removed, 0, nullptr },
        { TraceEventKind::Arrived, 2, nullptr },
    };
    for (std::size_t i = 0; i < trace.events.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(trace.events[i].kind, expected[i].kind);
        EXPECT_EQ(trace.events[i].device, expected[i].device);
        if (expected[i].bytes) {
            EXPECT_EQ(trace.events[i].bytes, *expected[i].bytes);
        }
    }
    EXPECT_EQ(trace.events[0].timeUs, 0) << "present when the trace began";
    // The re-arrival happened after the trace began, so its time is above zero.
    EXPECT_GT(trace.events[5].timeUs, 0);
}

// Vendor 0x046D fails the filter, so the interface is listed and its write succeeds, yet the trace
// ends with no devices and no events.
TEST_F(RecordingBackendTest, InterfacesLeftOutAreNeitherListedNorTapped)
{
    plug(0x046D, 64, "other vendor");
    const std::vector<HidInterfaceInfo> listed = m_tap.enumerate();
    OpenError error = OpenError::Other;
    auto connection = m_tap.open(listed.at(0), error);
    ASSERT_TRUE(connection);
    EXPECT_EQ(connection->write(std::vector<std::uint8_t>(64, 8), 100), TransferResult::Done);

    const Trace trace = finish();
    EXPECT_TRUE(trace.devices.empty());
    EXPECT_TRUE(trace.events.empty());
}

} // namespace
} // namespace tarnscope
