/*
 * Drives CAdvanceDialog with synthetic Qt events instead of a running event loop. Each fixture
 * parents the dialog to a plain widget and appends every advanceNotice signal to a list, in order.
 * Buttons are found by their numeric object names, and the countdown is the dialog's first QTimer
 * child. The tests check the layout in dialog units, which keys and buttons close the dialog and
 * with which notice pair, how the pass buttons restart the countdown, that positions posted from
 * another thread appear only after events are processed, and that both drawings survive repaints.
 */
#include "advance/CAdvanceDialog.h"
#include "widgets/DialogUnits.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <QTimer>
#include <QTimerEvent>
#include <gtest/gtest.h>
#include <thread>
#include <utility>
#include <vector>

namespace tarnscope {
namespace {

using Notice = std::pair<int, int>;
using Notices = std::vector<Notice>;

class AdvanceDialogTest : public ::testing::Test {
protected:
    // The signal is connected in the constructor, so every notice raised during a test is kept as
    // a (first, second) pair in the order it was emitted.
    AdvanceDialogTest()
    {
        QObject::connect(&dialog, &CAdvanceDialog::advanceNotice,
            [this](int first, int second) { notices.emplace_back(first, second); });
    }

    // Each button's object name is its numeric id. An unknown id gives nullptr, which is why the
    // layout test asserts before it dereferences.
    QPushButton* Button(int id) const { return dialog.findChild<QPushButton*>(QString::number(id)); }
    QTimer* Countdown() const { return dialog.findChild<QTimer*>(); }

    // Delivers one tick of the countdown timer without waiting for it.
    void Tick()
    {
        // QTimer emits timeout when it receives a timer event that carries its own id. Sending one
        // directly therefore runs one countdown tick synchronously, and the test does not wait out
        // the 1000 ms interval.
        QTimerEvent tick(Countdown()->timerId());
        QApplication::sendEvent(Countdown(), &tick);
    }

    void PressKey(QWidget* target, int key)
    {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(target, &press);
    }

