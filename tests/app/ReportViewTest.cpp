// A saved report opened in its own window: everything it holds is shown, and
// opening it, named or dropped on the main window, touches neither the frame
// nor the results folder.
#include "../results/ReportFixtures.h"
#include "../results/TestFiles.h"
#include "advance/AdvanceReport.h"
#include "app/CTarnscopeDlg.h"
#include "results/CReportView.h"
#include "troubleshoot/LightPlot.h"

#include <QApplication>
#include <QDropEvent>
#include <QLabel>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QTabWidget>
#include <QUrl>
#include <filesystem>
#include <gtest/gtest.h>

namespace tarnscope {
namespace {

namespace fs = std::filesystem;

// The colour of the grey square, compared as a full-alpha pixel value against what the view draws.
constexpr QRgb NOT_SCANNED_GREY = 0xFFC0C0C0;

// Records the messages instead of showing them.
class RecordingPrompt final : public UserPrompt {
public:
    // Caption and text are joined into one string so a test can compare a whole message; every
    // message is answered Ok.
    MessageAnswer showMessage(const std::string& text, const std::string& caption, MessageIcon, MessageButtons) override
    {
        messages.push_back(caption + ": " + text);
        return MessageAnswer::Ok;
    }
    // Both dialogs answer as if the user cancelled them.
    std::optional<std::string> askSaveFileName(const SaveFileRequest&) override { return std::nullopt; }
    std::optional<std::uint32_t> askColour(std::uint32_t) override { return std::nullopt; }

    std::vector<std::string> messages;
};

// A report of a simulated frame of board size 78 with a dead board, and an
// advance run, as a file.
std::string SavedReport(const test::TempDir& dir)
{
    // The scenario's board size is replaced with 78, and emitter block 1 on X is made dead, so the
    // report holds a finding.
    FrameSpec frame = test::ScenarioFrame("healthy.json");
    frame.boardSize = 78;
    frame.faults.deadEmitterBlocks.x = { 1 };
    test::SimulatedReport report = test::SimulateReport(frame, 7);
    AdvanceSnapshot counters;
    // Every position is reported once except X position 75, so the advance report lists only that
    // position as never reported, as the Advance tab is checked for below.
    counters.xHits.fill(1);
    counters.yHits.fill(1);
    counters.xHits[75] = 0;
    // value() stops the helper with an exception if no advance report can be built for board size
    // 78.
    const AdvanceReport advance = BuildAdvanceReport(counters, 78, frame.serialId, 0).value();
    report.logInputs.advanceLog = advance.advanceLog;
    report.logInputs.xListText = advance.xListBoxText;
    report.logInputs.yListText = advance.yListBoxText;
    // The report is written into the temporary folder and its path returned; the folder lives as
    // long as the caller's TempDir.
    const std::string path = dir / "report.rep";
    test::WriteFile(path, report.Archive());
    return path;
}

// Report views are looked for among the top-level widgets, so a view opened with the main window
// as its parent is still found when it is a window of its own.
std::vector<CReportView*> ReportViews()
{
    std::vector<CReportView*> views;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* view = qobject_cast<CReportView*>(widget))
            views.push_back(view);
    }
    return views;
}

// A tab that is not a text page gives an empty string, so the contains checks fail instead of
// dereferencing null.
QString PageText(const CReportView& view, int tab)
{
    const auto* edit = qobject_cast<QPlainTextEdit*>(view.Tabs()->widget(tab));
    return edit ? edit->toPlainText() : QString();
}

