// A trace played as a device: answers in recorded order and timing.
#include "sim/TraceReplay.h"

#include "device/ReportDescriptor.h"
#include "sim/VirtualFrameBus.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace tarnscope {
namespace {

namespace fs = std::filesystem;

// Builds a 64-byte report with the report id first and the trailer last; code and parameter go in
// bytes 1 and 2.
std::vector<std::uint8_t> Report(std::uint8_t code, std::uint8_t parameter, std::uint8_t tag = 0)
{
    std::vector<std::uint8_t> bytes(64, 0);
    bytes[0] = HID_REPORT_ID;
    bytes[1] = code;
    bytes[2] = parameter;
    bytes[10] = tag; // tells answers apart
    bytes[63] = HID_TRAILER;
    return bytes;
}

// A frame's vendor interface (device 1) beside its input-only one (device 0):
// identify, handshake, a stray report, then the X scan and the switch to Y.
Trace RecordedDiagnosis()
{
    // Event times are in microseconds: the prelude input at 40'000 becomes a 40 ms delay.
    Trace trace;
    HidInterfaceInfo vendor { "/dev/hidraw1", 0xA3F0, 0xD400, 64, 64, 0, 3, "Frame", "usb-1/input1",
        BuildVendorReportDescriptor({ 64, 64, 0 }, HID_REPORT_ID) };
    // The input-only interface is a copy of the vendor one with no output report, so only its
    // output length and descriptor differ.
    HidInterfaceInfo touch = vendor;
    touch.outputReportLength = 0;
    touch.reportDescriptor = BuildVendorReportDescriptor({ 64, 0, 0 }, HID_REPORT_ID);
    trace.devices = { { 0, touch }, { 1, vendor } };
    using K = TraceEventKind;
    // The input tagged 1 comes before any output, so it answers no command and becomes the
    // interface's prelude; each later input belongs to the output before it.
    trace.events = {
        { K::Arrived, 0, 0, {} },
        { K::Arrived, 1, 0, {} },
        { K::Input, 1, 40'000, Report(0x00, 0, 1) }, // before any command: the prelude
        { K::Output, 1, 100'000, Report(HID_CMD_IDENTIFY, 0x40, 0x77) },
        { K::Input, 1, 101'400, Report(HID_CMD_IDENTIFY, 1, 2) },
        { K::Output, 1, 102'000, Report(HID_CMD_HANDSHAKE, 0x28) },
        { K::Input, 1, 105'000, Report(HID_CMD_HANDSHAKE, 0x28, 3) },
        { K::Output, 1, 300'000, Report(HID_CMD_DIAG_MODE, 1) },
        { K::Input, 1, 301'000, Report(HID_CMD_DIAG_MODE, 1, 4) },
        { K::Output, 1, 400'000, Report(HID_CMD_SCAN_X, 0) },
        { K::Input, 1, 401'000, Report(HID_CMD_SCAN_X, 0, 5) },
        { K::Input, 1, 411'000, Report(HID_CMD_SCAN_X, 56, 6) },
        { K::Output, 1, 6'000'000, Report(HID_CMD_DIAG_MODE, 1) },
        { K::Input, 1, 6'001'000, Report(HID_CMD_DIAG_MODE, 1, 7) },
        { K::Output, 1, 6'100'000, Report(HID_CMD_SCAN_Y, 0) },
        { K::Input, 1, 6'102'000, Report(HID_CMD_SCAN_Y, 0, 8) },
        { K::Removed, 0, 9'500'000, {} },
        { K::Removed, 1, 9'500'000, {} },
    };
    return trace;
}

// Collects the tag byte of each answer, so a test can see which recorded inputs were played and in
// what order.
std::vector<int> Tags(const std::vector<TimedReport>& answers)
{
    std::vector<int> tags;
    for (const TimedReport& answer : answers)
        tags.push_back(answer.report.bytes[10]);
    return tags;
}

// Collects each answer's delay in milliseconds, counted from the command it answers, or from the
// plug for the prelude.
std::vector<int> Delays(const std::vector<TimedReport>& answers)
{
    std::vector<int> delays;
    for (const TimedReport& answer : answers)
        delays.push_back(answer.delayMs);
    return delays;
}

// On failure the expectation is recorded and an empty Scenario is returned, so the caller's checks
// fail instead of touching an empty optional.
Scenario Replay(ReplayPace pace = ReplayPace::Recorded)
{
    std::string error;
    auto scenario = ScenarioFromTrace(RecordedDiagnosis(), pace, error);
    EXPECT_TRUE(scenario) << error;
    return scenario ? *scenario : Scenario {};
}

TEST(TraceReplay, TraceBecomesItsInterfacesPluggedAndUnpluggedAsRecorded)
{
    const Scenario scenario = Replay();
    ASSERT_EQ(scenario.frames.size(), 2u);
    // Frames follow the trace's device numbers, so the vendor interface, device 1, is frames[1].
    const FrameSpec& vendor = scenario.frames[1];
    EXPECT_EQ(vendor.kind, DeviceKind::Recorded);
    EXPECT_EQ(vendor.recording->info.outputReportLength, 64);
    EXPECT_EQ(scenario.frames[0].recording->info.outputReportLength, 0);
    EXPECT_EQ(Tags(vendor.recording->prelude), (std::vector<int> { 1 }));
    EXPECT_EQ(Delays(vendor.recording->prelude), (std::vector<int> { 40 }));
    // One exchange per recorded output. Exchange 3 is the X scan at 400'000 µs; its inputs at
    // 401'000 and 411'000 give delays of 1 and 11 ms.
    ASSERT_EQ(vendor.recording->exchanges.size(), 6u);
    EXPECT_EQ(Delays(vendor.recording->exchanges[3].answers), (std::vector<int> { 1, 11 }));

    // Interfaces are named after their device numbers, and the removals at 9'500'000 µs become
    // unplugs at 9500 ms.
    const std::vector<TimelineEvent> timeline {
        { 0, TimelineEvent::Action::Plug, "interface0" },
        { 0, TimelineEvent::Action::Plug, "interface1" },
        { 9500, TimelineEvent::Action::Unplug, "interface0" },
        { 9500, TimelineEvent::Action::Unplug, "interface1" },
    };
    EXPECT_EQ(scenario.timeline, timeline);
}

TEST(TraceReplay, CommandsGetTheAnswersRecordedAfterTheirMatch)
{
    const Scenario scenario = Replay();
    // The responder keeps its place in the recording, so the calls below depend on their order and
    // on their times in ms.
    TraceResponder frame(scenario.frames[1].recording);
    EXPECT_EQ(Tags(frame.onPlug()), (std::vector<int> { 1 }));
    EXPECT_TRUE(frame.onPlug().empty()) << "the prelude goes out once";

    // Another nonce than recorded: only code and parameter byte are compared.
    const CommandReply identify = frame.reply(Report(HID_CMD_IDENTIFY, 0x40, 0x12), 110);
    EXPECT_TRUE(identify.sendPendingFirst);
    EXPECT_EQ(Tags(identify.answers), (std::vector<int> { 2 }));
    EXPECT_EQ(Delays(identify.answers), (std::vector<int> { 1 }));
    EXPECT_EQ(Tags(frame.reply(Report(HID_CMD_HANDSHAKE, 0x28), 112).answers), (std::vector<int> { 3 }));
    // The host skipped the diagnosis-mode command: the scan still gets its answers.
    EXPECT_EQ(Tags(frame.reply(Report(HID_CMD_SCAN_X, 0), 420).answers), (std::vector<int> { 5, 6 }));
    // A retry the recording does not have: the next recorded match is 6 s
    // ahead, so it is not taken and the Y phase is not played early.
    const CommandReply retry = frame.reply(Report(HID_CMD_DIAG_MODE, 1), 520);
    EXPECT_TRUE(retry.answers.empty());
    EXPECT_FALSE(retry.sendPendingFirst) << "the scan's reports keep their time";
    EXPECT_TRUE(frame.reply(Report(HID_CMD_SCAN_X, 0), 620).answers.empty()) << "each recorded answer is played once";
    // At 5900 ms parameter 0 does not match; the same code with parameter 1 at 5950 takes the
    // output recorded at 6000 ms, and the Y scan at 6050 the one at 6100.
    EXPECT_TRUE(frame.reply(Report(HID_CMD_DIAG_MODE, 0), 5900).answers.empty()) << "parameter byte differs";
    EXPECT_EQ(Tags(frame.reply(Report(HID_CMD_DIAG_MODE, 1), 5950).answers), (std::vector<int> { 7 }));
    EXPECT_EQ(Tags(frame.reply(Report(HID_CMD_SCAN_Y, 0), 6050).answers), (std::vector<int> { 8 }));
    EXPECT_TRUE(frame.reply(Report(HID_CMD_SCAN_Y, 0), 6150).answers.empty()) << "the recording has ended";

    // As fast as read, time is no guide: the next match is taken wherever it is.
    const Scenario fast = Replay(ReplayPace::AsFastAsRead);
    TraceResponder hurried(fast.frames[1].recording);
    // A Y scan sent at time 0 skips every earlier exchange and gets the Y answer tagged 8.
    EXPECT_EQ(Tags(hurried.reply(Report(HID_CMD_SCAN_Y, 0), 0).answers), (std::vector<int> { 8 }));
}

// The host started the scan twice (its timer ticked once more before the
// confirmation came): whether it does so again in the replay or not, it gets
// everything the frame sent, in time, and once.
TEST(TraceReplay, RetriesHandTheirReportsToTheReportTheyRepeat)
{
    // The first DIAG_MODE and X scan are followed by a repeat of both within 0.1 s; the DIAG_MODE
    // at 2500 ms is far enough on to count as a new command.
    Trace trace;
    trace.devices = RecordedDiagnosis().devices;
    using K = TraceEventKind;
    trace.events = {
        { K::Output, 1, 300'000, Report(HID_CMD_DIAG_MODE, 1) },
        { K::Input, 1, 301'000, Report(HID_CMD_DIAG_MODE, 1, 1) },
        { K::Output, 1, 400'000, Report(HID_CMD_SCAN_X, 0) },
        { K::Input, 1, 401'000, Report(HID_CMD_SCAN_X, 0, 2) },
        { K::Output, 1, 402'000, Report(HID_CMD_DIAG_MODE, 1) }, // the retry pair
        { K::Input, 1, 403'000, Report(HID_CMD_DIAG_MODE, 1, 3) },
        { K::Output, 1, 500'000, Report(HID_CMD_SCAN_X, 0) },
        { K::Input, 1, 501'000, Report(HID_CMD_SCAN_X, 0, 4) },
        { K::Input, 1, 511'000, Report(HID_CMD_SCAN_X, 56, 5) },
        { K::Output, 1, 2'500'000, Report(HID_CMD_DIAG_MODE, 1) }, // later than a retry: the Y switch
        { K::Input, 1, 2'501'000, Report(HID_CMD_DIAG_MODE, 1, 6) },
    };
    std::string error;
    const auto scenario = ScenarioFromTrace(trace, ReplayPace::Recorded, error);
    ASSERT_TRUE(scenario) << error;
    TraceResponder frame(scenario->frames[1].recording);

    const CommandReply mode = frame.reply(Report(HID_CMD_DIAG_MODE, 1), 300);
    // The retry's answer, tag 3 at 403 ms, goes to the first DIAG_MODE at 300 ms: 403 - 300 = 103.
    EXPECT_EQ(Tags(mode.answers), (std::vector<int> { 1, 3 }));
    EXPECT_EQ(Delays(mode.answers), (std::vector<int> { 1, 103 }));
    const CommandReply scan = frame.reply(Report(HID_CMD_SCAN_X, 0), 400);
    // The first scan gets its own answer and those of the repeated scan: 401, 501 and 511 ms minus
    // 400 give 1, 101 and 111.
    EXPECT_EQ(Tags(scan.answers), (std::vector<int> { 2, 4, 5 }));
    EXPECT_EQ(Delays(scan.answers), (std::vector<int> { 1, 101, 111 }));

    const CommandReply retry = frame.reply(Report(HID_CMD_DIAG_MODE, 1), 410);
    EXPECT_TRUE(retry.answers.empty());
    EXPECT_FALSE(retry.sendPendingFirst) << "the scan's reports keep their time";
    // The repeated commands now find nothing left, since each answer was handed out once.
    EXPECT_TRUE(frame.reply(Report(HID_CMD_SCAN_X, 0), 510).answers.empty());
    EXPECT_EQ(Tags(frame.reply(Report(HID_CMD_DIAG_MODE, 1), 2500).answers), (std::vector<int> { 6 }));
}

TEST(TraceReplay, ReportsLongerThanAFrameSendsAreRefused)
{
    Trace trace = RecordedDiagnosis();
    // A single 65-byte input makes the whole conversion fail, naming the interface and the length.
    trace.events.push_back({ TraceEventKind::Input, 1, 7'000'000, std::vector<std::uint8_t>(65, 1) });
    std::string error;
    EXPECT_FALSE(ScenarioFromTrace(trace, ReplayPace::Recorded, error));
    EXPECT_EQ(error, "interface 1 sent a report of 65 bytes; a frame sends at most 64");
}

TEST(TraceReplay, ForeignRecordingWithoutPresenceLinesIsThereFromTheStart)
{
    std::string error;
    // A trace with no arrival lines: the interface is plugged at 0, and its input at 0.5 s, coming
    // before any output, becomes a 3-byte prelude with a 500 ms delay.
    const auto trace = ParseTrace("R: 2 c0 c0\nN: mouse\nI: 3 46d c077\nE: 000000.500000 3 01 02 03\n", error);
    ASSERT_TRUE(trace) << error;
    const auto scenario = ScenarioFromTrace(*trace, ReplayPace::Recorded, error);
    ASSERT_TRUE(scenario) << error;
    EXPECT_EQ(scenario->timeline, (std::vector<TimelineEvent> { { 0, TimelineEvent::Action::Plug, "interface0" } }));
    EXPECT_EQ(Delays(scenario->frames[0].recording->prelude), (std::vector<int> { 500 }));
    EXPECT_EQ(scenario->frames[0].recording->prelude[0].report.length, 3u);
}

TEST(TraceReplay, VirtualFileIsAScenarioOrATraceByItsText)
{
    // The file name's extension plays no part: s.txt, starting with whitespace and a brace, loads
    // as a scenario, and t.json, made of trace lines, as a trace.
    const fs::path dir = fs::temp_directory_path() / ("tarnscope-virtual-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::ofstream(dir / "s.txt") << "  \n{ \"seed\": 5 }";
    std::ofstream(dir / "t.json") << "D: 0\nR: 2 c0 c0\nN: x\nI: 3 a3f0 d400\n";
    std::ofstream(dir / "bad.hid") << "D: 0\nQ: 1\n";
    InputError error;
    EXPECT_EQ(LoadVirtualFile((dir / "s.txt").string(), ReplayPace::Recorded, error).value().seed, 5u) << error.message;
    EXPECT_EQ(LoadVirtualFile((dir / "t.json").string(), ReplayPace::Recorded, error).value().frames.at(0).kind,
        DeviceKind::Recorded)
        << error.message;
    // A trace error is BadData and names the path and the line; a missing file is Unreadable.
    EXPECT_FALSE(LoadVirtualFile((dir / "bad.hid").string(), ReplayPace::Recorded, error));
    EXPECT_EQ(error.fault, InputFault::BadData);
    EXPECT_EQ(error.message, (dir / "bad.hid").string() + ": line 2: unknown line type \"Q:\"");
    EXPECT_FALSE(LoadVirtualFile((dir / "none.hid").string(), ReplayPace::Recorded, error));
    EXPECT_EQ(error.fault, InputFault::Unreadable);
    EXPECT_EQ(error.message, (dir / "none.hid").string() + ": No such file or directory");
    fs::remove_all(dir);
}

// Through the bus: the host sees the recorded interfaces, in recorded order,
// and the answers after the recorded delays.
TEST(TraceReplay, BusPresentsTheRecordedInterfacesAndAnswers)
{
    // Starting the bus makes the replayed interfaces visible to enumerate, in frame order, with
    // the recorded name, physical path and descriptor.
    VirtualHidBackend backend;
    VirtualFrameBus bus(backend, Replay());
    bus.start();
    const std::vector<HidInterfaceInfo> listed = backend.enumerate();
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].outputReportLength, 0);
    EXPECT_EQ(listed[1].outputReportLength, 64);
    EXPECT_EQ(listed[1].name, "Frame");
    EXPECT_EQ(listed[1].physicalPath, "usb-1/input1");
    EXPECT_EQ(listed[1].reportDescriptor, BuildVendorReportDescriptor({ 64, 64, 0 }, HID_REPORT_ID));

    OpenError error = OpenError::Other;
    auto connection = backend.open(listed[1], error);
    ASSERT_TRUE(connection);
    std::vector<std::uint8_t> read(64);
    std::size_t transferred = 0;
    // The first read gets the prelude without any command; the identify written next, with tag 0
    // instead of the recorded 0x77, still gets the answer tagged 2.
    ASSERT_EQ(connection->read(read, 3000, transferred), TransferResult::Done);
    EXPECT_EQ(read[10], 1) << "the prelude";
    ASSERT_EQ(connection->write(Report(HID_CMD_IDENTIFY, 0x40), 1000), TransferResult::Done);
    ASSERT_EQ(connection->read(read, 3000, transferred), TransferResult::Done);
    EXPECT_EQ(read[10], 2);
    bus.stop(true);
}

// The next recorded command arrives while reports of the last one are still
// due: they go out at once and before its answers, never after them (a frame
// switching streams sends nothing of the old stream after the command).
TEST(TraceReplay, ReportsStillDueGoOutBeforeTheNextCommandsAnswers)
{
    Trace trace;
    // A single vendor interface: the X scan's second input comes 1.4 s after its command, and the
    // Y command follows 0.1 s after that.
    trace.devices = { { 0,
        { "/dev/hidraw0", 0xA3F0, 0xD400, 64, 64, 0, 3, "Frame", "",
            BuildVendorReportDescriptor({ 64, 64, 0 }, HID_REPORT_ID) } } };
    using K = TraceEventKind;
    trace.events = {
        { K::Arrived, 0, 0, {} },
        { K::Output, 0, 100'000, Report(HID_CMD_SCAN_X, 0) },
        { K::Input, 0, 100'000, Report(HID_CMD_SCAN_X, 0, 1) },
        { K::Input, 0, 1'500'000, Report(HID_CMD_SCAN_X, 56, 2) }, // the X stream, 1.4 s on
        { K::Output, 0, 1'600'000, Report(HID_CMD_SCAN_Y, 0) },
        { K::Input, 0, 1'600'000, Report(HID_CMD_SCAN_Y, 0, 3) },
    };
    std::string error;
    const auto scenario = ScenarioFromTrace(trace, ReplayPace::Recorded, error);
    ASSERT_TRUE(scenario) << error;
    VirtualHidBackend backend;
    VirtualFrameBus bus(backend, *scenario);
    bus.start();
    OpenError openError = OpenError::Other;
    auto connection = backend.open(backend.enumerate().at(0), openError);
    ASSERT_TRUE(connection);
    std::vector<std::uint8_t> read(64);
    std::size_t transferred = 0;
    // Only the first answer is read before Y is sent, so the recorded X report is still pending
    // when the Y command arrives.
    ASSERT_EQ(connection->write(Report(HID_CMD_SCAN_X, 0), 1000), TransferResult::Done);
    ASSERT_EQ(connection->read(read, 3000, transferred), TransferResult::Done);
    EXPECT_EQ(read[10], 1);
    ASSERT_EQ(connection->write(Report(HID_CMD_SCAN_Y, 0), 1000), TransferResult::Done); // 1.5 s early
    std::vector<int> tags;
    // Up to two reads of 5 s each; a read that does not finish ends the loop early and leaves
    // fewer tags.
    for (int i = 0; i < 2 && connection->read(read, 5000, transferred) == TransferResult::Done; ++i)
        tags.push_back(read[10]);
    EXPECT_EQ(tags, (std::vector<int> { 2, 3 }));
    bus.stop(true);
}

} // namespace
} // namespace tarnscope
