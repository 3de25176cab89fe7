// The roads a technician takes through a FrameSession, on simulated frames in
// virtual time: connect, diagnose, unplug, the next frame, advance, save,
// close. The link's threads run for real; the clock, the timers and the
// frames' streams move only when the test moves the time.
#include "ArchiveReader.h"
#include "LinkTestDoubles.h"
#include "SteppedFrame.h"
#include "VirtualTime.h"
#include "app/FrameSession.h"
#include "common/TimerIds.h"
#include "results/ReportInspection.h"
#include "results/ResultLog.h"

#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <deque>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <set>

namespace tarnscope {
namespace {

namespace fs = std::filesystem;

// The titles and messages are compared character for character with what the session sets, so they
// must match its text exactly.
const std::string COMPLETE = g_titlePrefix + "Troubleshooting Tools,Diagnosis compelete!";
const std::string DISCONNECTED = g_titlePrefix + "Troubleshooting Tools, Disconnected";
const std::string NOT_ANSWERING = "Error: Not validate device,please plus in a validate device.";
const std::string SAVE_QUESTION = "Save: Diagnosis result is not save, save it?";
const std::string ADVANCE_COMPLETE
    = "Complete: Advance Diagnosis complete! Please save and send diagnosis result to us.";

// The timers of an automatic diagnosis; none of them running means no run is in progress.
constexpr int SEQUENCER_TIMERS[] = { TIMER_SCAN_X, TIMER_SCAN_Y, TIMER_PROGRESS, TIMER_SWITCH_AXIS, TIMER_FINISH };
// A whole automatic diagnosis with a little room.
constexpr int DIAGNOSIS_MS = 9500;

// Board size 89 knows the advance report; the second frame differs in board
// size, product id and serial id.
FrameSpec FirstFrame()
{
    // X emitters 70, 71, 75 and 300 are dead for the automatic diagnosis, and advance positions 70
    // to 72 never report, which the advance test looks for in the missing X list.
    FrameSpec spec;
    spec.name = "first";
    spec.boardSize = 89;
    spec.firmware = 5;
    spec.serialId = { 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C };
    spec.faults.deadEmitters.x = { 70, 71, 75, 300 };
    spec.advance.deadPositions.x = { 70, 71, 72 };
    spec.advance.interferenceRate = 0;
    return spec;
}

FrameSpec SecondFrame()
{
    // Differs from the first frame in product id, board size, firmware and serial id, with its
    // dead emitters on Y, so a record from the wrong frame shows in every field.
    FrameSpec spec;
    spec.name = "second";
    spec.productId = 0xD500;
    spec.boardSize = 97;
    spec.firmware = 7;
    spec.serialId = { 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF, 0x00, 0x11, 0x22, 0x33, 0x44, 0x55 };
    spec.faults.deadEmitters.y = { 50, 52, 53, 54 };
    return spec;
}

std::string BoardTitle(const FrameSpec& spec)
{
    // The title the session shows once a frame is identified.
    return g_titlePrefix + "Troubleshooting Tools,Board Size= " + std::to_string(spec.boardSize)
        + " ,Firmware = " + std::to_string(spec.firmware);
}

// Keeps what the session shows instead of drawing it; `positions` is atomic, so it can be counted
// from a thread other than the test's.
class RecordingView final : public SessionView {
public:
    void setTitle(const std::string& title) override { titles.push_back(title); }
    void setButtonEnabled(int buttonId, bool enabled) override { buttons[buttonId] = enabled; }
    int progress() const override { return position; }
    void setProgress(int value) override { position = value; }
    void quitProgram() override { quit = true; }
    void showDiagnosisPicture(const PictureLayout&, bool, bool axisNotScanned) override
    {
        ++pictures;
        notScannedLegend = axisNotScanned;
    }
    void setResultText(const std::string& text) override { resultText = text; }
    void setListTexts(const std::string& xText, const std::string& yText) override
    {
        xList = xText;
        yList = yText;
    }
    // Any list id other than LIST_X gives the Y text.
    std::string listText(int listId) const override { return listId == LIST_X ? xList : yList; }
    void showAdvanceScreen() override { ++advanceScreens; }
    void closeAdvanceScreen() override { ++advanceScreensClosed; }
    int screenWidth() const override { return 1920; }
    int screenHeight() const override { return 1080; }
    void showCurrentPos(int) override { ++positions; }

    // The latest title, or empty when none was set.
    std::string Title() const { return titles.empty() ? std::string() : titles.back(); }

