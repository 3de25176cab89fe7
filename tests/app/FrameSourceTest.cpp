// Where frame notices come from: the simulated frames of a scenario.
#include "app/FrameSource.h"

#include "sim/Scenario.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <gtest/gtest.h>

namespace tarnscope {
namespace {

// The frames plugged at start-up are connected by the procedure the program
// runs once at start; their notices must not run it a second time (a refusal
// would be shown twice).
TEST(FrameSource, StartUpPlugsGiveNoNotice)
{
    Scenario scenario;
    for (const char* name : { "first", "second" }) {
        FrameSpec frame;
        frame.name = name;
        scenario.frames.push_back(frame);
    }
    scenario.timeline = { { 0, TimelineEvent::Action::Plug, "first" }, { 0, TimelineEvent::Action::Plug, "second" },
        { 1000, TimelineEvent::Action::Unplug, "second" } };
    const auto source = FrameSource::CreateVirtual(scenario);
    std::vector<std::size_t> interfacesSeen;
    source->Start([&] { interfacesSeen.push_back(source->Backend().enumerate().size()); });
    EXPECT_EQ(source->Backend().enumerate().size(), 4u) << "in place when Start returns";

    QElapsedTimer waited;
    waited.start();
    while (interfacesSeen.empty() && waited.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_FALSE(interfacesSeen.empty());
    EXPECT_EQ(interfacesSeen.front(), 2u) << "the first notice is the unplug at one second";
    source->Stop();
}

} // namespace
} // namespace tarnscope
