/*
 * Tests AutoDiagnosis, which runs a timed X scan and then a Y scan over a FrameLink and hands the
 * outcome to a DiagnosisHost. A virtual HID backend plugs in a CommandLog peer that records each
 * command but never answers. The scan timers therefore keep firing until a test stops them, which
 * stands in for the frame's confirmation. VirtualTime is both clock and timer source; RunUntil
 * advances it and passes each firing to the sequencer's OnTimer. RecordingDiagnosisHost keeps
 * every call, and the link's flags at the moment of analysis.
 */
#include "diagnosis/AutoDiagnosis.h"

#include "LinkTestDoubles.h"
#include "VirtualTime.h"
#include "common/TimerIds.h"
#include "device/CHIDDevice.h"
#include "device/VirtualHidBackend.h"

#include <gtest/gtest.h>

namespace tarnscope {
namespace {

// Records the commands the frame receives; answers nothing.
class CommandLog final : public VirtualPeer {
public:
    // Bytes 1 and 2 of the report are logged as a command and its argument; the empty reply sends
    // no answer back.
    WriteReply onHostWrite(int, std::span<const std::uint8_t> report) override
    {
        // The same mutex guards Commands, which returns a copy.
        std::lock_guard lock(m_mutex);
        m_commands.push_back({ report[1], report[2] });
        return {};
    }
    std::vector<std::pair<int, int>> Commands()
    {
        std::lock_guard lock(m_mutex);
        return m_commands;
    }

private:
    std::mutex m_mutex;
    std::vector<std::pair<int, int>> m_commands;
};

class RecordingDiagnosisHost final : public DiagnosisHost {
public:
    void diagnosisStarted() override { ++starts; }
    void setTitle(const std::string& text) override { title = text; }
    void setButtonEnabled(int id, bool enabled) override { buttons[id] = enabled; }
    int progress() const override { return position; }
    void setProgress(int value) override
    {
        position = value;
        progressHistory.push_back(value);
    }
    void readConfigFile() override { ++configReads; }
    void applyScanThresholds(int axis) override { thresholdAxes.push_back(axis); }
    void analyseBadLights(ScannedAxes axes) override
    {
        // Time and link flags are recorded only when the test has set the time and link pointers.
        analysedAt = time ? time->nowMs() : 0;
        scanned = axes;
        if (link) {
            pausedAtAnalysis = link->m_bPauseReading;
            collectingAtAnalysis = link->m_bCollecting;
        }
    }
    void diagnosisFinished() override { ++finishes; }

    VirtualTime* time = nullptr;
    FrameLink* link = nullptr;
    bool pausedAtAnalysis = false;
    // Starts true, so a check that collecting had stopped fails unless the analysis really saw it
    // false.
    bool collectingAtAnalysis = true;
    int starts = 0;
    int finishes = 0;
    int configReads = 0;
    int position = 0;
    // Stays -1 until an analysis happens.
    std::int64_t analysedAt = -1;
    std::optional<ScannedAxes> scanned;
    std::string title;
    std::map<int, bool> buttons;
    std::vector<int> progressHistory;
    std::vector<int> thresholdAxes;
};

class AutoDiagnosisTest : public ::testing::Test {
protected:
    void OpenFrame()
    {
        backend.plug({ .vendorId = 0xA3F0, .productId = 0xD400, .peer = frame });
        ASSERT_EQ(device.Open(0, 0xA3F0, 0xD400), HidStatus::Success);
    }
    void RunUntil(std::int64_t ms)
    {
        // Every firing must be claimed by the sequencer; an id it returns false for fails the
        // test.
        time.RunUntil(ms, [this](int id) {
            fired.emplace_back(id, time.nowMs());
            EXPECT_TRUE(sequencer.OnTimer(id));
        });
    }
    // The sequencer's timers that run, with their periods.
    std::map<int, int> ActiveTimers() const
    {
        std::map<int, int> active;
        for (const int id : { TIMER_SCAN_X, TIMER_SCAN_Y, TIMER_PROGRESS, TIMER_SWITCH_AXIS, TIMER_FINISH })
            if (time.isTimerActive(id))
                active[id] = time.period(id);
        return active;
    }
    std::int64_t FiredAt(int id) const
    {
        for (const auto& [timer, at] : fired)
            if (timer == id)
                return at;
        // -1 when the timer never fired; otherwise the time of its first firing.
        return -1;
    }