TEST(ReportView, ShowsThePictureTheLogTheAdvanceListsAndTheLightPlot)
{
    const test::TempDir dir;
    QString error;
    // Open gives null and fills `error` on failure; opened without a parent, the view is owned by
    // the unique_ptr.
    std::unique_ptr<CReportView> view(CReportView::Open(QString::fromStdString(SavedReport(dir)), nullptr, error));
    ASSERT_TRUE(view) << error.toStdString();
    EXPECT_EQ(view->windowTitle(), "Report - report.rep");
    EXPECT_TRUE(view->Summary()->text().contains("serial id 0102030405060708090A0B0C"));
    EXPECT_TRUE(view->Summary()->text().contains("Picture agrees with the re-analysis: yes"));
    // The scanned-axes line is left out when nothing is unusual about the scan.
    EXPECT_FALSE(view->Summary()->text().contains("Scanned axes"));

    QTabWidget& tabs = *view->Tabs();
    // Five tabs, in the order checked below.
    ASSERT_EQ(tabs.count(), 5);
    const QStringList names { "Picture", "Findings", "Log", "Advance", "Light plot" };
    for (int i = 0; i < tabs.count(); ++i)
        EXPECT_EQ(tabs.tabText(i), names[i]);

    // The picture as the result view draws it: the picture, the legend below its corner.
    const QImage& picture = view->Inspection().picture;
    auto* pictureArea = qobject_cast<QScrollArea*>(tabs.widget(0));
    ASSERT_NE(pictureArea, nullptr);
    const QImage shown = pictureArea->widget()->grab().toImage();
    // The picture is drawn 20 pixels in from the widget's corner, so a picture pixel p is shown at
    // corner + p.
    const QPoint corner(20, 20);
    for (const QPoint p : { QPoint(200, 65), QPoint(400, 300), QPoint(60, 130) })
        EXPECT_EQ(shown.pixel(corner + p), picture.pixel(p)) << p.x() << "," << p.y();
    // The legend begins 35 pixels above the picture's bottom and its squares are 25 apart, 5
    // pixels in to land inside one: the Pass square is row 1, so for a picture 600 high it is at y
    // = 20 + 600 - 35 + 25 + 5 = 615.
    EXPECT_EQ(shown.pixel(corner + QPoint(5, picture.height() - 35 + 25 + 5)), 0xFF00FF00) << "the Pass square";
    // Row 4 is where the grey square would be; this report scanned both axes, so that square must
    // not be grey.
    EXPECT_NE(shown.pixel(corner + QPoint(5, picture.height() - 35 + 4 * 25 + 5)), NOT_SCANNED_GREY)
        << "no grey in the picture, no grey in the legend";

    EXPECT_TRUE(PageText(*view, 1).contains("Picture: agrees with the re-analysis"));
    const QString log = PageText(*view, 2);
    EXPECT_TRUE(log.startsWith("SID: 123456789ABC\n"));
    EXPECT_TRUE(log.contains("Auto Ori data:\n[0,56]:")) << "the packet listing unshifted";
    // The log is shown with its line ends turned to plain newlines.
    EXPECT_FALSE(log.contains('\r'));
    EXPECT_TRUE(PageText(*view, 3).contains("Positions never reported:\n  X: 75\n"));

    auto* plotArea = qobject_cast<QScrollArea*>(tabs.widget(4));
    ASSERT_NE(plotArea, nullptr);
    const auto* plot = plotArea->widget()->findChild<QLabel*>("rebuiltLightPlot");
    ASSERT_NE(plot, nullptr);
    EXPECT_FALSE(plot->pixmap().isNull());
    // The archive from SavedReport carries no light plot, so only the rebuilt one is shown.
    EXPECT_EQ(plotArea->widget()->findChild<QLabel*>("savedLightPlot"), nullptr) << "the archive holds none";

    // Screenshots are written only when the variable names a folder; the test passes either way.
    if (const char* shots = std::getenv("TARNSCOPE_SCREENSHOTS")) {
        tabs.setCurrentIndex(4);
        view->grab().save(QString(shots) + "/report-view-light-plot.png");
    }
}

// A frame that never confirmed its Y scan, saved with the light plot: the
// legend explains the grey, and the saved plot is shown above the rebuilt one.
TEST(ReportView, ExplainsTheGreyOfAnAxisNotScannedAndShowsTheSavedLightPlot)
{
    const FrameSpec frame = test::ScenarioFrame("default.json");
    // Only the X scan is confirmed in this simulated report.
    const test::SimulatedReport report = test::SimulateReport(frame, 7, { .x = true, .y = false });
    QImage savedPlot(300, 200, QImage::Format_RGB32);
    savedPlot.fill(QColor(0x12, 0x34, 0x56));
    const test::TempDir dir;
    const std::string path = dir / "report.rep";
    // The archive is assembled by hand so that it also holds a saved light plot under the name
    // LightPlotFileName gives for the frame's serial id.
    test::WriteFile(path,
        test::WriteZip({ { report.pictureName, report.PictureBytes() }, { report.logName, report.LogBytes() },
            { LightPlotFileName(frame.serialId), test::PngBytes(savedPlot) } }));
    QString error;
    std::unique_ptr<CReportView> view(CReportView::Open(QString::fromStdString(path), nullptr, error));
    ASSERT_TRUE(view) << error.toStdString();
    // The streamed message is evaluated only when the check fails, so front() is never called on
    // an empty list.
    EXPECT_TRUE(view->Inspection().problems.empty()) << view->Inspection().problems.front().message;
    EXPECT_EQ(view->Inspection().scanned.axes, (ScannedAxes { .x = true, .y = false }));
    EXPECT_TRUE(view->Summary()->text().contains("Scanned axes: X, not Y"));

    const QImage shown = qobject_cast<QScrollArea*>(view->Tabs()->widget(0))->widget()->grab().toImage();
    // The square of legend row 4, found with the same arithmetic as in the test above.
    const QPoint notScannedSquare = QPoint(20, 20) + QPoint(5, report.picture.height() - 35 + 4 * 25 + 5);
    EXPECT_EQ(shown.pixel(notScannedSquare), NOT_SCANNED_GREY);
    EXPECT_TRUE(PageText(*view, 1).contains("Scanned axes: X, not Y (the picture and the packet listing agree)"));

    const QWidget* plots = qobject_cast<QScrollArea*>(view->Tabs()->widget(4))->widget();
    const auto* saved = plots->findChild<QLabel*>("savedLightPlot");
    const auto* rebuilt = plots->findChild<QLabel*>("rebuiltLightPlot");
    ASSERT_NE(saved, nullptr);
    ASSERT_NE(rebuilt, nullptr);
    // The middle pixel of the saved plot shows the fill colour, so the saved image itself is
    // displayed, not the rebuilt one.
    EXPECT_EQ(saved->pixmap().toImage().pixel(150, 100), savedPlot.pixel(150, 100));
    // A smaller y means the saved plot is laid out above the rebuilt one.
    EXPECT_LT(saved->y(), rebuilt->y());

    if (const char* shots = std::getenv("TARNSCOPE_SCREENSHOTS")) {
        view->resize(1040, 900);
        view->grab().save(QString(shots) + "/report-view-not-scanned.png");
        view->Tabs()->setCurrentIndex(4);
        view->grab().save(QString(shots) + "/report-view-saved-light-plot.png");
    }
}

