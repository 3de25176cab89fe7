/*
 * Tests the command-line helpers: the bounds and format ParseSeconds accepts, how an option with
 * an optional value decides whether to take the next argument, and the layout of the generated
 * option help.
 */
#include "common/CommandLine.h"

#include <gtest/gtest.h>

namespace tarnscope {
namespace {

TEST(ParseSeconds, AcceptsOnlyFiniteDecimalsInRange)
{
    const struct {
        const char* text;
        std::optional<double> seconds;
    } cases[] = {
        { "0", 0.0 },
        { "2.5", 2.5 },
        { "1e2", 100.0 },
        { "86400", 86400.0 },
        { "86400.5", std::nullopt },
        { "1e300", std::nullopt },
        { "1e999", std::nullopt },
        { "inf", std::nullopt },
        { "infinity", std::nullopt },
        { "nan", std::nullopt },
        { "-1", std::nullopt },
        { "0x10", std::nullopt },
        { "5s", std::nullopt },
        { "", std::nullopt },
        { " 5", std::nullopt },
    };
    // The limit 86400 is inclusive, so 86400 passes and 86400.5 fails. Exponents are read, but
    // signs, hex, units, leading spaces, infinities, NaN and overflow are all refused.
    for (const auto& c : cases)
        EXPECT_EQ(ParseSeconds(c.text, 86400), c.seconds) << '"' << c.text << '"';
}

TEST(ParseCommandLine, OptionalValuesTakeOnlyWhatIsNoOption)
{
    std::optional<std::string> frame;
    bool flag = false;
    const std::vector<OptionSpec> options = {
        { "frame", 0, OptionValue::Optional, "F", "",
            [&](const std::string& value) {
                frame = value;
                return std::string();
            } },
        FlagOption("flag", "", flag),
    };
    // A bare --frame applies an empty value. The next argument becomes the value only when it is
    // not itself an option.
    const struct {
        std::vector<std::string> args;
        std::optional<std::string> frame; // none: --frame was not applied
        std::vector<std::string> operands;
    } cases[] = {
        { { "--frame" }, "", {} },
        { { "--frame", "--flag" }, "", {} },
        { { "--frame", "a", "b" }, "a", { "b" } },
        { { "--frame=a", "b" }, "a", { "b" } },
        { { "--frame=", "b" }, "", { "b" } },
        { { "b", "--", "--frame" }, std::nullopt, { "b", "--frame" } },
    };
    for (const auto& c : cases) {
        // Reset for each case so that an expected nullopt means the callback never ran, as when --
        // turns a later --frame into an operand.
        frame.reset();
        std::string error;
        const auto operands = ParseCommandLine(c.args, options, error);
        ASSERT_TRUE(operands) << error;
        EXPECT_EQ(*operands, c.operands) << testing::PrintToString(c.args);
        EXPECT_EQ(frame, c.frame) << testing::PrintToString(c.args);
    }
}

TEST(OptionsHelp, AlignsAndWrapsDescriptions)
{
    bool flag = false;
    OptionSpec help = FlagOption("help", "show this help and exit", flag);
    help.shortName = 'h';
    const std::vector<OptionSpec> options = { { "wait", 0, OptionValue::Required, "SECONDS",
                                                  "how long to wait for a frame before giving up on it; the default "
                                                  "is ten seconds",
                                                  {} },
        help };
    // Descriptions start at column 28 and wrap at 80: the first line is 28 plus 52 characters, so
    // "the" moves down. An option without a short name is indented past where "-h, " would go.
    EXPECT_EQ(OptionsHelp(options),
        "      --wait=SECONDS        how long to wait for a frame before giving up on it;\n"
        "                            the default is ten seconds\n"
        "  -h, --help                show this help and exit\n");
}

} // namespace
} // namespace tarnscope
