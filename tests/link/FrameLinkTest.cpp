/*
 * Drives FrameLink's connection procedure against simulated frames on a VirtualFrameBus over a
 * VirtualHidBackend, with the test thread draining the UI work the worker posts. Plug and Unplug
 * change the bus, send one OnDeviceChange and drain, so titles, buttons and prompts are settled
 * before the next check. The tests cover refusals, replugs that must start from a clean state,
 * notices merged over swapped frames, and scan data reaching the bad-light lists, the packet log
 * and a LightFeed. They also cover the order of worker start and stop. Two local seams help:
 * PositionalBackend reuses node names by position, and GateClock holds worker sleeps at a gate.
 */
#include "LinkTestDoubles.h"
#include "common/TimerIds.h"
#include "device/CHIDDevice.h"
#include "device/VirtualHidBackend.h"
#include "sim/VirtualFrameBus.h"
#include "troubleshoot/LightFeed.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <memory>

namespace tarnscope {
namespace {

// These are compared character for character with what RecordingPrompt records ("caption: text"),
// so they must match the link's text exactly.
const std::string DISCONNECTED = g_titlePrefix + "Troubleshooting Tools, Disconnected";
const std::string TOO_MANY = "Error: You have plus in to much device at the same time!";
const std::string NO_OUTPUT = "Failed: Not validate device,plus out device and retry again!";
const std::string SILENT = "Error: Not validate device,please plus in a validate device.";

// The default two interfaces is the count that Connected() expects in LastDeviceCount().
FrameSpec Frame(const std::string& name, InterfaceLayout layout = InterfaceLayout::Two)
{
    FrameSpec setup;
    setup.name = name;
    setup.interfaces = layout;
    setup.packetsPerSecond = 2000;
    return setup;
}

// A link over simulated frames that the test plugs by hand.
class FrameLinkTest : public ::testing::Test, protected SimulatedLink {
protected:
    void SetUpFrames(std::vector<FrameSpec> frames)
    {
        Scenario scenario;
        scenario.frames = std::move(frames);
        // Replaces any earlier bus. RefusesWhatIsNotExactlyOneFrame rebuilds it for each case.
        bus = std::make_unique<VirtualFrameBus>(backend, scenario);
        bus->start();
    }
    void Plug(const std::string& name)
    {
        // Inside a void helper, a failed ASSERT only returns from the helper; the calling test
        // goes on.
        ASSERT_TRUE(bus->plug(name));
        link.OnDeviceChange();
        ui.drain();
    }
    void Unplug(const std::string& name)
    {
        ASSERT_TRUE(bus->unplug(name));
        link.OnDeviceChange();
        ui.drain();
    }
    // Needs both an auto-diagnosis run and the two interfaces of one frame in the last count.
    bool Connected() const { return host.autoDiagnosisRuns > 0 && link.LastDeviceCount() == 2; }
};

TEST_F(FrameLinkTest, ConnectsAnAttachedFrameAndShakesHands)
{
    SetUpFrames({ Frame("A") });
    Plug("A");

    EXPECT_TRUE(prompt.messages.empty());
    EXPECT_EQ(host.autoDiagnosisRuns, 1);
    EXPECT_TRUE(host.buttons[BUTTON_AUTO_DIAGNOSIS]);
    EXPECT_TRUE(host.buttons[BUTTON_ADVANCE_DIAGNOSIS]);
    EXPECT_TRUE(device.IsOpen());
    EXPECT_EQ(device.OutputReportLength(), 64);
    // The handshake flag is set by the worker, so the test waits and drains posted work meanwhile.
    EXPECT_TRUE(WaitFor(ui, [&] { return link.m_bHandshakeDone.load(); }));
    EXPECT_EQ(host.title, g_titlePrefix + "Troubleshooting Tools,Board Size= 82 ,Firmware = 3");
    EXPECT_EQ(link.BoardSize(), 82);
    EXPECT_EQ(link.SerialIdCopy(), (SerialId { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12 }));
    // The extra id arrives after the handshake; byte 1 holds the command code once the frame has
    // answered.
    EXPECT_TRUE(WaitFor(ui, [&] { return link.ExtraIdCopy()[1] == HID_CMD_EXTRA_ID; }));
    EXPECT_EQ(link.ExtraIdCopy()[0], HID_REPORT_ID);
}

TEST_F(FrameLinkTest, RefusesWhatIsNotExactlyOneFrame)
{
    struct Case {
        const char* name;
        std::vector<FrameSpec> frames;
        std::string message;
    };
    const Case cases[] = {
        { "one interface", { Frame("A", InterfaceLayout::One) }, TOO_MANY },
        { "two frames", { Frame("A"), Frame("B") }, TOO_MANY },
        { "no output interface", { Frame("A", InterfaceLayout::NoOutput) }, NO_OUTPUT },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case reuses the fixture, so the previous case's threads, bus, prompts and host
        // record are cleared first.
        FrameLinkTest::TearDown();
        link.StopThreads();
        bus.reset();
        prompt.messages.clear();
        host = {};
        SetUpFrames(c.frames);
        // All frames of the case are plugged before one notice, so the link judges them together.
        for (const FrameSpec& frame : c.frames)
            bus->plug(frame.name);
        link.OnDeviceChange();
        ASSERT_EQ(prompt.messages.size(), 1u);
        EXPECT_EQ(prompt.messages[0], c.message);
        EXPECT_EQ(host.autoDiagnosisRuns, 0);
        // The device is closed by posted UI work, hence the wait instead of a direct check.
        EXPECT_TRUE(WaitFor(ui, [&] { return !device.IsOpen(); }));
        link.StopThreads();
        // Once the threads are stopped, no connection to the backend may be left open.
        EXPECT_EQ(backend.openConnectionCount(), 0);
        // Unplugged and announced, so the next case starts with nothing attached.
        for (const FrameSpec& frame : c.frames)
            bus->unplug(frame.name);
        link.OnDeviceChange();
    }
}

TEST_F(FrameLinkTest, SecondFrameDropsTheConnectionUntilTheFramesChangeAgain)
{
    SetUpFrames({ Frame("A"), Frame("B") });
    Plug("A");
    ASSERT_TRUE(Connected());

    Plug("B");
    // Joining a second frame refuses the set and tears the running connection down: threads
    // stopped, device closed.
    EXPECT_EQ(prompt.messages, std::vector<std::string> { TOO_MANY });
    EXPECT_FALSE(link.ThreadsRunning());
    EXPECT_FALSE(device.IsOpen());

    // Back to two interfaces, the count of the last connection: nothing happens.
    Unplug("B");
    EXPECT_EQ(prompt.messages.size(), 1u);
    EXPECT_FALSE(device.IsOpen());

    // With no interfaces left, the title goes back to disconnected and both diagnosis buttons are
    // disabled.
    Unplug("A");
    EXPECT_EQ(host.title, DISCONNECTED);
    EXPECT_FALSE(host.buttons[BUTTON_AUTO_DIAGNOSIS]);
    EXPECT_FALSE(host.buttons[BUTTON_ADVANCE_DIAGNOSIS]);

    // A fresh plug connects again; the count reaches 2.
    Plug("A");
    EXPECT_EQ(host.autoDiagnosisRuns, 2);
    EXPECT_TRUE(device.IsOpen());
}

TEST_F(FrameLinkTest, AnotherDeviceChangesNothing)
{
    // A device with other vendor and product ids is not counted as a frame interface, so plugging
    // and unplugging it leaves the connection running.
    FrameSpec mouse = Frame("mouse");
    mouse.kind = DeviceKind::Mouse;
    mouse.vendorId = 0x046D;
    mouse.productId = 0xC077;
    SetUpFrames({ Frame("A"), mouse });
    Plug("A");
    Plug("mouse");
    Unplug("mouse");
    EXPECT_TRUE(prompt.messages.empty());
    EXPECT_EQ(host.autoDiagnosisRuns, 1);
    EXPECT_TRUE(link.ThreadsRunning());
}

TEST_F(FrameLinkTest, FrameThatMayNotBeOpenedNamesItsNodesAndTheUdevRule)
{
    SetUpFrames({});
    for (std::uint16_t output : { 0, 64 })
        backend.plug({ .vendorId = 0xA3F0,
            .productId = 0xD400,
            .outputReportLength = output,
            .openError = OpenError::PermissionDenied,
            .peer = nullptr });
    link.OnDeviceChange();
    ASSERT_EQ(prompt.messages.size(), 1u);
    // rfind at position 0 checks that the message starts with this text, which lists the backend's
    // node paths.
    EXPECT_EQ(prompt.messages[0].rfind(
                  "Error: The touch frame is attached, but this user may not open virtual:1, virtual:2.", 0),
        0u)
        << prompt.messages[0];
    // The message must also name the udev rule file and the reload command.
    EXPECT_NE(prompt.messages[0].find("70-tarnscope.rules"), std::string::npos);
    EXPECT_NE(prompt.messages[0].find("udevadm control --reload-rules"), std::string::npos);
    EXPECT_EQ(host.autoDiagnosisRuns, 0);
}

TEST_F(FrameLinkTest, SilentFrameEndsTheProgram)
{
    FrameSpec silent = Frame("A");
    // Identify is never answered, so the procedure gives up, prompts, and asks the host to quit.
    silent.faults.neverAnswerIdentify = true;
    SetUpFrames({ silent });
    Plug("A");
    EXPECT_EQ(prompt.messages, std::vector<std::string> { SILENT });
    EXPECT_TRUE(host.quit);
    EXPECT_EQ(host.autoDiagnosisRuns, 0);
    EXPECT_FALSE(link.ThreadsRunning());
}

TEST_F(FrameLinkTest, ScanFillsTheBadLightListsAndUnplugMidScanEndsCleanly)
{
    FrameSpec frame = Frame("A");
    frame.faults.deadEmitters.x = { 70, 71 };
    SetUpFrames({ frame });
    Plug("A");
    ASSERT_TRUE(WaitFor(ui, [&] { return link.m_bHandshakeDone.load(); }));

    // Collecting is set and the scan timer started by hand, so the test can see that the scan
    // stops the timer.
    link.m_bCollecting = true;
    timers.startTimer(TIMER_SCAN_X, TIMER_SCAN_PERIOD_MS);
    link.StartScan(SCAN_AXIS_X);
    ASSERT_TRUE(WaitFor(ui, [&] { return host.title == g_titlePrefix + "Troubleshooting Tools, X Scaning..."; }));
    EXPECT_FALSE(timers.isTimerActive(TIMER_SCAN_X));
    EXPECT_EQ(link.XRange(), (AxisRange { 0, 336 }));

    bool found = false;
    ASSERT_TRUE(WaitFor(ui, [&] {
        link.WithBadLights([&](BadLightList& x, BadLightList&) {
            // Entries use the kind * 10000 + position form that the stream test builds with
            // BAD_LIGHT_KIND_EMITTER, here for emitters 70 and 71.
            found = std::find(x.begin(), x.end(), 20070) != x.end() && std::find(x.begin(), x.end(), 20071) != x.end();
        });
        return found;
    }));
    // A log line for the packet covering [56,112] shows that collected packets reached the log.
    EXPECT_NE(link.PacketLogCopy().find("[56,112]:"), std::string::npos);

    // Unplugging in the middle of a scan must stop the threads, reset the title and close every
    // connection.
    Unplug("A");
    EXPECT_FALSE(link.ThreadsRunning());
    EXPECT_EQ(host.title, DISCONNECTED);
    EXPECT_EQ(backend.openConnectionCount(), 0);

    Plug("A");
    EXPECT_EQ(host.autoDiagnosisRuns, 2);
}

TEST_F(FrameLinkTest, PacketsAreQueuedOnlyWhileCollecting)
{
    SetUpFrames({ Frame("A") });
    Plug("A");
    ASSERT_TRUE(WaitFor(ui, [&] { return link.m_bHandshakeDone.load(); }));
    link.m_bCollecting = false;
    link.StartScan(SCAN_AXIS_X);
    ASSERT_TRUE(WaitFor(ui, [&] { return host.title.ends_with("X Scaning..."); }));
    // Real time is given for packets to arrive; with collecting off, none may be logged or queued.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(link.PacketLogCopy().empty());
    EXPECT_EQ(link.QueuedPacketCount(), 0u);
}

// The light of every accepted packet reaches the map, whether or not the
// sequencer collects: the troubleshooting keys scan without collecting.
TEST_F(FrameLinkTest, EveryScanFeedsTheLightMapWhetherCollectingOrNot)
{
    FrameSpec frame = Frame("A");
    frame.faults.deadEmitters.x = { 70 };
    frame.faults.weakReceivers.y = { 180 };
    SetUpFrames({ frame });
    LightFeed feed;
    // Set before Plug, so the feed sees packets from the first scan on.
    link.SetPacketObserver(&feed);
    Plug("A");
    ASSERT_TRUE(WaitFor(ui, [&] { return link.m_bHandshakeDone.load(); }));
    link.m_bCollecting = false;

    auto map = std::make_unique<LightMap>();
    // Each read copies the feed's current state into the map before looking.
    const auto read = [&](int axis, int position) {
        feed.CopyTo(*map);
        return map->Led(axis, position);
    };
    link.StartScan(SCAN_AXIS_X);
    // Waits for several dark readings at the dead emitter 70 and several readings at 335, the last
    // position of the X range.
    ASSERT_TRUE(WaitFor(ui, [&] { return read(SCAN_AXIS_X, 70).dark >= 3 && read(SCAN_AXIS_X, 335).readings >= 3; }));
    EXPECT_EQ(map->Range(SCAN_AXIS_X), (AxisRange { 0, 336 }));
    EXPECT_EQ(map->BoardSize(), 82);
    const LedLight healthy = read(SCAN_AXIS_X, 100);
    EXPECT_GE(healthy.min, 150);
    EXPECT_LE(healthy.max, 240);
    EXPECT_EQ(healthy.dark + healthy.weak, 0u);
    EXPECT_TRUE(link.PacketLogCopy().empty()) << "nothing collected";

    link.StartScan(SCAN_AXIS_Y);
    ASSERT_TRUE(WaitFor(ui, [&] { return read(SCAN_AXIS_Y, 180).weak >= 3; }));
    EXPECT_EQ(map->Range(SCAN_AXIS_Y), (AxisRange { 0, 232 }));
    EXPECT_GE(map->Led(SCAN_AXIS_X, 70).dark, 3u) << "the X scan's light stays";
    // Cleared before the local feed is destroyed, since the fixture's link outlives it.
    link.SetPacketObserver(nullptr);
}

TEST_F(FrameLinkTest, ReplugConnectsFromACleanStateWhateverTheLastRunLeft)
{
    FrameSpec first = Frame("A");
    FrameSpec second = Frame("B");
    second.productId = 0xD500;
    second.boardSize = 97;
    second.serialOffset = 6; // no marker pair where one is looked for: no serial id
    SetUpFrames({ first, second });
    Plug("A");
    ASSERT_TRUE(WaitFor(ui, [&] { return link.m_bHandshakeDone && link.ExtraIdCopy()[1] == HID_CMD_EXTRA_ID; }));
    // As a finished run, key S, a refused advance entry or an open advance screen leave it.
    link.m_bPauseReading = true;
    link.m_bCollecting = true;
    link.SetAdvanceActive(true);
    link.m_scanMode = SCAN_MODE_TX;
    link.SetRange(SCAN_AXIS_X, { 0, 336 });
    const int lostBefore = host.connectionsLost;

    Unplug("A");
    // An unplug reports one lost connection, and the next plug reports another before it connects.
    EXPECT_EQ(host.connectionsLost, lostBefore + 1);
    Plug("B");
    EXPECT_EQ(host.connectionsLost, lostBefore + 2);
    EXPECT_TRUE(prompt.messages.empty()) << prompt.messages.front();
    EXPECT_FALSE(host.quit);
    EXPECT_EQ(host.autoDiagnosisRuns, 2);
    EXPECT_TRUE(WaitFor(
        ui, [&] { return host.title == g_titlePrefix + "Troubleshooting Tools,Board Size= 97 ,Firmware = 3"; }));
    // Each field set above is back at its reset value after the new connection.
    EXPECT_FALSE(link.m_bPauseReading);
    EXPECT_FALSE(link.m_bCollecting);
    EXPECT_EQ(link.m_scanMode, SCAN_MODE_ALL);
    EXPECT_EQ(link.XRange(), AxisRange {});
    EXPECT_EQ(link.SerialIdCopy(), SerialId {}) << "not the first frame's serial id";
    EXPECT_TRUE(WaitFor(ui, [&] { return link.ExtraIdCopy()[1] == HID_CMD_EXTRA_ID; }));
}

// Notices are merged: a removal and an arrival may reach the procedure as one,
// with as many frame interfaces as before.
TEST_F(FrameLinkTest, FramesSwappedBetweenTwoNoticesAreConnected)
{
    FrameSpec second = Frame("B");
    second.productId = 0xD500;
    second.boardSize = 97;
    FrameSpec third = Frame("C");
    third.boardSize = 89;
    SetUpFrames({ Frame("A"), second, third });
    Plug("A");
    ASSERT_TRUE(WaitFor(ui, [&] { return link.m_bHandshakeDone.load(); }));
    const auto connected = [&](const char* boardSize) {
        return WaitFor(ui, [&] { return host.title.find(boardSize) != std::string::npos; });
    };

    // The unplug is not announced, so the next notice sees A gone and B present at once.
    ASSERT_TRUE(bus->unplug("A"));
    Plug("B");
    EXPECT_EQ(host.autoDiagnosisRuns, 2);
    EXPECT_TRUE(connected("= 97 "));

    // Refused with a second frame attached, then both swapped for a third.
    Plug("A");
    ASSERT_EQ(prompt.messages, std::vector<std::string> { TOO_MANY });
    // Both are pulled without a notice, so C's plug arrives as one merged change.
    ASSERT_TRUE(bus->unplug("A"));
    ASSERT_TRUE(bus->unplug("B"));
    Plug("C");
    EXPECT_EQ(host.autoDiagnosisRuns, 3);
    EXPECT_TRUE(connected("= 89 "));
}

// Lists the interfaces of a VirtualHidBackend under names given by their
// position, as hidraw reuses the lowest free node numbers: a frame plugged
// after another was pulled out gets the same names.
class PositionalBackend final : public HidBackend {
public:
    explicit PositionalBackend(VirtualHidBackend& inner)
        : m_inner(inner)
    { }
    std::vector<HidInterfaceInfo> enumerate() override
    {
        std::vector<HidInterfaceInfo> listed = m_inner.enumerate();
        // The path is the position in the list ("node0", "node1", ...), so a replugged frame gets
        // the names its predecessor had.
        for (std::size_t i = 0; i < listed.size(); ++i)
            listed[i].path = "node" + std::to_string(i);
        return listed;
    }
    std::unique_ptr<HidConnection> open(const HidInterfaceInfo& info, OpenError& error) override
    {
        const std::vector<HidInterfaceInfo> listed = m_inner.enumerate();
        // The index is parsed from the path after its four-character "node" prefix and is looked
        // up again in the current list. An index past the end reports NotFound.
        const std::size_t index = std::stoul(info.path.substr(4));
        if (index >= listed.size()) {
            error = OpenError::NotFound;
            return nullptr;
        }
        return m_inner.open(listed[index], error);
    }

private:
    VirtualHidBackend& m_inner;
};

TEST(FrameLinkNodeNames, FrameReplugUnderTheSameNodeNamesIsConnectedAgain)
{
    VirtualHidBackend inner;
    PositionalBackend backend(inner);
    CHIDDevice device(backend);
    // A real steady clock and the test's own seams, outside the fixture.
    SteadyClock clock;
    QueuedUiThread ui;
    RecordingTimers timers;
    RecordingPrompt prompt;
    RecordingHost host;
    FrameLink link({ device, clock, ui, timers, prompt, host });
    Scenario scenario;
    scenario.frames = { Frame("A") };
    VirtualFrameBus bus(inner, scenario);
    bus.plug("A");
    link.OnDeviceChange();
    ASSERT_EQ(host.autoDiagnosisRuns, 1);

    bus.unplug("A");
    bus.plug("A");
    link.OnDeviceChange();
    EXPECT_EQ(host.autoDiagnosisRuns, 2) << "the pulled-out frame's handle went stale";
    EXPECT_TRUE(device.IsOpen());
    // A further notice with nothing changed must not reconnect.
    link.OnDeviceChange();
    EXPECT_EQ(host.autoDiagnosisRuns, 2) << "and nothing changed since";
    link.StopThreads();
}

// A title or timer stop posted by the worker of an earlier connection must not
// act on the new one.
TEST_F(FrameLinkTest, WorkOfAReplacedWorkerIsDropped)
{
    SetUpFrames({ Frame("A") });
    Plug("A");
    ASSERT_TRUE(WaitFor(ui, [&] { return link.m_bHandshakeDone.load(); }));
    link.StartScan(SCAN_AXIS_X);
    // Its timer stop is posted before the range is stored; leave it queued.
    for (int waited = 0; link.XRange().end == 0 && waited < 5000; ++waited)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_NE(link.XRange().end, 0);

    ASSERT_TRUE(bus->unplug("A"));
    link.OnDeviceChange();
    ASSERT_TRUE(bus->plug("A"));
    link.OnDeviceChange();
    timers.startTimer(TIMER_SCAN_X, TIMER_SCAN_PERIOD_MS); // the new run's scan start
    const std::string title = host.title;
    // Runs the old worker's queued timer stop and title, which must be dropped for the new
    // connection.
    ui.drain();
    EXPECT_TRUE(timers.isTimerActive(TIMER_SCAN_X));
    EXPECT_NE(host.title, g_titlePrefix + "Troubleshooting Tools, X Scaning...");
}

// While the gate is closed, sleeps of other threads wait for it to open and
// the test thread's sleeps wait until one of them does so.
class GateClock final : public Clock {
public:
    // The test thread (the owner) does not sleep. It waits up to 10 s for the gate to open or a
    // sleeper to arrive, then returns. Any other thread counts itself as waiting, wakes the owner,
    // waits for the gate, and only then sleeps for the real time asked.
    void sleepMs(int ms) override
    {
        std::unique_lock lock(m_mutex);
        if (std::this_thread::get_id() == m_owner) {
            m_changed.wait_for(lock, std::chrono::seconds(10), [this] { return m_open || m_waiting > 0; });
            return;
        }
        ++m_waiting;
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return m_open; });
        --m_waiting;
        lock.unlock();
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    }
    // Time never moves for the link; only the gate decides how long sleeps last.
    std::int64_t nowMs() override { return 0; }
    std::time_t calendarTime() override { return 0; }
    void SetOpen(bool open)
    {
        std::lock_guard lock(m_mutex);
        m_open = open;
        m_changed.notify_all();
    }
    // Returns true as soon as another thread is held at the gate, or false after 10 s.
    bool WaitForSleeper()
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(10), [this] { return m_waiting > 0; });
    }