TEST(ReportView, AFileThatCannotBeReadIsNamedInOneMessage)
{
    RecordingPrompt prompt;
    // OpenAll returns the number of views it opened; both paths fail here, and the failures come
    // back as a single message that names the files.
    EXPECT_EQ(CReportView::OpenAll({ "/nonexistent/a.rep", "/nonexistent/b.rep" }, nullptr, prompt), 0);
    ASSERT_EQ(prompt.messages.size(), 1u);
    EXPECT_TRUE(prompt.messages[0].starts_with("Error: The report could not be opened."));
    EXPECT_NE(prompt.messages[0].find("/nonexistent/b.rep"), std::string::npos);
    EXPECT_TRUE(ReportViews().empty());
}

// Documents and the configuration both go into the temporary folder, so the main window writes
// nothing outside it.
FrameSession::Options Options(const test::TempDir& dir)
{
    return { .documentsFolder = dir / "documents", .configPath = dir / "Config.dat" };
}

// Plays a drag and drop as Qt would deliver it: the drop is sent only if the window accepted the
// drag entering, so a refused file never reaches the drop handler.
void Drop(QWidget& window, const QStringList& files)
{
    QMimeData data;
    QList<QUrl> urls;
    for (const QString& file : files)
        urls << QUrl::fromLocalFile(file);
    data.setUrls(urls);
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&window, &enter);
    if (!enter.isAccepted())
        return;
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&window, &drop);
}

TEST(ReportView, ADroppedReportOpensBesideTheMainWindowAndChangesNothingOfIt)
{
    const test::TempDir dir;
    const QString report = QString::fromStdString(SavedReport(dir));
    test::WriteFile(dir / "notes.txt", "not a report");
    // A main window over a virtual frame source with a default scenario.
    CTarnscopeDlg window(FrameSource::CreateVirtual(Scenario {}), Options(dir));
    window.show();
    QApplication::processEvents();
    const QString title = window.windowTitle();
    // Whether the results folder existed is recorded now, so opening a report can be shown not to
    // create or remove it.
    const bool hadResults = fs::exists(window.Session().ResultsFolder());

    Drop(window, { QString::fromStdString(dir / "notes.txt") });
    // A text file is refused at the drag stage.
    EXPECT_TRUE(ReportViews().empty()) << "only .rep archives are taken";

    Drop(window, { report });
    const std::vector<CReportView*> views = ReportViews();
    ASSERT_EQ(views.size(), 1u);
    EXPECT_TRUE(views[0]->isVisible());
    // The view opens as a separate window owned by the main window.
    EXPECT_EQ(views[0]->parentWidget(), &window);
    EXPECT_EQ(views[0]->Inspection().log.boardSize, 78);

    // Title, last diagnosis, link threads, results folder and the report file itself are all left
    // as they were.
    EXPECT_EQ(window.windowTitle(), title);
    EXPECT_FALSE(window.Session().LastDiagnosis());
    EXPECT_FALSE(window.Session().Link().ThreadsRunning());
    EXPECT_EQ(fs::exists(window.Session().ResultsFolder()), hadResults);
    EXPECT_TRUE(fs::exists(report.toStdString()));
    // The view is closed so it does not linger among the top-level widgets for later tests.
    views[0]->close();
}

} // namespace
} // namespace tarnscope
