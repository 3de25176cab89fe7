// The session side of `watch`: one axis scanned without the automatic
// diagnosis, then the frame out of diagnosis mode.
#include "app/FrameSession.h"
#include "app/FrameSource.h"
#include "cli/ConsoleView.h"
#include "common/TimerIds.h"
#include "sim/Scenario.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

namespace tarnscope {
namespace {

template<typename Predicate> bool ProcessEventsUntil(Predicate done, int timeoutMs = 10000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

class WatchSession : public ::testing::Test {
protected:
    void SetUp() override
    {
        source = FrameSource::CreateVirtual(DefaultScenario());
        FrameSession::Options options;
        options.documentsFolder = folder.path().toStdString();
        options.configPath = folder.filePath("Config.dat").toStdString();
        options.diagnoseOnConnect = false;
        session = std::make_unique<FrameSession>(source->Backend(), clock, prompt, view, &context, options);
        source->Start([this] { session->OnDeviceChange(); });
        session->Start();
    }
    void TearDown() override
    {
        session->Shutdown();
        source->Stop();
    }

    QTemporaryDir folder;
    SteadyClock clock;
    ConsoleView view { true };
    ConsolePrompt prompt;
    QObject context;
    std::unique_ptr<FrameSource> source;
    std::unique_ptr<FrameSession> session;
};

TEST_F(WatchSession, ScansOneAxisWithoutADiagnosisAndLeavesDiagnosisModeAtTheEnd)
{
    FrameLink& link = session->Link();
    ASSERT_TRUE(ProcessEventsUntil([&] { return link.m_bHandshakeDone.load(); }));
    for (const int timer : { TIMER_SCAN_X, TIMER_PROGRESS, TIMER_SWITCH_AXIS })
        EXPECT_FALSE(session->Timers().isTimerActive(timer)) << "no automatic diagnosis on connection";

    session->StartAxisScan(SCAN_AXIS_Y);
    auto map = std::make_unique<LightMap>();
    ASSERT_TRUE(ProcessEventsUntil([&] {
        session->Lights().CopyTo(*map);
        return map->Led(SCAN_AXIS_Y, 50).dark >= 3;
    }));
    EXPECT_EQ(map->Range(SCAN_AXIS_Y), (AxisRange { 0, 232 }));
    // The confirmation stops the scan start through the event queue, which the
    // light map does not wait for.
    EXPECT_TRUE(ProcessEventsUntil([&] { return !session->Timers().isTimerActive(TIMER_SCAN_Y); }))
        << "the frame confirmed the scan";
    EXPECT_TRUE(link.PacketLogCopy().empty()) << "nothing collected for a diagnosis";

    EXPECT_TRUE(session->EndAxisScan());
    EXPECT_TRUE(link.m_bPauseReading);
    // Reading again, a frame still in diagnosis mode would go on streaming;
    // one out of it stops once what it sent before is read.
    link.m_bPauseReading = false;
    std::uint64_t seen = session->Lights().Changes();
    QElapsedTimer quiet;
    quiet.start();
    EXPECT_TRUE(ProcessEventsUntil([&] {
        if (const std::uint64_t now = session->Lights().Changes(); now != seen) {
            seen = now;
            quiet.restart();
        }
        return quiet.elapsed() >= 500;
    })) << "the frame still scans";
}

} // namespace
} // namespace tarnscope