    std::vector<std::string> titles;
    std::map<int, bool> buttons;
    int position = 0;
    bool quit = false;
    int pictures = 0;
    bool notScannedLegend = false;
    std::string resultText;
    std::string xList;
    std::string yList;
    int advanceScreens = 0;
    int advanceScreensClosed = 0;
    std::atomic<int> positions { 0 };
};

// Records every message; answers questions from a script (No when it runs
// out) and the save dialog with `savePath`.
class JourneyPrompt final : public UserPrompt {
public:
    // Messages with only an Ok button are answered Ok without using up the script; any other
    // question takes the next scripted answer, and No once the script is empty.
    MessageAnswer showMessage(
        const std::string& text, const std::string& caption, MessageIcon, MessageButtons buttons) override
    {
        messages.push_back(caption + ": " + text);
        if (buttons == MessageButtons::Ok)
            return MessageAnswer::Ok;
        if (answers.empty())
            return MessageAnswer::No;
        const MessageAnswer answer = answers.front();
        answers.pop_front();
        return answer;
    }
    // No save path answers as if the dialog was cancelled.
    std::optional<std::string> askSaveFileName(const SaveFileRequest&) override { return savePath; }
    std::optional<std::uint32_t> askColour(std::uint32_t) override { return std::nullopt; }

    std::vector<std::string> messages;
    std::deque<MessageAnswer> answers;
    std::optional<std::string> savePath;
};

// Public: the tables of states below drive it from outside.
class SessionJourney : public ::testing::Test {
public:
    SessionJourney()
    {
        // Every advance of the virtual clock lets the frames stream what became due, so their
        // streams move only with the time.
        time.SetOnAdvance([this] { StepFrames(); });
    }
    // The link's threads are stopped before any member they use is destroyed; the session,
    // declared last, would otherwise be destroyed first with them still running.
    ~SessionJourney() override { session.Link().StopThreads(); }

    std::shared_ptr<SteppedFrame> AddFrame(FrameSpec spec)
    {
        // The frame shares the virtual backend and clock and starts unplugged.
        frames.push_back(std::make_shared<SteppedFrame>(backend, time, std::move(spec)));
        return frames.back();
    }

    // Frames stream what became due while the link's threads keep up.
    void StepFrames()
    {
        // Rounds go on until no frame has more due; the link settles before each round so its
        // threads take in what was streamed. Step is called first in the or, so every frame steps
        // even after an earlier one reported more.
        bool more = true;
        while (more) {
            Settle();
            more = false;
            for (const auto& frame : frames)
                more = frame->Step(32) || more;
        }
    }
    // An ASSERT in a helper returns only from the helper, so the test continues after a hang;
    // tests that must stop check HasFatalFailure.
    void Settle() { ASSERT_TRUE(SettleLink(session.Link(), backend, time, frames)) << "the link's threads hang"; }
    // What the UI thread's event loop does between two timer ticks.
    void Between()
    {
        // Link threads settle first, then the UI work they queued is run.
        Settle();
        ui.drain();
    }
    void RunFor(std::int64_t ms)
    {
        // Due timers go to the session's OnTimer, with Between run between ticks as the event loop
        // would.
        time.RunUntil(
            time.nowMs() + ms, [this](int id) { session.OnTimer(id); }, [this] { Between(); });
    }
    void Start()
    {
        session.Start();
        Between();
    }
    // One hot-plug notice, as the merged notices of a plug or unplug reach the session.
    void Notice()
    {
        // One notice for a plug or unplug, as the merged notices reach the session.
        session.OnDeviceChange();
        Between();
    }
    void Plug(const std::shared_ptr<SteppedFrame>& frame)
    {
        frame->Plug();
        Notice();
    }
    void Unplug(const std::shared_ptr<SteppedFrame>& frame)
    {
        frame->Unplug();
        Notice();
    }
    bool SequencerIdle() const
    {
        // True when no sequencer timer is active.
        return std::ranges::none_of(SEQUENCER_TIMERS, [this](int id) { return time.isTimerActive(id); });
    }
    std::string LastMessage() const { return prompt.messages.empty() ? std::string() : prompt.messages.back(); }
    int Count(const std::string& title) const { return static_cast<int>(std::ranges::count(view.titles, title)); }
    // Without creating it, as FrameSession::ResultsFolder does.
    std::string ResultsFolder() const { return documents.path().toStdString() + "/Velmora/"; }
    bool ResultsFolderEmpty() const { return !fs::exists(ResultsFolder()) || fs::is_empty(ResultsFolder()); }
    std::string ArchivePath(const std::string& name) const
    {
        return documents.filePath(QString::fromStdString(name)).toStdString();
    }

    // The entries of a saved archive by name.
    std::map<std::string, std::string> ArchiveEntries(const std::string& path) const
    {
        // An archive that cannot be read gives an empty map.
        std::map<std::string, std::string> entries;
        if (const auto listing = test::ReadArchive(path)) {
            for (const test::ArchiveEntry& entry : listing->entries)
                entries[entry.name] = entry.data;
        }
        return entries;
    }