private:
    // Captured at construction, so the thread that builds the clock is the owner.
    const std::thread::id m_owner = std::this_thread::get_id();
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_open = true;
    int m_waiting = 0;
};

// A worker told to stop is joined before the running flag is set again;
// otherwise it would see the flag and never end.
TEST(FrameLinkThreads, StartWaitsForTheWorkerOfARefusedConnection)
{
    VirtualHidBackend backend;
    CHIDDevice device(backend);
    GateClock clock;
    QueuedUiThread ui;
    RecordingTimers timers;
    RecordingPrompt prompt;
    RecordingHost host;
    FrameLink link({ device, clock, ui, timers, prompt, host });
    Scenario scenario;
    FrameSpec frame = Frame("A", InterfaceLayout::NoOutput);
    scenario.frames = { frame };
    VirtualFrameBus bus(backend, scenario);
    bus.plug("A");

    // The identify writes fail: the worker is told to stop and left to end by
    // itself. Hold it in its pause after a failed read.
    clock.SetOpen(false);
    link.OnDeviceChange();
    ASSERT_EQ(prompt.messages.size(), 1u);
    ASSERT_TRUE(clock.WaitForSleeper());

    std::atomic<bool> started { false };
    // Opens the gate once the link reports running or after 200 ms, whichever comes first, so a
    // StartThreads that waits for the old worker is released.
    std::thread opener([&] {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
        while (!link.ThreadsRunning() && std::chrono::steady_clock::now() < until)
            std::this_thread::yield();
        clock.SetOpen(true);
    });
    // Aborts after about 10 s if StartThreads has not returned, so a hang ends the run with a
    // message instead of blocking it.
    std::thread watchdog([&] {
        for (int waited = 0; !started && waited < 10000; ++waited)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (!started) {
            std::fprintf(stderr, "StartThreads never returned: the old worker kept running\n");
            std::abort();
        }
    });
    EXPECT_TRUE(link.StartThreads());
    started = true;
    opener.join();
    watchdog.join();
    link.StopThreads();
}