    // The parent is declared before the dialog so that it exists when the dialog is built. Members
    // are destroyed in reverse order, so the dialog goes first.
    QWidget parent;
    CAdvanceDialog dialog { &parent };
    Notices notices;
};

TEST_F(AdvanceDialogTest, ButtonsKeepTheirOrderInTheLeftColumn)
{
    const DialogBaseUnits units = BaseUnitsOf(dialog.font());
    const std::pair<int, const char*> buttons[] = {
        { 1029, "From Left To Right" },
        { 1028, "From Up To Down" },
        { 1030, "Show Result" },
        { 2, "Close" },
    };
    // Tops in dialog units, one for each button in the same order. Every button sits at x 7 and is
    // 106 wide and 22 high; the font's base units convert these to pixels.
    const int tops[] = { 41, 67, 95, 123 };
    for (std::size_t i = 0; i < std::size(buttons); ++i) {
        QPushButton* button = Button(buttons[i].first);
        ASSERT_NE(button, nullptr) << buttons[i].first;
        EXPECT_EQ(button->text(), buttons[i].second);
        EXPECT_EQ(button->geometry(), DialogUnitsToPixels(units, 7, tops[i], 106, 22));
    }
    // Pass button 1029 is the default button, and the dialog has no window frame.
    EXPECT_TRUE(Button(1029)->isDefault());
    EXPECT_TRUE(dialog.windowFlags() & Qt::FramelessWindowHint);
}

TEST_F(AdvanceDialogTest, EscapeClosesWithOneNoticeAndEnterDoesNothing)
{
    struct Case {
        int key;
        bool toButton; // else to the dialog itself
        Notices expected;
        bool visibleAfter;
    };
    // Escape closes the dialog with the single notice (1, 1), whether it is sent to the dialog or
    // to a button. Return and Enter leave the dialog open with no notice. In every case the
    // countdown ends up inactive.
    const Case cases[] = {
        { Qt::Key_Escape, false, { { 1, 1 } }, false },
        { Qt::Key_Escape, true, { { 1, 1 } }, false },
        { Qt::Key_Return, false, {}, true },
        { Qt::Key_Return, true, {}, true },
        { Qt::Key_Enter, true, {}, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        notices.clear();
        dialog.show();
        // The cast gives both branches of the conditional the same pointer type.
        PressKey(c.toButton ? static_cast<QWidget*>(Button(1029)) : &dialog, c.key);
        EXPECT_EQ(notices, c.expected);
        EXPECT_EQ(dialog.isVisible(), c.visibleAfter);
        EXPECT_FALSE(Countdown()->isActive());
    }
}

TEST_F(AdvanceDialogTest, CloseButtonAndShowResultHideWithTheirNotices)
{
    // Close (id 2) reports (1, 1), the same as Escape. Show Result (1030) reports (0, 1). Both
    // hide the dialog.
    const std::pair<int, Notice> cases[] = { { 2, { 1, 1 } }, { 1030, { 0, 1 } } };
    for (const auto& [id, notice] : cases) {
        notices.clear();
        dialog.show();
        Button(id)->click();
        EXPECT_EQ(notices, Notices { notice }) << id;
        EXPECT_FALSE(dialog.isVisible()) << id;
    }
}

TEST_F(AdvanceDialogTest, PassButtonRestartsTheCountdownAtItsStartValue)
{
    // Pass button 1029 sends (1, 0) and starts a 1-second countdown whose text stays empty until
    // the first tick. Each tick shows the remaining count and then lowers it, so the second tick
    // shows "29".
    Button(1029)->click();
    EXPECT_EQ(notices, (Notices { { 1, 0 } }));
    EXPECT_TRUE(Countdown()->isActive());
    EXPECT_EQ(Countdown()->interval(), 1000);
    EXPECT_TRUE(dialog.CountdownText().isEmpty());
    Tick();
    Tick();
    EXPECT_EQ(dialog.CountdownText(), "29");

    // Button 1028 sends (0, 0) and resets the count to 25, so the next tick shows "25". The 25
    // ticks after that show 24 down to 0, and the timer stops at "0".
    Button(1028)->click();
    EXPECT_EQ(notices, (Notices { { 1, 0 }, { 0, 0 } }));
    EXPECT_EQ(dialog.SecondsLeft(), 25);
    Tick();
    EXPECT_EQ(dialog.CountdownText(), "25");
    for (int i = 0; i < 25; ++i)
        Tick();
    EXPECT_EQ(dialog.CountdownText(), "0");
    EXPECT_FALSE(Countdown()->isActive());
}

TEST_F(AdvanceDialogTest, PositionFromAnotherThreadShowsOnceTheEventLoopRuns)
{
    // The call made on a worker thread leaves the text unchanged until processEvents runs. The
    // update is therefore queued to the dialog's thread rather than applied at once.
    std::thread worker([this] { dialog.ShowCurrentPos(17); });
    worker.join();
    EXPECT_TRUE(dialog.PositionText().isEmpty());
    QCoreApplication::processEvents();
    EXPECT_EQ(dialog.PositionText(), "Current Pos: 17 ");

    // Two -1 positions posted back to back end in the "interference" text once the queue is
    // drained.
    std::thread interference([this] {
        dialog.ShowCurrentPos(-1);
        dialog.ShowCurrentPos(-1);
    });
    interference.join();
    QCoreApplication::processEvents();
    EXPECT_EQ(dialog.PositionText(), "Current Pos: interference");

    // A call from the test's own thread is also applied only when events are processed.
    dialog.ShowCurrentPos(0);
    QCoreApplication::processEvents();
    EXPECT_EQ(dialog.PositionText(), "Current Pos: 0 ");
}

// Both drawings are state, so any repaint (here a grab) shows them again.
TEST_F(AdvanceDialogTest, RepaintKeepsPositionAndCountdown)
{
    // On an 800 x 600 dialog, the countdown is drawn in the centre square and the position text in
    // the strip at the top left. Both areas are white before anything happens.
    dialog.resize(800, 600);
    const QRect centreSquare(350, 250, 100, 100);
    const QRect positionArea(0, 0, 300, 30);
    // Returns at the first pixel that is not white. The loops include bottom() and right() because
    // a QRect's edges are inclusive.
    const auto inkIn = [](const QImage& image, const QRect& area) {
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                if (image.pixel(x, y) != qRgb(255, 255, 255))
                    return true;
        return false;
    };
    // Converting to RGB32 lets pixel() be compared directly with opaque qRgb white.
    QImage blank = dialog.grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_FALSE(inkIn(blank, centreSquare));
    EXPECT_FALSE(inkIn(blank, positionArea));

    Button(1028)->click();
    Tick();
    dialog.ShowCurrentPos(123);
    QCoreApplication::processEvents();
    // Two grabs must each show both drawings, and the square to the right of centre must stay
    // blank, so the ink stays where it belongs.
    for (int repaint = 0; repaint < 2; ++repaint) {
        const QImage shot = dialog.grab().toImage().convertToFormat(QImage::Format_RGB32);
        EXPECT_TRUE(inkIn(shot, centreSquare));
        EXPECT_TRUE(inkIn(shot, positionArea));
        EXPECT_FALSE(inkIn(shot, QRect(500, 250, 100, 100)));
    }
}

} // namespace
} // namespace tarnscope