    // The members are declared in the order they are built, since the session, last, is built from
    // references to all of them and to the documents path.
    QTemporaryDir documents;
    VirtualTime time;
    QueuedUiThread ui;
    VirtualHidBackend backend;
    std::vector<std::shared_ptr<SteppedFrame>> frames;
    RecordingView view;
    JourneyPrompt prompt;
    FrameSession session { backend, time, prompt, view, { ui, time },
        { .documentsFolder = documents.path().toStdString(),
            .configPath = documents.filePath("Config.dat").toStdString() } };
};

TEST_F(SessionJourney, TwoFramesOneAfterTheOtherThenSaveAndClose)
{
    // The archive is read back by a python3 helper, so the test is skipped without it.
    if (!test::HavePython())
        GTEST_SKIP() << "python3 reads the archive back";
    const auto first = AddFrame(FirstFrame());
    const auto second = AddFrame(SecondFrame());
    first->Plug();
    Start();
    // The frame plugged before Start is identified at once.
    EXPECT_EQ(view.Title(), BoardTitle(first->Spec()));
    RunFor(DIAGNOSIS_MS);
    ASSERT_TRUE(session.LastDiagnosis());
    EXPECT_EQ(view.Title(), COMPLETE);
    EXPECT_EQ(session.LastDiagnosis()->serialId, first->Spec().serialId);
    const std::string firstPicture = session.LastDiagnosis()->picturePath;
    EXPECT_TRUE(fs::exists(firstPicture));
    // The run filled the packet log, which the next frame's run must start without.
    EXPECT_FALSE(session.Link().PacketLogCopy().empty());

    Unplug(first);
    EXPECT_EQ(view.Title(), DISCONNECTED);
    // Unplugging disables both diagnosis buttons.
    EXPECT_FALSE(view.buttons[BUTTON_AUTO_DIAGNOSIS]);
    EXPECT_FALSE(view.buttons[BUTTON_ADVANCE_DIAGNOSIS]);

    Plug(second);
    EXPECT_EQ(view.Title(), BoardTitle(second->Spec()));
    EXPECT_TRUE(view.buttons[BUTTON_ADVANCE_DIAGNOSIS]);
    // The new run started from empty lists and an empty packet log.
    EXPECT_TRUE(session.Link().PacketLogCopy().empty());
    // Both bad light lists are empty when the second frame's run begins.
    session.Link().WithBadLights([](BadLightList& x, BadLightList& y) { EXPECT_TRUE(x.empty() && y.empty()); });
    RunFor(DIAGNOSIS_MS);
    // Titles run in order: first completion, then the second frame's board title, then the last
    // completion; find_end with a one-title vector finds the last one.
    ASSERT_EQ(Count(COMPLETE), 2);
    const auto secondTitle = std::ranges::find(view.titles, BoardTitle(second->Spec()));
    EXPECT_LT(std::ranges::find(view.titles, COMPLETE), secondTitle);
    EXPECT_LT(secondTitle, std::ranges::find_end(view.titles, std::vector { COMPLETE }).begin());
    const DiagnosisRecord& record = *session.LastDiagnosis();
    EXPECT_EQ(record.boardSize, 97);
    EXPECT_EQ(record.serialId, second->Spec().serialId);
    // The second frame confirmed its scans like the first, so it records the same default
    // ScannedAxes.
    EXPECT_EQ(record.scanned, ScannedAxes {});
    EXPECT_FALSE(record.result->y.emitterProblems.empty()) << "the second frame's dead emitters";
    EXPECT_EQ(view.pictures, 2);
    // The first frame's picture is deleted once the second frame is diagnosed.
    EXPECT_FALSE(fs::exists(firstPicture)) << "the first frame's picture would travel with the second's log";

    prompt.savePath = ArchivePath("second.rep");
    EXPECT_TRUE(session.OnSave().marksSaved());
    const auto entries = ArchiveEntries(*prompt.savePath);
    const std::string logName = LogFileName(second->Spec().serialId);
    // Exactly two entries, picture and log, both named from the second frame's serial id.
    EXPECT_EQ(entries.size(), 2u);
    EXPECT_TRUE(entries.contains(PictureFileName(second->Spec().serialId)));
    ASSERT_TRUE(entries.contains(logName));
    EXPECT_NE(entries.at(logName).find("Board Size:97"), std::string::npos);
    // Saving leaves the results folder empty.
    EXPECT_TRUE(ResultsFolderEmpty());

    const std::size_t messages = prompt.messages.size();
    // With everything saved, closing asks nothing.
    EXPECT_EQ(session.OnCloseRequest(), CloseDecision::Close);
    EXPECT_EQ(prompt.messages.size(), messages) << "saved: no question";
    session.Shutdown();
    // Shutdown removes the results folder and stops the link's threads.
    EXPECT_FALSE(fs::exists(ResultsFolder()));
    EXPECT_FALSE(session.Link().ThreadsRunning());
}

// A frame that never confirms the Y scan: the run ends on time, but the Y
// boards are shown as not scanned instead of passing with an empty list.
TEST_F(SessionJourney, UnconfirmedYScanIsShownAsNotScanned)
{
    const auto first = AddFrame(FirstFrame());
    // The frame never confirms the Y scan command.
    first->Ignore(HID_CMD_SCAN_Y);
    first->Plug();
    Start();
    RunFor(DIAGNOSIS_MS);
    EXPECT_EQ(view.Title(), COMPLETE);
    ASSERT_TRUE(session.LastDiagnosis());
    const DiagnosisRecord& record = *session.LastDiagnosis();
    EXPECT_EQ(record.scanned, (ScannedAxes { .x = true, .y = false }));
    ASSERT_TRUE(record.layout);
    // Every Y box is marked not scanned while no X box is, and the problem text names the Y axis.
    EXPECT_TRUE(std::ranges::all_of(record.layout->yBoxes, [](Mark m) { return m == Mark::NotScanned; }));
    EXPECT_FALSE(record.result->x.emitterProblems.empty()) << "the X scan is still diagnosed";
    EXPECT_TRUE(std::ranges::none_of(record.layout->xBoxes, [](Mark m) { return m == Mark::NotScanned; }));
    EXPECT_NE(record.layout->problemText.find("Y axis not scanned"), std::string::npos);
    EXPECT_EQ(view.pictures, 1);
    EXPECT_TRUE(view.notScannedLegend);

    // The Y start still retries after the run, but not into the next run's X scan.
    const std::vector<ProblemLed> xProblems = record.result->x.emitterProblems;
    // A second run must give the same X problems, which would not hold if the retrying Y start had
    // run into its X scan.
    session.OnAutoDiagnosis();
    RunFor(DIAGNOSIS_MS);
    EXPECT_EQ(Count(COMPLETE), 2);
    ASSERT_TRUE(session.LastDiagnosis());
    EXPECT_EQ(session.LastDiagnosis()->scanned, (ScannedAxes { .x = true, .y = false }));
    EXPECT_EQ(session.LastDiagnosis()->result->x.emitterProblems, xProblems);
}

// A frame that never confirms the X scan: the X scan start must not keep
// retrying through the Y period, or the Y packets are counted against the
// cleared X range and the faulty Y boards pass with nothing measured.
TEST_F(SessionJourney, UnconfirmedXScanStopsAtTheSwitchAndYIsDiagnosed)
{
    FrameSpec spec = SecondFrame();
    spec.faults.deadEmitters.x = { 70, 71 };
    const auto frame = AddFrame(spec);
    frame->Ignore(HID_CMD_SCAN_X);
    frame->Plug();
    Start();
    // By 6100 ms the run has switched to Y, so the X start must have stopped retrying.
    RunFor(6100);
    EXPECT_FALSE(time.isTimerActive(TIMER_SCAN_X)) << "the X scan start ends at the switch";
    // Writes are cleared so the count below covers only the Y period.
    frame->ClearWrites();
    RunFor(DIAGNOSIS_MS - 6100);
    // No X scan start is written after the switch; count projects each write on its code.
    EXPECT_EQ(std::ranges::count(frame->Writes(), HID_CMD_SCAN_X, &SteppedFrame::Write::code), 0);
    EXPECT_EQ(view.Title(), COMPLETE);
    ASSERT_TRUE(session.LastDiagnosis());
    const DiagnosisRecord& record = *session.LastDiagnosis();
    // X not confirmed and Y scanned, so Y's dead emitters are found and X reports none.
    EXPECT_EQ(record.scanned, (ScannedAxes { .x = false, .y = true }));
    EXPECT_FALSE(record.result->y.emitterProblems.empty()) << "the Y faults are found";
    EXPECT_TRUE(record.result->x.emitterProblems.empty());
    ASSERT_TRUE(record.layout);
    EXPECT_TRUE(std::ranges::all_of(record.layout->xBoxes, [](Mark m) { return m == Mark::NotScanned; }));
    EXPECT_TRUE(std::ranges::none_of(record.layout->yBoxes, [](Mark m) { return m == Mark::NotScanned; }));
    EXPECT_NE(record.layout->problemText.find("X axis not scanned"), std::string::npos);
    EXPECT_TRUE(view.notScannedLegend);
}

// The maker's side of an unconfirmed scan: the saved report, inspected, says
// which axis was not scanned, with the picture and the listing agreeing on it,
// and its picture agrees with the re-analysis.
class UnconfirmedScanReport : public SessionJourney, public ::testing::WithParamInterface<std::uint8_t> { };

// Run once with the X scan start ignored and once with the Y scan start ignored.
TEST_P(UnconfirmedScanReport, InspectsAsNotScannedAndAgrees)
{
    const auto first = AddFrame(FirstFrame());
    first->Ignore(GetParam());
    first->Plug();
    Start();
    RunFor(DIAGNOSIS_MS);
    ASSERT_TRUE(session.LastDiagnosis());
    const DiagnosisRecord& record = *session.LastDiagnosis();
    ASSERT_FALSE(record.scanned.all());
    prompt.savePath = ArchivePath("unconfirmed.rep");
    ASSERT_TRUE(session.OnSave().marksSaved());

    std::ifstream archive(*prompt.savePath, std::ios::binary);
    // The whole saved archive is read into a string and inspected as the maker would.
    const ReportInspection r = InspectReport(std::string(std::istreambuf_iterator<char>(archive), {}));
    EXPECT_EQ(r.scanned.axes, record.scanned);
    // The inspection is certain of the scanned axes and of the split, rather than guessing.
    EXPECT_TRUE(r.scanned.certain());
    EXPECT_TRUE(r.split.certain());
    ASSERT_TRUE(r.layout);
    // The boxes and cables rebuilt from the archive match the recorded layout, and the picture
    // agrees with the re-analysis.
    EXPECT_EQ(r.layout->xBoxes, record.layout->xBoxes);
    EXPECT_EQ(r.layout->yBoxes, record.layout->yBoxes);
    EXPECT_EQ(r.layout->emitterCables, record.layout->emitterCables);
    EXPECT_EQ(r.layout->receiverCables, record.layout->receiverCables);
    EXPECT_EQ(r.verdict, PictureVerdict::Agrees);
}

// Test names end in X or Y after the ignored command.
INSTANTIATE_TEST_SUITE_P(Axes, UnconfirmedScanReport, ::testing::Values(HID_CMD_SCAN_X, HID_CMD_SCAN_Y),
    [](const ::testing::TestParamInfo<std::uint8_t>& info) { return info.param == HID_CMD_SCAN_X ? "X" : "Y"; });

// When the frame is pulled out, with the title expected at that moment.
struct Removal {
    const char* phase;
    std::int64_t atMs;
    const char* scanTitle;
};

// Used by gtest to print the parameter by its phase name.
void PrintTo(const Removal& removal, std::ostream* out)
{
    *out << removal.phase;
}

class RemovalMidScan : public SessionJourney, public ::testing::WithParamInterface<Removal> { };

TEST_P(RemovalMidScan, AbandonsTheRunAndTheNextFrameIsDiagnosed)
{
    const Removal& removal = GetParam();
    const auto first = AddFrame(FirstFrame());
    const auto second = AddFrame(SecondFrame());
    first->Plug();
    Start();
    RunFor(removal.atMs);
    // The title shows the scan in progress and the progress bar has moved, so the removal truly
    // lands mid-scan.
    ASSERT_EQ(view.Title(), g_titlePrefix + removal.scanTitle);
    ASSERT_NE(view.position, 0);

    Unplug(first);
    EXPECT_EQ(view.Title(), DISCONNECTED);
    EXPECT_EQ(view.position, 0);
    // After the unplug no sequencer timer runs and the link no longer collects.
    EXPECT_TRUE(SequencerIdle());
    EXPECT_FALSE(session.Link().m_bCollecting);
    // A full diagnosis time later, nothing has restarted, completed or been drawn.
    RunFor(DIAGNOSIS_MS);
    EXPECT_EQ(view.Title(), DISCONNECTED);
    EXPECT_EQ(Count(COMPLETE), 0);
    EXPECT_FALSE(session.LastDiagnosis());
    EXPECT_EQ(view.pictures, 0);

    Plug(second);
    // The second frame's run gives one completion, with its own board size.
    RunFor(DIAGNOSIS_MS);
    EXPECT_EQ(Count(COMPLETE), 1);
    ASSERT_TRUE(session.LastDiagnosis());
    EXPECT_EQ(session.LastDiagnosis()->boardSize, 97);
    EXPECT_EQ(session.LastDiagnosis()->scanned, ScannedAxes {});
    EXPECT_EQ(view.pictures, 1);
}

// At 3000 ms the run is in the X scan and at 7500 ms in the Y scan.
INSTANTIATE_TEST_SUITE_P(Phases, RemovalMidScan,
    ::testing::Values(Removal { "XScan", 3000, "Troubleshooting Tools, X Scaning..." },
        Removal { "YScan", 7500, "Troubleshooting Tools, Y Scaning..." }),
    [](const auto& info) { return std::string(info.param.phase); });

// Whatever the last run left behind, the next frame is connected,
// identified and diagnosed.
struct LeftState {
    const char* name;
    // Brings the session, after Start with the first frame plugged, into the state the next frame
    // has to cope with.
    std::function<void(SessionJourney&, SteppedFrame&)> reach;
};

void PrintTo(const LeftState& state, std::ostream* out)
{
    *out << state.name;
}

class ReplugAfter : public SessionJourney, public ::testing::WithParamInterface<LeftState> {
public:
    // A full automatic diagnosis.
    static void Diagnose(SessionJourney& journey) { journey.RunFor(DIAGNOSIS_MS); }
    // Diagnoses, enters advance mode and counts for 2000 ms; an endNotice of 0 or 1 is then sent
    // as the end notice, and a negative one sends none, leaving the screen up.
    static void Advance(SessionJourney& journey, int endNotice)
    {
        journey.RunFor(DIAGNOSIS_MS);
        ASSERT_TRUE(journey.session.OnAdvanceDiagnosis());
        journey.session.OnAdvanceNotice(1, 0);
        journey.RunFor(2000);
        if (endNotice >= 0)
            journey.session.OnAdvanceNotice(endNotice, 1);
        journey.Between();
    }
};

TEST_P(ReplugAfter, TheNextFrameIsConnectedAndDiagnosed)
{
    const auto first = AddFrame(FirstFrame());
    const auto second = AddFrame(SecondFrame());
    first->Plug();
    Start();
    // Fatal failures inside the helpers only leave the helpers, so the test stops here itself.
    GetParam().reach(*this, *first);
    if (HasFatalFailure())
        return;

    Unplug(first);
    Plug(second);
    // The next frame neither ends the program nor gets the not-answering error.
    EXPECT_FALSE(view.quit);
    EXPECT_EQ(std::ranges::count(prompt.messages, NOT_ANSWERING), 0);
    EXPECT_EQ(view.Title(), BoardTitle(second->Spec()));
    // The X scan timer running shows the automatic diagnosis began on plugging.
    EXPECT_TRUE(time.isTimerActive(TIMER_SCAN_X)) << "the automatic diagnosis started";
    RunFor(DIAGNOSIS_MS);
    EXPECT_EQ(view.Title(), COMPLETE);
    ASSERT_TRUE(session.LastDiagnosis());
    EXPECT_EQ(session.LastDiagnosis()->boardSize, 97);
}

INSTANTIATE_TEST_SUITE_P(States, ReplugAfter,
    ::testing::Values(
        LeftState { "FinishedDiagnosis", [](SessionJourney& j, SteppedFrame&) { ReplugAfter::Diagnose(j); } },
        LeftState { "PauseKey",
            [](SessionJourney& j, SteppedFrame&) {
                ReplugAfter::Diagnose(j);
                // The pause key's toggle, resuming and then pausing again.
                j.session.Link().m_bPauseReading = false; // key S resumes ...
                j.session.Link().m_bPauseReading = true; // ... and pauses again
            } },
        LeftState { "AdvanceFinished", [](SessionJourney& j, SteppedFrame&) { ReplugAfter::Advance(j, 0); } },
        LeftState { "AdvanceClosed", [](SessionJourney& j, SteppedFrame&) { ReplugAfter::Advance(j, 1); } },
        LeftState { "AdvanceScreenUp", [](SessionJourney& j, SteppedFrame&) { ReplugAfter::Advance(j, -1); } },
        LeftState { "AdvanceRefused",
            [](SessionJourney& j, SteppedFrame& frame) {
                ReplugAfter::Diagnose(j);
                // The frame refuses advance mode, leaving reading paused.
                frame.Ignore(HID_CMD_ADVANCE_ENTER);
                EXPECT_FALSE(j.session.OnAdvanceDiagnosis());
                EXPECT_TRUE(j.session.Link().m_bPauseReading) << "reading is left paused";
            } },
        LeftState { "MidRun", [](SessionJourney& j, SteppedFrame&) { j.RunFor(4000); } }),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SessionJourney, AdvanceNeedsAFrame)
{
    Start();
    // Without a frame, advance diagnosis only warns and opens no screen.
    EXPECT_FALSE(session.OnAdvanceDiagnosis());
    EXPECT_EQ(
        prompt.messages, std::vector<std::string> { "Warning: Hardware is not connected,Connect hardware first!" });
    EXPECT_EQ(view.advanceScreens, 0);
}

TEST_F(SessionJourney, AdvanceEntryRefusedLeavesReadingPaused)
{
    const auto first = AddFrame(FirstFrame());
    first->Ignore(HID_CMD_ADVANCE_ENTER);
    first->Plug();
    Start();
    RunFor(DIAGNOSIS_MS);
    // Reading is unpaused first, so the check below shows the refused entry paused it.
    session.Link().m_bPauseReading = false;
    ASSERT_FALSE(session.OnAdvanceDiagnosis());
    EXPECT_EQ(prompt.messages, std::vector<std::string> { "Warning: Enter Advance Mode failed,Please retry!" });
    EXPECT_TRUE(session.Link().m_bPauseReading);
    EXPECT_EQ(view.advanceScreens, 0);
}

TEST_F(SessionJourney, AdvanceFromTheButtonToTheSave)
{
    if (!test::HavePython())
        GTEST_SKIP() << "python3 reads the archive back";
    const auto first = AddFrame(FirstFrame());
    first->Plug();
    Start();
    RunFor(DIAGNOSIS_MS);
    prompt.savePath = ArchivePath("diagnosis.rep");
    ASSERT_TRUE(session.OnSave().marksSaved());

    ASSERT_TRUE(session.OnAdvanceDiagnosis());
    // Entering advance mode marks the results unsaved again.
    EXPECT_FALSE(session.Saved()) << "there are new results to save";
    EXPECT_EQ(view.advanceScreens, 1);
    session.OnAdvanceNotice(1, 0);
    RunFor(5000);
    // More than 100 positions shown means the frame's reports reached the advance counting.
    EXPECT_GT(view.positions, 100) << "the frame's reports reach the advance counting";
    session.OnAdvanceNotice(0, 0);
    RunFor(3000);
    session.OnAdvanceNotice(0, 1);
    Between();
    EXPECT_EQ(LastMessage(), ADVANCE_COMPLETE);
    const auto& report = session.LastAdvanceReport();
    ASSERT_TRUE(report);
    // Each dead advance position of the first frame appears in the missing X list.
    for (const int dead : { 70, 71, 72 })
        EXPECT_NE(std::ranges::find(report->missingX, dead), report->missingX.end()) << dead;
    EXPECT_EQ(view.xList, report->xListBoxText);
    EXPECT_EQ(view.yList, report->yListBoxText);
    EXPECT_EQ(view.resultText, report->reportText) << "the report reaches the result view";

    // "Close" keeps the lists and the advance listing of the last report.
    ASSERT_TRUE(session.OnAdvanceDiagnosis());
    session.OnAdvanceNotice(1, 0);
    RunFor(1000);
    session.OnAdvanceNotice(1, 1);
    Between();
    EXPECT_EQ(LastMessage(), ADVANCE_COMPLETE) << "no second report";
    EXPECT_EQ(std::ranges::count(prompt.messages, ADVANCE_COMPLETE), 1);
    EXPECT_EQ(view.xList, report->xListBoxText);

    prompt.savePath = ArchivePath("advance.rep");
    ASSERT_TRUE(session.OnSave().marksSaved());
    const auto entries = ArchiveEntries(*prompt.savePath);
    const std::string logName = LogFileName(first->Spec().serialId);
    ASSERT_TRUE(entries.contains(logName));
    const std::string& log = entries.at(logName);
    // The saved log has CRLF line ends, so the listing is converted before it is searched: "a\nb"
    // becomes "a\r\nb".
    std::string advanceLog = report->advanceLog;
    std::string crlf;
    for (const char c : advanceLog)
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    EXPECT_NE(log.find(crlf), std::string::npos) << "the advance listing is in the log";
    EXPECT_NE(log.find("X LED Position"), std::string::npos);
}

// The frame pulled out while the advance screen is up: the run ends as at
// "Close" and the screen closes; the passes cut short are not reported, and
// the earlier report stays for the save.
TEST_F(SessionJourney, RemovalDuringAdvanceClosesTheScreenWithoutAReport)
{
    const auto first = AddFrame(FirstFrame());
    const auto second = AddFrame(SecondFrame());
    first->Plug();
    Start();
    RunFor(DIAGNOSIS_MS);
    ASSERT_TRUE(session.OnAdvanceDiagnosis());
    session.OnAdvanceNotice(1, 0);
    RunFor(5000);
    session.OnAdvanceNotice(0, 1);
    Between();
    ASSERT_TRUE(session.LastAdvanceReport());
    // The report of the finished first run, which the cut-short run must leave in place.
    const AdvanceReport earlier = *session.LastAdvanceReport();
    const std::size_t messages = prompt.messages.size();

    ASSERT_TRUE(session.OnAdvanceDiagnosis());
    session.OnAdvanceNotice(1, 0);
    RunFor(1000);
    Unplug(first);
    // Unplugging closes the screen and leaves advance mode.
    EXPECT_EQ(view.advanceScreensClosed, 1);
    EXPECT_FALSE(session.Link().AdvanceActive());
    EXPECT_EQ(view.Title(), DISCONNECTED);
    // An end notice the screen had already posted changes nothing.
    session.OnAdvanceNotice(0, 1);
    Between();
    EXPECT_EQ(prompt.messages.size(), messages) << "no report, no message";
    EXPECT_EQ(session.LastAdvanceReport()->reportText, earlier.reportText);
    EXPECT_EQ(view.xList, earlier.xListBoxText);
    EXPECT_EQ(view.resultText, earlier.reportText);
    // The earlier report is still unsaved, so the save remains offered.
    EXPECT_TRUE(session.HasUnsavedResults());

    Plug(second);
    RunFor(DIAGNOSIS_MS);
    EXPECT_EQ(Count(COMPLETE), 2);
    // The next frame enters advance mode afresh.
    ASSERT_TRUE(session.OnAdvanceDiagnosis()) << "the next frame enters advance mode";
    EXPECT_TRUE(session.Link().AdvanceActive());
}

TEST_F(SessionJourney, AdvanceReportOfABoardSizeWithoutPositionsIsNotSupported)
{
    FrameSpec spec = FirstFrame();
    // Board size 82 has no advance positions, so no report is made and the lists stay empty.
    spec.boardSize = 82;
    const auto first = AddFrame(spec);
    first->Plug();
    Start();
    RunFor(DIAGNOSIS_MS);
    ASSERT_TRUE(session.OnAdvanceDiagnosis());
    session.OnAdvanceNotice(1, 0);
    RunFor(1000);
    session.OnAdvanceNotice(0, 1);
    Between();
    EXPECT_EQ(LastMessage(), "Warning: Current is not support");
    EXPECT_FALSE(session.LastAdvanceReport());
    EXPECT_TRUE(view.xList.empty());
}

// A frame that never answers ends the program, but unsaved results are
// offered for saving first.
TEST_F(SessionJourney, FrameThatNeverAnswersAsksTheSaveQuestionFirst)
{
    // Each case says whether a diagnosis was made and saved, and how the save question is
    // answered; no answer means no question is expected.
    struct Case {
        const char* name;
        bool diagnosed;
        bool saved;
        std::optional<MessageAnswer> answer; // none: no question
    };
    const Case cases[] = {
        { "unsaved, Yes", true, false, MessageAnswer::Yes },
        { "unsaved, No", true, false, MessageAnswer::No },
        { "unsaved, Cancel", true, false, MessageAnswer::Cancel },
        { "saved", true, true, std::nullopt },
        { "nothing diagnosed", false, false, std::nullopt },
    };
    FrameSpec silentSpec = SecondFrame();
    // This frame never answers identification.
    silentSpec.faults.neverAnswerIdentify = true;
    const auto first = AddFrame(FirstFrame());
    const auto silent = AddFrame(silentSpec);
    // The cases share one fixture, so messages and the quit flag are cleared each time, and the
    // first frame is unplugged again if a case plugged it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        prompt.messages.clear();
        view.quit = false;
        const std::string archive = ArchivePath(std::string("kept-") + c.name + ".rep");
        if (c.diagnosed) {
            Plug(first);
            RunFor(DIAGNOSIS_MS);
            ASSERT_TRUE(session.LastDiagnosis());
        }
        if (c.saved) {
            prompt.savePath = ArchivePath("saved.rep");
            ASSERT_TRUE(session.OnSave().marksSaved());
        }
        if (first->Plugged())
            Unplug(first);
        // A Yes answer saves to this case's archive path.
        prompt.savePath = archive;
        if (c.answer)
            prompt.answers = { *c.answer };
        // Cleared again so only the messages of plugging the silent frame are compared.
        prompt.messages.clear();
        Plug(silent);
        std::vector<std::string> expected { NOT_ANSWERING };
        if (c.answer)
            expected.push_back(SAVE_QUESTION);
        EXPECT_EQ(prompt.messages, expected);
        EXPECT_TRUE(view.quit) << "the program ends whatever the answer";
        // The archive exists only when the answer was Yes.
        EXPECT_EQ(fs::exists(archive), c.answer == MessageAnswer::Yes);
        // Unplugged so the next case starts without a frame.
        Unplug(silent);
    }
}

TEST_F(SessionJourney, ShutdownLeavesDiagnosisModeBeforeTheThreadsStop)
{
    const auto first = AddFrame(FirstFrame());
    first->Plug();
    Start();
    RunFor(DIAGNOSIS_MS);
    // The link's state at the moment the leave command, diagnosis mode with parameter 0, is
    // written.
    struct AtLeave {
        bool paused = false;
        bool threadsRunning = false;
        std::int64_t at = -1;
    } atLeave;
    first->SetWriteObserver([&](const SteppedFrame::Write& write) {
        if (write.code == HID_CMD_DIAG_MODE && write.parameter == 0)
            atLeave = { session.Link().m_bPauseReading, session.Link().ThreadsRunning(), write.atMs };
    });
    // Reading is unpaused first, so the observer shows Shutdown pausing it before the command.
    session.Link().m_bPauseReading = false;
    const std::int64_t start = time.nowMs();
    session.Shutdown();
    first->SetWriteObserver({});
    // The leave command goes out at once, before any waiting.
    EXPECT_EQ(atLeave.at, start);
    EXPECT_TRUE(atLeave.paused) << "reading is paused first";
    EXPECT_TRUE(atLeave.threadsRunning) << "the threads stop after the command";
    EXPECT_EQ(time.nowMs() - start, 10) << "10 ms between the command and the threads' stop";
    EXPECT_FALSE(session.Link().ThreadsRunning());
    // No packets are left queued after the stop.
    EXPECT_EQ(session.Link().QueuedPacketCount(), 0u);
    EXPECT_FALSE(fs::exists(ResultsFolder()));
}

TEST_F(SessionJourney, ShutdownSendsTheLeaveCommandEvenWithoutAFrame)
{
    Start();
    // No frame is plugged, so every write of the leave command fails: 5 × 30 + 10 = 160 ms in all.
    const std::int64_t start = time.nowMs();
    session.Shutdown();
    // Five writes that fail on the closed device, 30 ms after each, then 10 ms.
    EXPECT_EQ(time.nowMs() - start, 5 * 30 + 10);
}

} // namespace
} // namespace tarnscope
