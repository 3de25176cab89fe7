// The main window as a technician meets it, on the simulated frame.
#include "advance/CAdvanceDialog.h"
#include "app/CTarnscopeDlg.h"
#include "diagnosis/CShowResultDialog.h"
#include "sim/Scenario.h"

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace tarnscope {
namespace {

namespace fs = std::filesystem;

// Creates a folder under the system temp directory named after the process id and deletes it with
// all its contents on destruction.
class TempFolder {
public:
    TempFolder()
        : m_path(fs::temp_directory_path() / ("tarnscope-window-" + std::to_string(::getpid())))
    {
        fs::create_directories(m_path);
    }
    ~TempFolder() { fs::remove_all(m_path); }
    std::string path() const { return m_path.string(); }

private:
    fs::path m_path;
};

FrameSession::Options TestOptions(const TempFolder& folder)
{
    // The documents and Config.dat go into the temporary folder, keeping the tests away from the
    // user's real folders.
    return { .documentsFolder = folder.path(), .configPath = folder.path() + "/Config.dat" };
}

// Pumps events in slices of up to 20 ms until `done` holds or `timeoutMs` passes, then rechecks
// `done` so success on the last slice counts.
template<typename Predicate> bool ProcessEventsUntil(Predicate done, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

// An empty scenario gives a source on which no frame ever attaches.
std::unique_ptr<FrameSource> NoFrames()
{
    return FrameSource::CreateVirtual(Scenario {});
}

TEST(MainWindow, StartsDisconnectedWithoutAFrame)
{
    const TempFolder folder;
    CTarnscopeDlg window(NoFrames(), TestOptions(folder));
    EXPECT_EQ(window.windowTitle(), "ZEPHYRA BOARD Troubleshooting Tools, Disconnected");
    EXPECT_FALSE(window.Form().autoDiagnosisButton()->isEnabled());
    EXPECT_FALSE(window.Form().advanceDiagnosisButton()->isEnabled());
    EXPECT_TRUE(window.Form().saveButton()->isEnabled());
    EXPECT_FALSE(window.Session().Saved());
    EXPECT_FALSE(window.Session().Link().ThreadsRunning());
    ASSERT_NE(window.ResultView(), nullptr);
    EXPECT_FALSE(window.ResultView()->isVisible());
    // The advance screen does not exist until the advance button is first used.
    EXPECT_EQ(window.AdvanceScreen(), nullptr) << "made on first use";
    const DiagnosisSettings defaults;
    // Settings must equal a default-constructed DiagnosisSettings, so nothing is loaded from the
    // fresh Config.dat location.
    EXPECT_EQ(window.Session().Settings(), defaults);
}

TEST(MainWindow, StartAndExitEmptyTheResultsFolderOfItsOwnFilesOnly)
{
    const TempFolder folder;
    const fs::path results = folder.path() + "/Velmora";
    fs::create_directories(results);
    // A file in the results folder that the window treats as one of its own; keep.txt next to it
    // is not, and must survive.
    const fs::path ours = results / "0102030405060708090A0B0C.png";
    {
        std::ofstream(results / "keep.txt") << "the user's";
        std::ofstream(ours) << "a picture an earlier run left";
        // The window lives only inside this block, so leaving the block runs its exit cleanup
        // before the checks below.
        CTarnscopeDlg window(NoFrames(), TestOptions(folder));
        EXPECT_FALSE(fs::exists(ours)) << "discarded at start";
        std::ofstream(ours) << "a picture of this run";
    }
    EXPECT_FALSE(fs::exists(ours)) << "emptied at exit";
    EXPECT_TRUE(fs::exists(results / "keep.txt"));
}

TEST(MainWindow, AttachedFrameIsDiagnosedAndItsPictureShown)
{
    const TempFolder folder;
    CTarnscopeDlg window(FrameSource::CreateVirtual(DefaultScenario()), TestOptions(folder));
    window.show();
    EXPECT_FALSE(window.Form().autoDiagnosisButton()->isEnabled()) << "disabled while the run lasts";
    EXPECT_TRUE(window.Form().advanceDiagnosisButton()->isEnabled());

    ASSERT_TRUE(ProcessEventsUntil([&] { return window.Session().LastDiagnosis().has_value(); }, 15000));
    // Lets the title, button and progress updates that follow the diagnosis be processed before
    // they are checked.
    ProcessEventsUntil([] { return false; }, 50);
    EXPECT_EQ(window.windowTitle(), "ZEPHYRA BOARD Troubleshooting Tools,Diagnosis compelete!");
    EXPECT_TRUE(window.Form().autoDiagnosisButton()->isEnabled());
    EXPECT_EQ(window.Form().progress()->value(), 0);
    EXPECT_TRUE(window.ResultView()->isVisible());
    EXPECT_TRUE(window.ResultView()->HasPicture());
    const DiagnosisRecord& record = *window.Session().LastDiagnosis();
    // The picture is written to the Velmora folder under the documents folder set in TestOptions.
    EXPECT_EQ(record.picturePath, folder.path() + "/Velmora/0102030405060708090A0B0C.png");
    EXPECT_TRUE(fs::exists(record.picturePath));

    // Screenshots for the documentation, taken when asked for.
    if (const char* shots = std::getenv("TARNSCOPE_SCREENSHOTS")) {
        window.grab().save(QString(shots) + "/main-window.png");
        window.ResultView()->resize(1280, 720);
        window.ResultView()->grab().save(QString(shots) + "/result-view.png");
    }
}

// A technician's day in the window: the first frame is diagnosed, its result
// view stays open, it is pulled out and the next frame (another board size and
// serial id) is plugged in, diagnosed, saved, and the window closed.
TEST(MainWindow, FrameAfterFrameThenSaveAndClose)
{
    const TempFolder folder;
    InputError error;
    const auto scenario
        = LoadScenarioFile(std::string(TARNSCOPE_SOURCE_DIR) + "/scenarios/frame-after-frame.json", error);
    ASSERT_TRUE(scenario) << error.message;
    CTarnscopeDlg window(FrameSource::CreateVirtual(*scenario), TestOptions(folder));
    window.show();
    std::vector<std::string> titles;
    bool resultViewOpenAtRemoval = false;
    // Keeps every title in order, and records whether the result view was still open at the moment
    // the title shows the disconnection.
    QObject::connect(&window, &QWidget::windowTitleChanged, [&](const QString& title) {
        titles.push_back(title.toStdString());
        if (title.endsWith("Disconnected"))
            resultViewOpenAtRemoval = window.ResultView()->isVisible();
    });
    // A message box would stop the day: note it and close it.
    std::vector<std::string> boxes;
    QTimer boxCloser;
    // Every 20 ms, closes any modal message box and keeps its text, so a box cannot block the
    // event loop and its text appears in the failure.
    QObject::connect(&boxCloser, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            boxes.push_back(box->text().toStdString());
            box->reject();
        }
    });
    boxCloser.start(20);
    const std::string complete = "ZEPHYRA BOARD Troubleshooting Tools,Diagnosis compelete!";
    const auto completed = [&] { return std::ranges::count(titles, complete); };

    // Ends at the second completed diagnosis, or as soon as any box was seen so the failure is
    // reported early.
    ASSERT_TRUE(ProcessEventsUntil([&] { return completed() == 2 || !boxes.empty(); }, 60000))
        << titles.size() << " titles";
    ASSERT_EQ(boxes, std::vector<std::string> {});
    const auto first = std::ranges::find(titles, complete);
    const auto second = std::ranges::find(titles, "ZEPHYRA BOARD Troubleshooting Tools,Board Size= 97 ,Firmware = 7");
    // The order must be: the first completion, then the second frame's board title, then the last
    // completion; `find_end` with a one-element sequence finds the last occurrence.
    EXPECT_LT(first, second);
    EXPECT_LT(second, std::ranges::find_end(titles, std::vector { complete }).begin());
    EXPECT_TRUE(resultViewOpenAtRemoval);
    EXPECT_TRUE(window.isVisible()) << "the program is still running";
    EXPECT_TRUE(window.Session().Link().ThreadsRunning());

    const std::string results = folder.path() + "/Velmora";
    std::vector<std::string> files;
    for (const auto& entry : fs::directory_iterator(results))
        files.push_back(entry.path().filename().string());
    // After two diagnoses only one picture remains in the results folder.
    EXPECT_EQ(files, std::vector<std::string> { "AABBCCDDEEFF001122334455.png" });

    const std::string archive = folder.path() + "/day.rep";
    // OnSave's result must mark the session saved, otherwise the close below would ask a question.
    EXPECT_TRUE(window.Session().OnSave(archive).marksSaved());
    EXPECT_TRUE(fs::exists(archive));
    // After saving, the results folder is either gone or empty.
    EXPECT_FALSE(fs::exists(results) && !fs::is_empty(results));
    // Closing via reject on a saved session must hide the window with no prompt.
    window.reject();
    EXPECT_FALSE(window.isVisible()) << "saved: closed without a question";
}

// The frame pulled out while the advance screen is up: the screen closes and
// its countdown stops, no report is presented, the window shows the
// disconnection and keeps running.
TEST(MainWindow, RemovalDuringAdvanceClosesTheAdvanceScreen)
{
    const TempFolder folder;
    InputError error;
    const auto scenario
        = LoadScenarioFile(std::string(TARNSCOPE_SOURCE_DIR) + "/scenarios/unplug-during-advance.json", error);
    ASSERT_TRUE(scenario) << error.message;
    CTarnscopeDlg window(FrameSource::CreateVirtual(*scenario), TestOptions(folder));
    window.show();
    std::vector<std::string> boxes;
    QTimer boxCloser;
    QObject::connect(&boxCloser, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            boxes.push_back(box->text().toStdString());
            box->reject();
        }
    });
    boxCloser.start(20);
    ASSERT_TRUE(ProcessEventsUntil([&] { return window.Session().LastDiagnosis().has_value(); }, 30000));

    window.Form().advanceDiagnosisButton()->click();
    CAdvanceDialog* screen = window.AdvanceScreen();
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(screen->isVisible());
    // The advance screen's buttons are found by an object name equal to their control id.
    screen->findChild<QPushButton*>(QString::number(IDC_FROM_LEFT_TO_RIGHT))->click();
    const std::string disconnected = "ZEPHYRA BOARD Troubleshooting Tools, Disconnected";
    ASSERT_TRUE(ProcessEventsUntil([&] { return window.windowTitle().toStdString() == disconnected; }, 30000));
    EXPECT_TRUE(ProcessEventsUntil([&] { return !screen->isVisible(); }, 30000));
    // Read once the screen is hidden; the 1.5 s wait below is longer than one countdown second, so
    // a running countdown would change it.
    const int secondsLeft = screen->SecondsLeft();
    // Long enough for a running countdown to tick.
    ProcessEventsUntil([] { return false; }, 1500);
    EXPECT_EQ(screen->SecondsLeft(), secondsLeft) << "the countdown stopped";
    // Neither an advance run stays active nor is an advance report kept after the removal.
    EXPECT_FALSE(window.Session().Link().AdvanceActive());
    EXPECT_FALSE(window.Session().LastAdvanceReport());
    EXPECT_EQ(boxes, std::vector<std::string> {});
    EXPECT_EQ(window.windowTitle().toStdString(), disconnected);
    EXPECT_TRUE(window.isVisible()) << "the program is still running";
}

} // namespace
} // namespace tarnscope
