#include "cli/CliOptions.h"

#include "device/Protocol.h"

#include <gtest/gtest.h>

namespace tarnscope {
namespace {

std::optional<CliOptions> Parse(std::vector<std::string> args)
{
    std::string error;
    return ParseCliOptions(args, error);
}

TEST(CliOptions, ReadsEachCommandsOptions)
{
    const auto diagnose
        = Parse({ "diagnose", "--virtual", "s.json", "--json", "--wait", "2.5", "--dump-state", "d", "--save", "r" });
    ASSERT_TRUE(diagnose);
    EXPECT_EQ(diagnose->command, CliCommand::Diagnose);
    EXPECT_TRUE(diagnose->useVirtual);
    EXPECT_EQ(diagnose->scenarioPath, "s.json");
    EXPECT_TRUE(diagnose->json);
    EXPECT_EQ(diagnose->waitSeconds, 2.5);
    EXPECT_EQ(diagnose->dumpStatePath, "d");
    EXPECT_EQ(diagnose->savePath, "r");

    const auto builtIn = Parse({ "diagnose", "--virtual", "--json" });
    ASSERT_TRUE(builtIn);
    EXPECT_TRUE(builtIn->useVirtual);
    EXPECT_FALSE(builtIn->scenarioPath);

    const auto advance = Parse({ "advance", "--pass", "y", "--pass", "x", "--seconds", "3" });
    ASSERT_TRUE(advance);
    EXPECT_EQ(advance->passes, (std::vector<int> { SCAN_AXIS_Y, SCAN_AXIS_X }));
    EXPECT_EQ(advance->passSeconds, 3);
    EXPECT_EQ(Parse({ "advance" })->passes, (std::vector<int> { SCAN_AXIS_X, SCAN_AXIS_Y }));

    EXPECT_EQ(Parse({ "analyse", "state.json" })->statePath, "state.json");
    EXPECT_EQ(Parse({})->command, CliCommand::Help);
    EXPECT_EQ(Parse({ "diagnose", "--help" })->command, CliCommand::Help);
}

TEST(CliOptions, ReadsRecordAndTraceOptions)
{
    const auto traced = Parse({ "diagnose", "--virtual", "t.hid", "--fast-replay", "--trace", "again.hid" });
    ASSERT_TRUE(traced);
    EXPECT_EQ(traced->scenarioPath, "t.hid");
    EXPECT_TRUE(traced->fastReplay);
    EXPECT_EQ(traced->tracePath, "again.hid");
    EXPECT_EQ(Parse({ "advance", "--trace", "a.hid" })->tracePath, "a.hid");

    const auto capture = Parse({ "record", "out.hid", "--seconds", "4", "--virtual" });
    ASSERT_TRUE(capture);
    EXPECT_EQ(capture->command, CliCommand::Record);
    EXPECT_EQ(capture->recordMode, RecordMode::Capture);
    EXPECT_EQ(capture->tracePath, "out.hid");
    EXPECT_EQ(capture->captureSeconds, 4);
    EXPECT_EQ(Parse({ "record", "out.hid" })->captureSeconds, 15);

    const auto diagnose = Parse({ "record", "--diagnose", "out.hid", "--save", "r.rep", "--json" });
    ASSERT_TRUE(diagnose);
    EXPECT_EQ(diagnose->recordMode, RecordMode::Diagnose);
    EXPECT_EQ(diagnose->savePath, "r.rep");

    const auto advance = Parse({ "record", "out.hid", "--advance", "--pass", "y", "--seconds", "3" });
    ASSERT_TRUE(advance);
    EXPECT_EQ(advance->recordMode, RecordMode::Advance);
    EXPECT_EQ(advance->passes, (std::vector<int> { SCAN_AXIS_Y }));
    EXPECT_EQ(advance->passSeconds, 3) << "--seconds is the pass length there";
    EXPECT_EQ(Parse({ "record", "o.hid", "--advance" })->passes, (std::vector<int> { SCAN_AXIS_X, SCAN_AXIS_Y }));
}

TEST(CliOptions, RejectsWhatACommandDoesNotTake)
{
    const std::vector<std::vector<std::string>> bad = {
        { "scan" },
        { "diagnose", "--wait", "-1" },
        { "diagnose", "--wait", "soon" },
        { "diagnose", "--pass", "x" },
        { "analyse" },
        { "analyse", "a.json", "b.json" },
        { "analyse", "a.json", "--virtual" },
        { "advance", "--save", "r.rep" },
        { "advance", "--seconds" },
        { "analyse", "a.json", "--trace", "t.hid" },
        { "diagnose", "--trace" },
        { "record" },
        { "record", "--virtual", "s.json" },
        { "record", "o.hid", "--trace", "t.hid" },
        { "record", "o.hid", "p.hid" },
        { "record", "o.hid", "--diagnose", "--advance" },
        { "record", "o.hid", "--save", "r.rep" },
        { "record", "o.hid", "--diagnose", "--pass", "x" },
        { "analyse", "a.json", "--fast-replay" },
    };
    for (const auto& args : bad) {
        std::string error;
        EXPECT_FALSE(ParseCliOptions(args, error)) << args[0] << " " << (args.size() > 1 ? args[1] : "");
        EXPECT_FALSE(error.empty());
    }
}

} // namespace
} // namespace tarnscope
