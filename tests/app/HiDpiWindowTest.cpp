// The window on a screen with two device pixels per pixel (QT_SCALE_FACTOR=2).
#include "app/CTarnscopeDlg.h"
#include "diagnosis/CShowResultDialog.h"
#include "sim/Scenario.h"

#include <QGuiApplication>
#include <QImageReader>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace tarnscope {
namespace {

// Runs with a device pixel ratio of 2 and waits up to 15 seconds for the automatic diagnosis of
// the simulated frame. The shown picture has twice the pixels of its logical size, 760 x 590
// becoming 1520 x 1180.
TEST(HiDpiWindow, PictureIsDrawnForTheScreenAndSavedAtItsOwnSize)
{
    ASSERT_EQ(qApp->devicePixelRatio(), 2) << "runs with QT_SCALE_FACTOR=2";
    const QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    CTarnscopeDlg window(FrameSource::CreateVirtual(DefaultScenario()),
        { .documentsFolder = folder.path().toStdString(), .configPath = folder.filePath("Config.dat").toStdString() });
    window.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.Session().LastDiagnosis().has_value(); }, 15000));

    // Board size 82: a picture of 760 x 590.
    const std::optional<QImage>& shown = window.ResultView()->Picture();
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->devicePixelRatio(), 2);
    EXPECT_EQ(shown->size(), QSize(1520, 1180));
    EXPECT_EQ(shown->deviceIndependentSize(), QSizeF(760, 590));
    // The file written to disk keeps the logical 760 x 590 size, not the doubled one.
    const std::string& saved = window.Session().LastDiagnosis()->picturePath;
    ASSERT_FALSE(saved.empty());
    EXPECT_EQ(QImageReader(QString::fromStdString(saved)).size(), QSize(760, 590));
}

} // namespace
} // namespace tarnscope
