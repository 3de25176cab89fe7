/*
 * Tests that drive a VirtualFrameBus built from a Scenario against a VirtualHidBackend, and
 * observe it only from the host's side. They list the interfaces the bus exposes, open one through
 * the Host helper, write commands and read the reports the simulated frame sends back. Each test
 * builds its own backend and bus and calls start() before opening a Host. Some tests call stop()
 * before they check the bus's per-frame counters or plug state. Timeline events, or direct plug
 * and unplug calls, change what enumerate() returns and make reads on open connections end with
 * Gone.
 */
#include "sim/VirtualFrameBus.h"

#include "sim/FrameResponder.h"

#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <thread>
#include <tuple>
#include <vector>

namespace tarnscope {
namespace {

// Default wait for each Host read; the two-argument read takes a shorter wait where a test expects
// Timeout.
constexpr std::uint32_t READ_TIMEOUT_MS = 3000;

// Only the name is set, so every other field keeps its default; the first test shows those
// defaults give two interfaces with 64-byte input reports.
FrameSpec NamedFrame(const std::string& name)
{
    FrameSpec setup;
    setup.name = name;
    return setup;
}

// Each frame gets a Plug event at time 0, in the order given. The loop reads the names before the
// vector is moved into the scenario, because the moved-from vector can no longer be relied on. The
// default seed keeps tests that ignore randomness repeatable.
Scenario ScenarioOf(std::vector<FrameSpec> frames, std::uint32_t seed = 1)
{
    Scenario scenario;
    scenario.seed = seed;
    for (const FrameSpec& frame : frames)
        scenario.timeline.push_back({ 0, TimelineEvent::Action::Plug, frame.name });
    scenario.frames = std::move(frames);
    return scenario;
}

// The host's end: the first interface that takes output reports.
class Host {
public:
    // Stops at the first interface with a nonzero output report length even if opening it fails,
    // so isOpen() is then false; the OpenError is not examined.
    explicit Host(VirtualHidBackend& backend)
    {
        for (const HidInterfaceInfo& info : backend.enumerate()) {
            if (info.outputReportLength == 0)
                continue;
            OpenError error = OpenError::None;
            m_connection = backend.open(info, error);
            break;
        }
    }

    bool isOpen() const { return m_connection != nullptr; }
    // Uses a fixed 1000 ms write timeout and reports only Done as success, so a write after an
    // unplug returns false.
    bool write(const HidReport& report) { return m_connection->write(report, 1000) == TransferResult::Done; }

    // Clears the report first so bytes from an earlier read do not survive a failed or short
    // transfer; the transferred count is discarded.
    TransferResult read(HidReport& report, std::uint32_t timeoutMs = READ_TIMEOUT_MS)
    {
        std::size_t transferred = 0;
        report = {};
        return m_connection->read(report, timeoutMs, transferred);
    }

