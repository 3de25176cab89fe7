// Work spread over the cores, results taken in order on the caller's thread.
#include "common/InOrderOnAllCores.h"

#include <gtest/gtest.h>
#include <string>
#include <thread>

namespace tarnscope {
namespace {

TEST(InOrderOnAllCores, HandsEveryResultOverInIndexOrderOnTheCallersThread)
{
    constexpr std::size_t COUNT = 200;
    const std::thread::id caller = std::this_thread::get_id();
    std::vector<std::string> used;
    bool usedElsewhere = false;
    InOrderOnAllCores<std::string>(
        COUNT,
        [](std::size_t i) {
            // Later items finish first now and then, so results arrive out of order.
            if (i % 7 == 0)
                std::this_thread::yield();
            return std::to_string(i);
        },
        [&](std::string& result) {
            usedElsewhere = usedElsewhere || std::this_thread::get_id() != caller;
            used.push_back(result);
        });
    ASSERT_EQ(used.size(), COUNT);
    for (std::size_t i = 0; i < COUNT; ++i)
        EXPECT_EQ(used[i], std::to_string(i));
    EXPECT_FALSE(usedElsewhere);
}

TEST(InOrderOnAllCores, NothingToDoCallsNothing)
{
    bool called = false;
    InOrderOnAllCores<int>(
        0, [&](std::size_t) { return called = true, 0; }, [&](int&) { called = true; });
    EXPECT_FALSE(called);
}

} // namespace
} // namespace tarnscope
