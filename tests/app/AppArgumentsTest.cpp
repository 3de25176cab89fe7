// The window program's command line, and the frames its --virtual names.
#include "app/CTarnscopeApp.h"
#include "app/FrameSource.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

namespace tarnscope {
namespace {

// Each case gives an argument list and the expected frame, report files and error. The frame value
// may be attached with "=" or given as the next argument, and "default" names VIRTUAL_DEFAULT.
// After "--", "-b.rep" counts as a report. A report combined with --virtual, --trace or
// --light-plot is still parsed but sets the noFrame error.
TEST(AppArguments, VirtualReportsHelpVersionAndErrors)
{
    const std::string noFrame
        = "reports open without a frame: --virtual, --trace and --light-plot do not go with FILE.rep";
    const struct {
        std::vector<std::string> args;
        std::optional<std::string> frame;
        std::vector<std::string> reports;
        std::string error;
    } cases[] = {
        { {}, std::nullopt, {}, "" },
        { { "--virtual" }, VIRTUAL_DEFAULT, {}, "" },
        { { "--virtual", "default" }, VIRTUAL_DEFAULT, {}, "" },
        { { "--virtual=scenario.json" }, "scenario.json", {}, "" },
        { { "--virtual", "scenario.json" }, "scenario.json", {}, "" },
        { { "--bogus" }, std::nullopt, {}, "unknown option '--bogus'" },
        { { "a.rep", "--", "-b.rep" }, std::nullopt, { "a.rep", "-b.rep" }, "" },
        { { "--virtual=scenario.json", "a.rep" }, "scenario.json", { "a.rep" }, noFrame },
        { { "a.rep", "--light-plot" }, std::nullopt, { "a.rep" }, noFrame },
        { { "--trace", "t.hid", "a.rep" }, std::nullopt, { "a.rep" }, noFrame },
    };
    for (const auto& c : cases) {
        const AppArguments parsed = ParseAppArguments(c.args);
        EXPECT_EQ(parsed.virtualFrame, c.frame) << testing::PrintToString(c.args);
        EXPECT_EQ(parsed.reports, c.reports) << testing::PrintToString(c.args);
        EXPECT_EQ(parsed.error, c.error) << testing::PrintToString(c.args);
    }
    // The single flags are checked one by one, and the help text must mention every accepted form.
    EXPECT_TRUE(ParseAppArguments(std::vector<std::string> { "-h" }).help);
    EXPECT_TRUE(ParseAppArguments(std::vector<std::string> { "--version" }).version);
    EXPECT_TRUE(ParseAppArguments(std::vector<std::string> { "--light-plot" }).lightPlot);
    EXPECT_EQ(ParseAppArguments(std::vector<std::string> { "--trace=t.hid" }).trace, "t.hid");
    for (const char* text : { "--virtual[=SCENARIO]", "--trace=FILE", "--light-plot", "FILE.rep" })
        EXPECT_NE(AppHelp().find(text), std::string::npos) << text;
}

// With no value Create gives a real source, whose name is not "virtual". The built-in default, a
// scenario JSON and a recorded .hid file all give a source named "virtual".
TEST(FrameSource, VirtualValueNamesTheFrames)
{
    InputError error;
    const auto real = FrameSource::Create(std::nullopt, error);
    ASSERT_TRUE(real);
    EXPECT_NE(real->SourceName(), "virtual");
    const auto builtIn = FrameSource::Create(VIRTUAL_DEFAULT, error);
    ASSERT_TRUE(builtIn);
    EXPECT_EQ(builtIn->SourceName(), "virtual");
    EXPECT_TRUE(FrameSource::Create(std::string(TARNSCOPE_SOURCE_DIR) + "/scenarios/healthy.json", error));
    // The process id in the name keeps concurrent runs apart. The file is removed right after
    // Create and before the assertion, so a failure leaves nothing behind; Create must therefore
    // have read the file already.
    const std::filesystem::path recording
        = std::filesystem::temp_directory_path() / ("tarnscope-recording-" + std::to_string(::getpid()) + ".hid");
    std::ofstream(recording) << "D: 0\nR: 2 c0 c0\nN: frame\nI: 3 a3f0 d400\n";
    const auto replay = FrameSource::Create(recording.string(), error);
    std::filesystem::remove(recording);
    ASSERT_TRUE(replay) << error.message;
    EXPECT_EQ(replay->SourceName(), "virtual");

    // A missing file makes Create return nothing, with fault Unreadable and a message made of the
    // path followed by the system's error text.
    EXPECT_FALSE(FrameSource::Create(std::string("/nonexistent/scenario.json"), error));
    EXPECT_EQ(error.fault, InputFault::Unreadable);
    EXPECT_EQ(error.message, "/nonexistent/scenario.json: No such file or directory");
}

} // namespace
} // namespace tarnscope