    // Returns nullopt for both Timeout and Gone; tests that must tell the two apart use the other
    // overload.
    std::optional<HidReport> read()
    {
        HidReport report {};
        return read(report) == TransferResult::Done ? std::optional(report) : std::nullopt;
    }

private:
    // Null when no interface takes output reports or when opening it failed.
    std::unique_ptr<HidConnection> m_connection;
};

// Enumerates right after start() returns, without waiting, so frames plugged at time 0 must
// already be visible. Interfaces are compared in enumeration order; in "two frames" the two
// interfaces of "a" come first and then the single interface of "one".
TEST(VirtualFrameBus, FramesAtTimeZeroArePresentWhenStartReturns)
{
    using Row = std::tuple<std::uint16_t, std::uint16_t, std::uint16_t, std::uint16_t>; // ids, input, output
    FrameSpec one = NamedFrame("one");
    one.interfaces = InterfaceLayout::One;
    FrameSpec noOutput = NamedFrame("noOutput");
    noOutput.interfaces = InterfaceLayout::NoOutput;
    FrameSpec mouse = NamedFrame("mouse");
    mouse.kind = DeviceKind::Mouse;
    mouse.vendorId = 0x046D;
    mouse.productId = 0xC077;
    FrameSpec vendorFirst = NamedFrame("vendorFirst");
    vendorFirst.interfaces = InterfaceLayout::VendorFirst;
    FrameSpec unknown = NamedFrame("unknown");
    unknown.vendorId = 0x1234;
    unknown.productId = 0x5678;
    const struct {
        const char* name;
        std::vector<FrameSpec> frames;
        std::vector<Row> interfaces;
    } cases[] = {
        { "two interfaces", { NamedFrame("a") }, { { 0xA3F0, 0xD400, 64, 0 }, { 0xA3F0, 0xD400, 64, 64 } } },
        { "one interface", { one }, { { 0xA3F0, 0xD400, 64, 64 } } },
        { "no output", { noOutput }, { { 0xA3F0, 0xD400, 64, 0 }, { 0xA3F0, 0xD400, 64, 0 } } },
        { "vendor first", { vendorFirst }, { { 0xA3F0, 0xD400, 64, 64 }, { 0xA3F0, 0xD400, 64, 0 } } },
        { "mouse", { mouse }, { { 0x046D, 0xC077, 5, 0 } } },
        { "unknown ids", { unknown }, { { 0x1234, 0x5678, 64, 0 }, { 0x1234, 0x5678, 64, 64 } } },
        { "two frames", { NamedFrame("a"), one },
            { { 0xA3F0, 0xD400, 64, 0 }, { 0xA3F0, 0xD400, 64, 64 }, { 0xA3F0, 0xD400, 64, 64 } } },
    };
    for (const auto& c : cases) {
        VirtualHidBackend backend;
        // A fresh backend and bus for each case, so interfaces from an earlier case cannot leak
        // into the list.
        VirtualFrameBus bus(backend, ScenarioOf(c.frames));
        bus.start();
        std::vector<Row> present;
        for (const HidInterfaceInfo& info : backend.enumerate())
            present.emplace_back(info.vendorId, info.productId, info.inputReportLength, info.outputReportLength);
        EXPECT_EQ(present, c.interfaces) << c.name;
    }
}

// All commands are written before any read, so the frame has to queue them and still answer in
// order despite the 20 ms answer delay.
TEST(VirtualFrameBus, FrameAnswersThroughTheBackend)
{
    FrameSpec setup = NamedFrame("frame");
    setup.faults.answerDelayMs = 20; // answers still come, in order
    VirtualHidBackend backend;
    VirtualFrameBus bus(backend, ScenarioOf({ setup }));
    bus.start();
    Host host(backend);
    ASSERT_TRUE(host.isOpen());

    const std::vector<HidReport> commands { BuildIdentifyCommand({}), BuildHandshakeCommand({}),
        BuildCommand(HID_CMD_EXTRA_ID), BuildDiagModeCommand(true) };
    // A separate responder built from the same spec provides the expected first report for each
    // command.
    FrameResponder reference(setup, 0);
    for (const HidReport& command : commands)
        ASSERT_TRUE(host.write(command));
    for (const HidReport& command : commands)
        EXPECT_EQ(host.read(), reference.onCommand(command).front().report.bytes) << "command " << int(command[1]);
    bus.stop(); // the frame's thread counts a report just after the host could read it
    EXPECT_EQ(bus.counters("frame").commandsReceived, commands.size());
    EXPECT_EQ(bus.counters("frame").reportsPushed, commands.size());
    // A name that matches no frame gives zero counts instead of failing.
    EXPECT_EQ(bus.counters("nobody").commandsReceived, 0u);
}

TEST(VirtualFrameBus, LossFreeScanStreamsEveryPacketInOrder)
{
    FrameSpec setup = NamedFrame("frame");
    // With no packet rate the stream outruns the reader, which is how this test checks that
    // nothing is dropped.
    setup.packetsPerSecond = 0;
    setup.faults.deadEmitters.y = { 7, 100 };
    setup.faults.weakReceivers.y = { 8 };
    VirtualHidBackend backend;
    VirtualFrameBus bus(backend, ScenarioOf({ setup }));
    bus.start();
    Host host(backend);
    ASSERT_TRUE(host.write(BuildCommand(HID_CMD_SCAN_Y)));

    const auto start = host.read();
    ASSERT_TRUE(start);
    EXPECT_EQ(ClassifyInputReport(*start, true).kind, ReportKind::ScanStartAnswer);
    // Far more packets than the interface queues: none may be dropped.
    int expectedFirst = 0;
    for (int i = 0; i < 200; ++i) {
        const auto packet = host.read();
        ASSERT_TRUE(packet) << "packet " << i;
        const ClassifiedReport out = ClassifyInputReport(*packet, true);
        ASSERT_EQ(out.kind, ReportKind::DataPacket);
        ASSERT_EQ(out.range.first, expectedFirst) << "packet " << i;
        for (int j = 0; j < out.valueCount; ++j) {
            const int position = out.range.first + j;
            // Value j sits at report byte 7 + j; for a packet starting at position 5, position 7
            // is read from byte 9.
            const int value = (*packet)[7 + static_cast<std::size_t>(j)];
            if (position == 7 || position == 100)
                EXPECT_LE(value, 105) << position;
            else if (position == 8)
                EXPECT_TRUE(value >= 124 && value <= 130) << value;
            else
                EXPECT_TRUE(value >= 150 && value <= 240) << position << ": " << value;
        }
        // The end is one past the packet's last position, so the next packet starts there; a
        // packet ending at 232 wraps the next expected start to 0.
        expectedFirst = out.range.end == 232 ? 0 : out.range.end;
    }
}

TEST(VirtualFrameBus, SameSeedGivesTheSameReports)
{
    FrameSpec setup = NamedFrame("frame");
    setup.packetsPerSecond = 0;
    setup.faults.noise = 0.3;
    setup.faults.malformedRate = 0.2;
    // Noise and malformed reports make the stream random. Forty reports from the same seed must
    // match byte for byte, and a different seed must change at least one of them.
    const auto firstReports = [&](std::uint32_t seed) {
        VirtualHidBackend backend;
        VirtualFrameBus bus(backend, ScenarioOf({ setup }, seed));
        bus.start();
        Host host(backend);
        std::vector<HidReport> reports;
        host.write(BuildCommand(HID_CMD_SCAN_X_TX));
        for (int i = 0; i < 40; ++i)
            reports.push_back(host.read().value_or(HidReport {}));
        return reports;
    };
    const auto first = firstReports(21);
    EXPECT_EQ(first, firstReports(21));
    EXPECT_NE(first, firstReports(22));
}

TEST(VirtualFrameBus, UnplugOnTheTimelineEndsReadsWithGone)
{
    Scenario scenario = ScenarioOf({ NamedFrame("frame") });
    scenario.timeline.push_back({ 300, TimelineEvent::Action::Unplug, "frame" });
    VirtualHidBackend backend;
    VirtualFrameBus bus(backend, scenario);
    bus.start();
    Host host(backend);
    ASSERT_TRUE(host.write(BuildCommand(HID_CMD_SCAN_X)));

    TransferResult result = TransferResult::Done;
    HidReport report {};
    // Up to 2000 reads, each bounded by the default wait, leave room for the unplug 300 units into
    // the timeline to end the scan with Gone.
    for (int reads = 0; reads < 2000 && result != TransferResult::Gone; ++reads)
        result = host.read(report);
    EXPECT_EQ(result, TransferResult::Gone);
    bus.stop();
    // Checked after stop() so the timeline thread has finished.
    EXPECT_TRUE(bus.timelineDone());
    EXPECT_FALSE(bus.isPlugged("frame"));
    EXPECT_TRUE(backend.enumerate().empty());
}

TEST(VirtualFrameBus, ReplugMidScanStartsAfresh)
{
    VirtualHidBackend backend;
    VirtualFrameBus bus(backend, ScenarioOf({ NamedFrame("frame") }));
    bus.start();
    {
        Host host(backend);
        ASSERT_TRUE(host.write(BuildCommand(HID_CMD_SCAN_X)));
        for (int i = 0; i < 3; ++i)
            ASSERT_TRUE(host.read());
        ASSERT_TRUE(bus.unplug("frame"));
        HidReport report {};
        EXPECT_EQ(host.read(report), TransferResult::Gone);
        EXPECT_FALSE(host.write(BuildCommand(HID_CMD_SCAN_X)));
    }
    ASSERT_TRUE(bus.plug("frame"));
    Host host(backend);
    ASSERT_TRUE(host.isOpen());
    HidReport report {};
    // A 200 ms timeout shows that the scan started before the unplug does not resume, while
    // identify still answers normally.
    EXPECT_EQ(host.read(report, 200), TransferResult::Timeout) << "the scan must not go on";
    ASSERT_TRUE(host.write(BuildIdentifyCommand({})));
    ASSERT_EQ(host.read(report), TransferResult::Done);
    EXPECT_EQ(ClassifyInputReport(report, false).kind, ReportKind::IdentifyAnswer);
    EXPECT_FALSE(bus.plug("nobody"));
}

TEST(VirtualFrameBus, StopReturnsWhileAStreamWaitsForRoomAndLeavesFramesPlugged)
{
    FrameSpec setup = NamedFrame("frame");
    // With no packet rate and no reader, the stream's thread blocks waiting for queue room, and
    // stop() must still return.
    setup.packetsPerSecond = 0;
    VirtualHidBackend backend;
    VirtualFrameBus bus(backend, ScenarioOf({ setup }));
    bus.start();
    Host host(backend);
    ASSERT_TRUE(host.write(BuildCommand(HID_CMD_SCAN_X)));
    HidReport report {};
    ASSERT_EQ(host.read(report), TransferResult::Done); // the stream runs; nobody reads on

    bus.stop();
    EXPECT_TRUE(bus.isPlugged("frame"));
    // Plain stop() keeps the default frame's two interfaces; stop(true) also unplugs them.
    EXPECT_EQ(backend.enumerate().size(), 2u);
    bus.stop(true);
    EXPECT_FALSE(bus.isPlugged("frame"));
    EXPECT_TRUE(backend.enumerate().empty());
}

// The backend keeps the frame's peer, so host writes may reach it after the bus is gone.
TEST(VirtualFrameBus, DestroyedBusLeavesFramesPluggedButSilent)
{
    VirtualHidBackend backend;
    // Held in an optional so reset() can destroy the bus while the backend and Host stay alive.
    std::optional<VirtualFrameBus> bus(std::in_place, backend, ScenarioOf({ NamedFrame("frame") }));
    bus->start();
    Host host(backend);
    bus.reset();
    ASSERT_TRUE(host.write(BuildIdentifyCommand({})));
    HidReport report {};
    // The write still succeeds, but nothing answers it.
    EXPECT_EQ(host.read(report, 200), TransferResult::Timeout);
}

// Polls every 5 ms and returns false once the limit has passed and the condition is still false.
template<typename Condition>
bool WaitFor(Condition condition, std::chrono::milliseconds limit = std::chrono::seconds(10))
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

TEST(VirtualFrameBus, PhaseTimedEventWaitsForItsMark)
{
    Scenario scenario = ScenarioOf({ NamedFrame("frame") });
    TimelineEvent unplug { 100, TimelineEvent::Action::Unplug, "frame" };
    // The 100 counts from the Y scan confirmation mark, not from the start of the timeline.
    unplug.after = PhaseMark::YScanConfirmed;
    scenario.timeline.push_back(unplug);
    VirtualHidBackend backend;
    VirtualFrameBus bus(backend, scenario);
    bus.start();
    Host host(backend);
    ASSERT_TRUE(host.write(BuildCommand(HID_CMD_SCAN_X)));
    ASSERT_TRUE(host.read());
    // Three times the delay after the X confirmation: another mark, no unplug.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(bus.isPlugged("frame"));
    EXPECT_FALSE(bus.timelineDone());

    const auto ySent = std::chrono::steady_clock::now();
    ASSERT_TRUE(host.write(BuildCommand(HID_CMD_SCAN_Y)));
    ASSERT_TRUE(WaitFor([&] { return !bus.isPlugged("frame"); }));
    // At least the event's 100 ms must pass between sending the Y scan command and the unplug.
    EXPECT_GE(std::chrono::steady_clock::now() - ySent, std::chrono::milliseconds(100));
    EXPECT_TRUE(WaitFor([&] { return bus.timelineDone(); }));
}

TEST(VirtualFrameBus, OneInterfaceComesAndGoesAlone)
{
    Scenario scenario = ScenarioOf({ NamedFrame("frame") });
    TimelineEvent unplug { 50, TimelineEvent::Action::Unplug, "frame" };
    // Index 0 is the first enumerated interface, which with the default layout has no output
    // reports.
    unplug.interfaceIndex = 0;
    scenario.timeline.push_back(unplug);
    VirtualHidBackend backend;
    VirtualFrameBus bus(backend, scenario);
    bus.start();
    Host host(backend); // the vendor interface
    ASSERT_TRUE(host.write(BuildCommand(HID_CMD_SCAN_X)));
    ASSERT_TRUE(host.read());
    ASSERT_TRUE(WaitFor([&] { return backend.enumerate().size() == 1; }));
    // The interface that remains is the one with 64-byte output reports, and the frame still
    // counts as plugged.
    EXPECT_EQ(backend.enumerate()[0].outputReportLength, 64) << "the input-only interface went";
    EXPECT_TRUE(bus.isPlugged("frame"));
    const auto packet = host.read();
    ASSERT_TRUE(packet) << "the scan goes on on the vendor interface";
    EXPECT_EQ(ClassifyInputReport(*packet, true).kind, ReportKind::DataPacket);
}

TEST(VirtualFrameBus, EachScriptedAnswerKeepsItsOwnDelay)
{
    FrameSpec setup = NamedFrame("frame");
    SimReport late;
    late.bytes = BuildCommand(HID_CMD_IDENTIFY, 0x77);
    SimReport early;
    early.bytes = BuildCommand(HID_CMD_IDENTIFY, 0x66);
    early.length = 3;
    // The late answer is listed first; each answer's delay runs on its own and does not wait for
    // the previous answer to be sent.
    setup.answers[HID_CMD_IDENTIFY] = { { late, 300 }, { early, 0 } };
    VirtualHidBackend backend;
    VirtualFrameBus bus(backend, ScenarioOf({ setup }));
    bus.start();
    Host host(backend);
    const auto sent = std::chrono::steady_clock::now();
    ASSERT_TRUE(host.write(BuildIdentifyCommand({})));
    HidReport first {};
    ASSERT_EQ(host.read(first), TransferResult::Done);
    EXPECT_EQ(first[2], 0x66) << "the short answer, at once";
    // A length of 3 sends only bytes 0 to 2, so byte 3 reads as zero in the cleared report.
    EXPECT_EQ(first[3], 0) << "only its 3 bytes";
    const auto second = host.read();
    ASSERT_TRUE(second);
    EXPECT_EQ((*second)[2], 0x77);
    // The total elapsed time shows the 300 ms delay was kept.
    EXPECT_GE(std::chrono::steady_clock::now() - sent, std::chrono::milliseconds(300));
}

} // namespace
} // namespace tarnscope
