// The live light view on the main window, on a simulated frame with dead
// emitters and weak receivers: keys X, M, S, Delete and the scroll keys.
#include "app/CTarnscopeDlg.h"
#include "common/TimerIds.h"
#include "sim/Scenario.h"
#include "widgets/QtUserPrompt.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <gtest/gtest.h>

namespace tarnscope {
namespace {

// LED positions on the scanned axis used by the tests below, both as positions in the strip layout
// and as indexes into the light map; the scenario loaded in SetUp is expected to give them the
// readings their names describe.
constexpr int DEAD_EMITTER = 70;
constexpr int WEAK_RECEIVER = 140;
constexpr int HEALTHY = 100;
// Stopping these in SetUp leaves only the scanning that the tested keys start.
constexpr int SEQUENCER_TIMERS[] = { TIMER_SCAN_X, TIMER_SCAN_Y, TIMER_PROGRESS, TIMER_SWITCH_AXIS, TIMER_FINISH };

// Pumps the event loop for at most 10 ms at a time until `done` holds or the timeout passes; the
// last `done()` is evaluated again so a condition met during the final pump still counts as
// success.
template<typename Predicate> bool ProcessEventsUntil(Predicate done, int timeoutMs = 10000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

// Looks up the drawn bar by its LED position, not by index, because `bars` holds only the LEDs
// currently on screen; returns nullptr when the LED is scrolled out of view or the bars were
// cleared.
const LedBar* BarOf(const StripLayout& strip, int position)
{
    const auto bar = std::ranges::find(strip.bars, position, &LedBar::position);
    return bar == strip.bars.end() ? nullptr : &*bar;
}

class LightViewTest : public ::testing::Test {
protected:
    // Builds a window on the virtual frame with its documents and Config.dat in a temporary
    // folder, waits until the link handshake is done and the window is active, then keeps the
    // light view the window made; any failed ASSERT here ends the test before its body runs.
    void SetUp() override
    {
        InputError error;
        const auto scenario
            = LoadScenarioFile(std::string(TARNSCOPE_SOURCE_DIR) + "/scenarios/dead-and-weak.json", error);
        ASSERT_TRUE(scenario) << error.message;
        FrameSession::Options options;
        options.documentsFolder = folder.path().toStdString();
        options.configPath = folder.filePath("Config.dat").toStdString();
        window = std::make_unique<CTarnscopeDlg>(FrameSource::CreateVirtual(*scenario), std::move(options));
        // Only the keys scan here, not the diagnosis of the connection.
        for (const int timer : SEQUENCER_TIMERS)
            Session().Timers().stopTimer(timer);
        // Without the handshake, the key presses below would reach a link that is not yet
        // connected.
        ASSERT_TRUE(ProcessEventsUntil([&] { return Session().Link().m_bHandshakeDone.load(); }));
        window->show();
        window->activateWindow();
        // QTest key clicks go to the focus widget, so the window must be active before any Press.
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        view = window->LightView();
        ASSERT_NE(view, nullptr);
    }

    // Sends the key to whichever widget holds focus, or to the window if none does, so each key
    // takes the route a real key press would.
    void Press(Qt::Key key)
    {
        QWidget* focus = QApplication::focusWidget();
        QTest::keyClick(focus ? focus : window.get(), key);
    }

    // Waits until the view has drawn every LED of `axis` `sweeps` times.
    bool WaitForSweeps(int axis, std::uint32_t sweeps)
    {
        return ProcessEventsUntil([&] {
            const LightMap& map = view->Snapshot();
            // The axis check makes sure the view has switched to `axis` and is not just holding
            // old counts; `LedCount(axis) > 0` keeps the index `LedCount - 1` from going negative.
            return view->Layout().axis == axis && map.LedCount(axis) > 0
                && map.Led(axis, map.LedCount(axis) - 1).readings >= sweeps;
        });
    }

    FrameSession& Session() { return window->Session(); }

    // Declared before `window`, so it is destroyed after it and still exists while the window
    // shuts down.
    QTemporaryDir folder;
    std::unique_ptr<CTarnscopeDlg> window;
    // Not owned: it points into `window` and is valid only while `window` lives.
    CLightView* view = nullptr;
};

TEST_F(LightViewTest, ViewKeyShowsTheLightOfTheScannedAxisWithTheSettingsColours)
{
    Session().View().m_lowColour = 0x00FF0000; // blue, as 0x00BBGGRR
    Session().Settings().xLowThreshold = 0x83; // weak receivers read up to 0x82
    Session().Settings().xHighThreshold = 0xF0;
    // X alone selects the axis but must leave the view hidden; M is what shows it.
    Press(Qt::Key_X);
    EXPECT_FALSE(view->isVisible());
    Press(Qt::Key_M);
    ASSERT_TRUE(view->isVisible());
    EXPECT_EQ(view->geometry(), window->rect()) << "over the whole client area";
    // Three sweeps make sure every LED has readings to be coloured from.
    ASSERT_TRUE(WaitForSweeps(SCAN_AXIS_X, 3));
    EXPECT_EQ(view->Layout().ledCount, 336);
    EXPECT_EQ(view->Layout().firstLed, 0) << "on light range 0";

    const QImage shot = view->grab().toImage();
    const StripLayout& strip = view->Layout();
    const auto colourOf = [&](int position) {
        const LedBar* bar = BarOf(strip, position);
        // Samples the bottom row inside the bar: a bar at y=200 with height 50 is read at row 249.
        // A missing bar yields an invalid QColor, so the check fails rather than crashes.
        return bar ? QColor(shot.pixel(bar->bar.x, bar->bar.y + bar->bar.height - 1)) : QColor();
    };
    EXPECT_EQ(colourOf(DEAD_EMITTER), QColor(0, 0, 255)) << "below the low threshold: the low colour";
    EXPECT_EQ(colourOf(WEAK_RECEIVER), QColor(0, 0, 255));
    EXPECT_EQ(colourOf(HEALTHY), QColor::fromRgba(ARGB_GREEN));
    EXPECT_EQ(colourOf(1), QColor(0xA0, 0xA0, 0xA0)) << "never counted";

    Press(Qt::Key_M);
    EXPECT_FALSE(view->isVisible());
}

TEST_F(LightViewTest, PauseFreezesItDeleteStartsItOverAndAnotherAxisTakesIt)
{
    Press(Qt::Key_X);
    Press(Qt::Key_M);
    ASSERT_TRUE(WaitForSweeps(SCAN_AXIS_X, 2));

    Press(Qt::Key_S);
    ASSERT_TRUE(Session().Link().m_bPauseReading);
    // The first wait lets any reading already in flight arrive before the value is frozen.
    QTest::qWait(200);
    const std::uint32_t frozen = view->Snapshot().Led(SCAN_AXIS_X, HEALTHY).readings;
    QTest::qWait(300);
    EXPECT_EQ(view->Snapshot().Led(SCAN_AXIS_X, HEALTHY).readings, frozen) << "nothing read while paused";
    EXPECT_NE(view->Layout().title.find("Pause"), std::string::npos);

    Press(Qt::Key_Delete);
    // Checked with no events processed, so the clearing must happen during the key press itself.
    EXPECT_EQ(view->Snapshot().Led(SCAN_AXIS_X, HEALTHY).readings, 0u) << "cleared at once";
    EXPECT_TRUE(view->Layout().bars.empty());

    Press(Qt::Key_S);
    ASSERT_TRUE(WaitForSweeps(SCAN_AXIS_X, 1)) << "the LEDs come back";

    Press(Qt::Key_Y);
    ASSERT_TRUE(WaitForSweeps(SCAN_AXIS_Y, 2));
    EXPECT_EQ(view->Layout().ledCount, 232);
    // `rfind(s, 0) == 0` is a starts-with test on the title.
    EXPECT_EQ(view->Layout().title.rfind("Y axis", 0), 0u) << view->Layout().title;
}

TEST_F(LightViewTest, ScrollKeysAndWheelMoveItFromTheLightRange)
{
    Session().Settings().lightRangeIndex = 1;
    Press(Qt::Key_X);
    Press(Qt::Key_M);
    ASSERT_TRUE(WaitForSweeps(SCAN_AXIS_X, 1));
    const StripLayout& strip = view->Layout();
    ASSERT_LT(strip.visibleLeds, strip.ledCount) << "the axis is wider than the window";
    // Light range 1 is expected to start at LED 64, but the first shown LED is clamped so the
    // strip never scrolls past its end: with 336 LEDs and 300 visible it is min(64, 36) = 36.
    const int rangeStart = std::min(64, strip.ledCount - strip.visibleLeds);
    EXPECT_EQ(strip.firstLed, rangeStart);
    ASSERT_TRUE(strip.lightRangeMark);
    // The mark sits at the range start's offset from the first shown LED: with rangeStart 36 and a
    // pitch of 3 px it is 84 px right of the plot.
    EXPECT_EQ(strip.lightRangeMark->x, strip.plot.x + (64 - rangeStart) * strip.ledPitch);

    Press(Qt::Key_PageUp);
    EXPECT_EQ(view->Layout().firstLed, 0);
    // Each scroll step moves the strip by 8 LEDs, starting from the 0 that PageUp gave.
    Press(Qt::Key_Down);
    EXPECT_EQ(view->Layout().firstLed, 8);
    // An angle delta of -120 is one wheel notch turned toward the user.
    QWheelEvent wheel(QPointF(10, 10), window->mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, -120), Qt::NoButton,
        Qt::NoModifier, Qt::NoScrollPhase, false);
    // Over the view a wheel turn the view leaves reaches the window, as here.
    QApplication::sendEvent(window.get(), &wheel);
    EXPECT_EQ(view->Layout().firstLed, 16) << "a turn toward the user scrolls on";
    Press(Qt::Key_Up);
    Press(Qt::Key_Up);
    Press(Qt::Key_Up);
    // Three steps up from 16 give 8, 0, then stay clamped at 0.
    EXPECT_EQ(view->Layout().firstLed, 0);

    Press(Qt::Key_M);
    Press(Qt::Key_M);
    // Hiding and showing the view again returns it to the light range and drops the scrolling.
    EXPECT_EQ(view->Layout().firstLed, rangeStart) << "shown again on the light range";
}

} // namespace
} // namespace tarnscope