// One data packet of an X sweep at `first` with a dead emitter at `first + dead`.
HidReport DataPacket(std::int32_t first, int dead)
{
    HidReport report {};
    report[0] = HID_REPORT_ID;
    report[1] = HID_CMD_SCAN_X;
    report[2] = MAX_PACKET_VALUES;
    // first and last are stored high byte first in bytes 3 to 6.
    const std::int32_t last = first + MAX_PACKET_VALUES - 1;
    report[3] = static_cast<std::uint8_t>(first >> 8);
    report[4] = static_cast<std::uint8_t>(first);
    report[5] = static_cast<std::uint8_t>(last >> 8);
    report[6] = static_cast<std::uint8_t>(last);
    // Every value is set to 0xC0, then the one at offset `dead` is set to 20.
    std::fill_n(report.begin() + 7, MAX_PACKET_VALUES, std::uint8_t { 0xC0 });
    report[7 + dead] = 20;
    report[HID_REPORT_SIZE - 1] = HID_TRAILER;
    return report;
}

// The consumer takes the queue a batch at a time and the log keeps packets,
// not text: neither may lose, repeat or reorder a packet, across many batches.
TEST(FrameLinkStream, EveryCollectedPacketReachesTheLogAndTheListsInOrder)
{
    constexpr int PACKETS = 600;
    constexpr std::int32_t AXIS_END = 336;
    SimulatedLink s;
    VirtualInterfaceSpec frame;
    frame.vendorId = 0xA3F0;
    frame.productId = 0xD400;
    const int id = s.backend.plug(frame);
    // The device is opened and the link's flags set by hand, so the worker treats pushed reports
    // as collected X scan data without the connection procedure.
    ASSERT_EQ(s.device.Open(0, frame.vendorId, frame.productId), HidStatus::Success);
    s.device.SetTimeouts(30, 30);
    s.link.m_bHandshakeDone = true;
    s.link.m_scanAxis = SCAN_AXIS_X;
    s.link.SetRange(SCAN_AXIS_X, { 0, AXIS_END });
    s.link.m_bCollecting = true;
    ASSERT_TRUE(s.link.StartThreads());

    std::string expectedLog;
    BadLightList expectedX;
    for (int n = 0; n < PACKETS; ++n) {
        // Packet starts cycle through the whole windows of the axis: with n running on, first
        // repeats every AXIS_END / MAX_PACKET_VALUES packets.
        const std::int32_t first = n % (AXIS_END / MAX_PACKET_VALUES) * MAX_PACKET_VALUES;
        const int dead = 3 + n % 50; // inside the window the lists take
        const HidReport report = DataPacket(first, dead);
        PacketRecord record;
        record.first = first;
        record.end = first + MAX_PACKET_VALUES;
        record.count = MAX_PACKET_VALUES;
        std::copy_n(report.begin() + 7, MAX_PACKET_VALUES, record.values.begin());
        AppendPacketLogLine(expectedLog, record);
        expectedX.push_back(BAD_LIGHT_KIND_EMITTER * 10000 + first + dead);
        // Waits as long as needed to push, so no report is dropped by the backend.
        ASSERT_TRUE(s.backend.pushInputWait(id, report, HID_WAIT_FOREVER));
    }
    BadLightList x, y;
    const auto sorted = [&] {
        s.link.WithBadLights([&](BadLightList& xs, BadLightList& ys) {
            x = xs;
            y = ys;
        });
        // Done only once the X list holds every entry and no packet is still pending for the
        // consumer.
        return x.size() >= expectedX.size() && !s.link.PacketsPending();
    };
    ASSERT_TRUE(WaitFor(s.ui, sorted, 10000));
    EXPECT_EQ(x, expectedX);
    EXPECT_TRUE(y.empty());
    EXPECT_EQ(s.link.PacketLogCopy(), expectedLog);
    s.link.StopThreads();
}

TEST_F(FrameLinkTest, OnlyOneWorkerRuns)
{
    SetUpFrames({});
    EXPECT_TRUE(link.StartThreads());
    // A second start while the worker runs is refused.
    EXPECT_FALSE(link.StartThreads());
    link.StopThreads();
    EXPECT_FALSE(link.ThreadsRunning());
    // After a stop, a start succeeds again; the fixture's teardown stops it.
    EXPECT_TRUE(link.StartThreads());
}

TEST_F(FrameLinkTest, CommandSendersGiveUpOnAClosedDevice)
{
    SetUpFrames({});
    // With no device open, the senders give up and return their failure values.
    EXPECT_EQ(link.SendDiagnosisMode(false), 0);
    EXPECT_FALSE(link.EnterAdvanceMode(1920, 1080));
    EXPECT_FALSE(link.LeaveAdvanceMode());
}

} // namespace
} // namespace tarnscope
