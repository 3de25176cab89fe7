// The command senders' retry counts and pauses, in virtual time, against a
// frame whose writes fail.
#include "LinkTestDoubles.h"
#include "SteppedFrame.h"
#include "VirtualTime.h"

#include <gtest/gtest.h>

namespace tarnscope {
namespace {

using Write = SteppedFrame::Write;

// Parameter byte expected on every diagnosis-mode write that SendDiagnosisMode(true) and StartScan
// make.
constexpr std::uint8_t ENTER = 1;
constexpr std::uint8_t LEAVE = 0;
// Parameter byte recorded with each identify write that OnDeviceChange makes; the tests compare it
// as given.
constexpr std::uint8_t IDENTIFY_LENGTH = 0x40;
// Parameter byte recorded with each advance-entry write.
constexpr std::uint8_t ADVANCE_LENGTH = 0x28;

// Only the name is set; every other field of the simulated frame keeps its default.
FrameSpec Frame()
{
    FrameSpec spec;
    spec.name = "A";
    return spec;
}

class CommandSendersTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Each step of virtual time runs SettleLink, so the link's threads and the frame handle
        // what is due before the sender's next pause ends. A failing settle fails the test at that
        // step.
        time.SetOnAdvance([this] { ASSERT_TRUE(SettleLink(link, backend, time, { frame })); });
        // Plugged here, so every test starts with the frame attached but not yet opened by the
        // link.
        frame->Plug();
    }
    // Stops the worker before the fixture's members are destroyed under it.
    void TearDown() override { link.StopThreads(); }

    // Opens the frame directly, without OnDeviceChange, so no identify or handshake writes get in
    // among the sender's writes.
    void OpenFrame() { ASSERT_EQ(device.Open(1, 0xA3F0, 0xD400), HidStatus::Success); }
    // The writes of one command, in order.
    std::vector<Write> WritesOf(std::uint8_t code) const
    {
        std::vector<Write> writes;
        // Keeps the recorded order, so the expectations also check the order of the retries.
        for (const Write& write : frame->Writes())
            if (write.code == code)
                writes.push_back(write);
        return writes;
    }

    VirtualTime time;
    VirtualHidBackend backend;
    // Held by shared_ptr because SettleLink takes the frames as a list.
    std::shared_ptr<SteppedFrame> frame = std::make_shared<SteppedFrame>(backend, time, Frame());
    CHIDDevice device { backend };
    QueuedUiThread ui;
    RecordingPrompt prompt;
    RecordingHost host;
    // The VirtualTime object fills both the clock slot and the timer slot. The link is declared
    // last, so it is built from the members above and destroyed before them.
    FrameLink link { { device, time, ui, time, prompt, host } };
};

// Builds the expected writes: one per time, all with the same code and parameter.
std::vector<Write> Writes(std::uint8_t code, std::uint8_t parameter, std::initializer_list<std::int64_t> times)
{
    std::vector<Write> writes;
    for (const std::int64_t at : times)
        writes.push_back({ code, parameter, at });
    return writes;
}