    VirtualHidBackend backend;
    std::shared_ptr<CommandLog> frame = std::make_shared<CommandLog>();
    CHIDDevice device { backend };
    VirtualTime time;
    QueuedUiThread ui;
    RecordingPrompt prompt;
    RecordingHost linkHost;
    // One VirtualTime fills two places in the link's dependencies and two in the sequencer's.
    // Members are declared so that each is built before the members that take it by reference.
    FrameLink link { { device, time, ui, time, prompt, linkHost } };
    RecordingDiagnosisHost host;
    AutoDiagnosis sequencer { link, time, time, host };
    std::vector<std::pair<int, std::int64_t>> fired;
};

TEST_F(AutoDiagnosisTest, DoesNothingWithoutAFrame)
{
    // With no device open, nothing starts and no button changes.
    sequencer.OnAutoDiagnosis();
    EXPECT_EQ(host.starts, 0);
    EXPECT_FALSE(time.isTimerActive(TIMER_SCAN_X));
    EXPECT_TRUE(host.buttons.empty());
}

TEST_F(AutoDiagnosisTest, RunsXThenYAndFinishesAfterNineSeconds)
{
    OpenFrame();
    host.time = &time;
    link.m_bCollecting = true;
    sequencer.OnAutoDiagnosis();
    EXPECT_EQ(host.starts, 1);
    EXPECT_FALSE(host.buttons[BUTTON_AUTO_DIAGNOSIS]);
    // Starting a run clears collecting that was set before it.
    EXPECT_FALSE(link.m_bCollecting) << "nothing is queued before the first progress tick";
    EXPECT_EQ(
        time.isTimerActive(TIMER_SCAN_X) + time.isTimerActive(TIMER_PROGRESS) + time.isTimerActive(TIMER_SWITCH_AXIS),
        3);

    // The frame never confirms the scans here, so the scan timers keep
    // ticking; stop them as the worker would on the frame's answer.
    RunUntil(100);
    time.stopTimer(TIMER_SCAN_X);
    EXPECT_EQ(link.m_scanAxis, SCAN_AXIS_X);
    EXPECT_EQ(host.thresholdAxes, std::vector<int> { SCAN_AXIS_X });
    EXPECT_EQ(host.configReads, 1);
    EXPECT_EQ(
        frame->Commands(), (std::vector<std::pair<int, int>> { { HID_CMD_DIAG_MODE, 1 }, { HID_CMD_SCAN_X, 0 } }));

    RunUntil(1999);
    EXPECT_TRUE(link.m_bCollecting);
    // Progress ticks every 300 ms and adds 20 each time: 300 to 1500 ms give 20 to 100, and 1800
    // wraps to 0.
    EXPECT_EQ(host.progressHistory, (std::vector<int> { 20, 40, 60, 80, 100, 0 }));

    // The axis switch fires at 6000 and the first Y tick at 6100.
    RunUntil(6100);
    EXPECT_FALSE(time.isTimerActive(TIMER_SWITCH_AXIS));
    EXPECT_TRUE(time.isTimerActive(TIMER_FINISH));
    EXPECT_EQ(link.m_scanAxis, SCAN_AXIS_Y);
    EXPECT_FALSE(link.m_bPauseReading) << "the Y scan start resumes reading";
    time.stopTimer(TIMER_SCAN_Y);
    EXPECT_EQ(host.thresholdAxes.back(), SCAN_AXIS_Y);

    RunUntil(12000);
    EXPECT_EQ(host.finishes, 1);
    // The finish timer, set to 3000 ms at the switch, fires at 9000; the analysis follows within
    // 600 ms.
    EXPECT_GE(host.analysedAt, 9000);
    EXPECT_LT(host.analysedAt, 9600);
    EXPECT_EQ(host.title, g_titlePrefix + "Troubleshooting Tools,Diagnosis compelete!");
    EXPECT_TRUE(host.buttons[BUTTON_AUTO_DIAGNOSIS]);
    EXPECT_EQ(host.position, 0);
    EXPECT_FALSE(link.m_bCollecting);
    EXPECT_TRUE(link.m_bPauseReading);
    EXPECT_FALSE(time.isTimerActive(TIMER_PROGRESS));
    // The run ends by sending the diagnosis-mode command with 0, after opening with 1.
    EXPECT_EQ(frame->Commands().back(), (std::pair<int, int> { HID_CMD_DIAG_MODE, 0 }));
}

TEST_F(AutoDiagnosisTest, UnconfirmedScanKeepsRetryingUntilTheDeviceCloses)
{
    OpenFrame();
    sequencer.OnAutoDiagnosis();
    // Unconfirmed, the X timer keeps firing and the config file is read again on each tick.
    RunUntil(1000);
    EXPECT_TRUE(time.isTimerActive(TIMER_SCAN_X));
    EXPECT_GT(host.configReads, 2);
    device.Close();
    RunUntil(1500);
    EXPECT_FALSE(time.isTimerActive(TIMER_SCAN_X));
}

TEST_F(AutoDiagnosisTest, TimersRunWithTheirIdsAndPeriodsInEachPhase)
{
    OpenFrame();
    sequencer.OnAutoDiagnosis();
    // The literal ids and periods pin the timer constants: X scan, progress and switch at first; Y
    // scan, progress and finish after the switch.
    EXPECT_EQ(ActiveTimers(), (std::map<int, int> { { 1, 100 }, { 50, 300 }, { 51, 6000 } }));
    RunUntil(100);
    time.stopTimer(TIMER_SCAN_X); // the frame confirmed the X scan
    RunUntil(6000);
    EXPECT_EQ(FiredAt(TIMER_SWITCH_AXIS), 6000);
    EXPECT_EQ(ActiveTimers(), (std::map<int, int> { { 2, 100 }, { 50, 300 }, { 52, 3000 } }));
    RunUntil(6100);
    time.stopTimer(TIMER_SCAN_Y);
    RunUntil(9300);
    EXPECT_EQ(FiredAt(TIMER_FINISH), 9000);
    // Once both scans are confirmed and the finish timer has fired, no timer of the sequencer
    // runs.
    EXPECT_TRUE(ActiveTimers().empty());
}

TEST_F(AutoDiagnosisTest, EveryScanTickResetsTheRangeOfItsAxis)
{
    OpenFrame();
    sequencer.OnAutoDiagnosis();
    for (const std::int64_t tick : { 100, 200, 300 }) {
        // Each scan tick must reset the range set just before it to the default.
        link.SetRange(SCAN_AXIS_X, { 5, 10 });
        RunUntil(tick);
        EXPECT_EQ(link.XRange(), AxisRange {}) << tick;
    }
    time.stopTimer(TIMER_SCAN_X);
    RunUntil(6000);
    for (const std::int64_t tick : { 6100, 6200 }) {
        link.SetRange(SCAN_AXIS_Y, { 7, 9 });
        RunUntil(tick);
        EXPECT_EQ(link.YRange(), AxisRange {}) << tick;
    }
}

TEST_F(AutoDiagnosisTest, ReadingPausesFromAxisSwitchToFirstYTickAndBeforeAnalysis)
{
    OpenFrame();
    host.time = &time;
    host.link = &link;
    sequencer.OnAutoDiagnosis();
    RunUntil(100);
    time.stopTimer(TIMER_SCAN_X);
    RunUntil(5999);
    EXPECT_FALSE(link.m_bPauseReading);
    RunUntil(6000);
    EXPECT_TRUE(link.m_bPauseReading) << "paused at the switch";
    RunUntil(6100);
    EXPECT_FALSE(link.m_bPauseReading) << "resumed by the first Y tick";
    time.stopTimer(TIMER_SCAN_Y);
    RunUntil(10000);
    ASSERT_EQ(host.finishes, 1);
    // The analysis comes 100 ms after the finish timer fires, with reading paused and collecting
    // already off.
    EXPECT_EQ(host.analysedAt - FiredAt(TIMER_FINISH), 100) << "collecting stops 100 ms before the analysis";
    EXPECT_TRUE(host.pausedAtAnalysis);
    EXPECT_FALSE(host.collectingAtAnalysis);
}

// A scan start the frame never confirms leaves its timer running; that axis
// is reported as not scanned instead of passing with an empty list.
TEST_F(AutoDiagnosisTest, TellsTheAnalysisWhichScansTheFrameConfirmed)
{
    OpenFrame();
    struct Case {
        bool xConfirmed;
        bool yConfirmed;
    };
    for (const Case c : { Case { true, true }, Case { false, true }, Case { true, false }, Case { false, false } }) {
        SCOPED_TRACE(std::to_string(c.xConfirmed) + std::to_string(c.yConfirmed));
        // The four cases share one fixture, so leftover timers are stopped and times are taken
        // from the current clock.
        host.scanned.reset();
        time.stopTimer(TIMER_SCAN_X);
        time.stopTimer(TIMER_SCAN_Y);
        const std::int64_t start = time.nowMs();
        sequencer.OnAutoDiagnosis();
        RunUntil(start + 100);
        if (c.xConfirmed)
            time.stopTimer(TIMER_SCAN_X);
        RunUntil(start + 6100);
        if (c.yConfirmed)
            time.stopTimer(TIMER_SCAN_Y);
        RunUntil(start + 9500);
        ASSERT_TRUE(host.scanned.has_value());
        EXPECT_EQ(*host.scanned, (ScannedAxes { c.xConfirmed, c.yConfirmed }));
    }
}

TEST_F(AutoDiagnosisTest, AbandonEndsARunWithoutAnAnalysis)
{
    OpenFrame();
    // With no run, Abandon returns false and leaves progress untouched.
    EXPECT_FALSE(sequencer.Abandon()) << "no run";
    EXPECT_TRUE(host.progressHistory.empty());

    sequencer.OnAutoDiagnosis();
    RunUntil(3000);
    ASSERT_TRUE(link.m_bCollecting);
    ASSERT_NE(host.position, 0);
    // Mid-run, Abandon stops every timer, zeroes progress and stops collecting, so later time
    // brings no finish and no analysis.
    EXPECT_TRUE(sequencer.Abandon());
    EXPECT_TRUE(ActiveTimers().empty());
    EXPECT_EQ(host.position, 0);
    EXPECT_FALSE(link.m_bCollecting);
    RunUntil(15000);
    EXPECT_EQ(host.finishes, 0);
    EXPECT_FALSE(host.scanned.has_value());
    EXPECT_EQ(host.title, "") << "no title of its own";
}

TEST_F(AutoDiagnosisTest, IgnoresOtherTimers)
{
    // 7 is not one of the sequencer's timer ids, so OnTimer declines it.
    EXPECT_FALSE(sequencer.OnTimer(7));
}

} // namespace
} // namespace tarnscope