TEST_F(CommandSendersTest, SendersRetryWithTheirPausesAndGiveUp)
{
    struct Case {
        const char* sender;
        std::function<int(FrameLink&)> send;
        int result;
        std::vector<Write> writes; // of the commands below
        std::vector<std::uint8_t> codes;
        // Virtual milliseconds from the call to its return. Example for SendDiagnosisMode: five
        // writes 30 ms apart (0 to 120), plus one more 30 ms pause after the last failure, gives
        // 150.
        std::int64_t endsAt;
    };
    const Case cases[] = {
        { "SendDiagnosisMode", [](FrameLink& l) { return l.SendDiagnosisMode(true); }, 0,
            Writes(HID_CMD_DIAG_MODE, ENTER, { 0, 30, 60, 90, 120 }), { HID_CMD_DIAG_MODE }, 150 },
        { "StartScan",
            [](FrameLink& l) {
                l.StartScan(SCAN_AXIS_X);
                // StartScan's lambda returns 0 itself, so this case checks only timing and writes.
                // Diagnosis mode ends at 150, the first scan write comes at 250, and the five scan
                // writes 100 ms apart end at 650 + 100 = 750.
                return 0;
            },
            0,
            [] {
                auto writes = Writes(HID_CMD_DIAG_MODE, ENTER, { 0, 30, 60, 90, 120 });
                const auto scans = Writes(HID_CMD_SCAN_X, 0, { 250, 350, 450, 550, 650 });
                writes.insert(writes.end(), scans.begin(), scans.end());
                return writes;
            }(),
            { HID_CMD_DIAG_MODE, HID_CMD_SCAN_X }, 750 },
        // Back to back, then 50 ms and up to 100 looks 10 ms apart for an answer.
        { "EnterAdvanceMode", [](FrameLink& l) { return int { l.EnterAdvanceMode(1920, 1080) }; }, 0,
            Writes(HID_CMD_ADVANCE_ENTER, ADVANCE_LENGTH, { 0, 0, 0, 0, 0 }), { HID_CMD_ADVANCE_ENTER }, 1050 },
        { "LeaveAdvanceMode", [](FrameLink& l) { return int { l.LeaveAdvanceMode() }; }, 0,
            Writes(HID_CMD_ADVANCE_LEAVE, 0,
                { 0, 100, 200, 300, 400, 500, 600, 700, 800, 900, 1000, 1100, 1200, 1300, 1400, 1500, 1600, 1700, 1800,
                    1900 }),
            { HID_CMD_ADVANCE_LEAVE }, 2100 },
    };
    OpenFrame();
    // With no predicate, every write fails, so each sender runs through all its retries.
    frame->FailWrites();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sender);
        frame->ClearWrites();
        // Virtual time runs on across cases, so each case measures from its own start.
        const std::int64_t start = time.nowMs();
        EXPECT_EQ(c.send(link), c.result);
        EXPECT_EQ(time.nowMs() - start, c.endsAt);
        std::vector<Write> writes;
        for (Write write : frame->Writes()) {
            // Only the codes the case lists are compared; other writes the frame records are left
            // out.
            if (std::ranges::find(c.codes, write.code) != c.codes.end()) {
                // Rebases each write onto the case's start, so the expected times begin at 0.
                write.atMs -= start;
                writes.push_back(write);
            }
        }
        EXPECT_EQ(writes, c.writes);
    }
}

TEST_F(CommandSendersTest, IdentifyIsWrittenThreeTimesWithoutPauses)
{
    frame->FailWrites();
    link.OnDeviceChange();
    // The first identify write comes at 50, and all three come without a pause between them. The
    // run then ends at 60 with the refusal prompt.
    EXPECT_EQ(WritesOf(HID_CMD_IDENTIFY), Writes(HID_CMD_IDENTIFY, IDENTIFY_LENGTH, { 50, 50, 50 }));
    EXPECT_EQ(
        prompt.messages, std::vector<std::string> { "Failed: Not validate device,plus out device and retry again!" });
    EXPECT_EQ(time.nowMs(), 60);
}

TEST_F(CommandSendersTest, ExtraIdIsWrittenThreeTimesFiftyMillisecondsApart)
{
    // Only extra-id writes fail; identify and handshake go through, so the connection itself
    // succeeds.
    frame->FailWrites([](std::uint8_t code) { return code == HID_CMD_EXTRA_ID; });
    link.OnDeviceChange();
    // Identify at 50 and answered at once; 300 ms for the answer, 100 ms more.
    EXPECT_EQ(WritesOf(HID_CMD_IDENTIFY), Writes(HID_CMD_IDENTIFY, IDENTIFY_LENGTH, { 50 }));
    EXPECT_EQ(WritesOf(HID_CMD_HANDSHAKE).size(), 1u) << "the worker shakes hands on the identify answer";
    // The retries are 50 ms apart (450, 500, 550), and the procedure returns 50 ms after the last
    // one, at 600.
    EXPECT_EQ(WritesOf(HID_CMD_EXTRA_ID), Writes(HID_CMD_EXTRA_ID, 0, { 450, 500, 550 }));
    EXPECT_EQ(time.nowMs(), 600);
    EXPECT_TRUE(prompt.messages.empty());
    EXPECT_EQ(host.autoDiagnosisRuns, 1) << "a missing extra id does not stop the connection";
}

} // namespace
} // namespace tarnscope
