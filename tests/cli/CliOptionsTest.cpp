/*
 * Drives ParseCliArguments with argument vectors and checks the CliParse it returns: a matched
 * command with its CliOptions filled in, or no command plus a one-line error and a try-help hint,
 * or printed text for help and version requests. Options accept both "--name value" and
 * "--name=value", --virtual's value is optional, and "--" ends option parsing. Each command
 * accepts only its own options, and some options are checked against each other. The help tests
 * tie CliHelp, CommandHelp, CliCommands and CliExitCodes together so every command, option and
 * exit code is listed within 80 columns.
 */
#include "cli/CliOptions.h"

#include "app/FrameSource.h"
#include "common/Version.h"
#include "device/Protocol.h"

#include <gtest/gtest.h>
#include <sstream>

namespace tarnscope {
namespace {

// Taking the vector by value lets callers pass a braced list directly.
CliParse Parse(std::vector<std::string> args)
{
    return ParseCliArguments(args);
}

// The options of a run, or a failure naming the usage error.
std::optional<CliOptions> Options(std::vector<std::string> args)
{
    CliParse parse = Parse(args);
    // A parse error or a missing command fails the calling test; with no command, nullopt is
    // returned so the caller's ASSERT_TRUE stops there.
    EXPECT_EQ(parse.error, "");
    EXPECT_NE(parse.command, nullptr);
    if (!parse.command)
        return std::nullopt;
    // The command is picked by the first argument, so its name must match that argument exactly.
    EXPECT_EQ(parse.command->name, args.front());
    return parse.options;
}

TEST(CliOptions, ReadsEachCommandsOptionsWithOrWithoutEquals)
{
    // Spaced and "=" forms are mixed in one call; --dump-state and --save take the following
    // argument as their value.
    const auto diagnose
        = Options({ "diagnose", "--virtual", "s.json", "--json", "--wait=2.5", "--dump-state", "d", "--save=r.rep" });
    ASSERT_TRUE(diagnose);
    EXPECT_EQ(diagnose->virtualFrame, "s.json");
    EXPECT_TRUE(diagnose->json);
    EXPECT_EQ(diagnose->waitSeconds, 2.5);
    EXPECT_EQ(diagnose->dumpStatePath, "d");
    EXPECT_EQ(diagnose->savePath, "r.rep");

    const auto advance = Options({ "advance", "--pass", "y", "--pass=x", "--seconds", "3", "--save", "a.rep" });
    ASSERT_TRUE(advance);
    // Repeated --pass values are kept in the order given; with no --pass, Passes() yields X and
    // then Y.
    EXPECT_EQ(advance->Passes(), (std::vector<int> { SCAN_AXIS_Y, SCAN_AXIS_X }));
    EXPECT_EQ(advance->passSeconds, 3);
    EXPECT_EQ(advance->savePath, "a.rep");
    EXPECT_EQ(Options({ "advance" })->Passes(), (std::vector<int> { SCAN_AXIS_X, SCAN_AXIS_Y }));

    EXPECT_EQ(Options({ "analyse", "state.json" })->operands, std::vector<std::string> { "state.json" });
    // After "--", an argument starting with "-" is taken as an operand, not an option.
    EXPECT_EQ(Options({ "analyse", "--", "-state.json" })->operands, std::vector<std::string> { "-state.json" });
    // virtualFrame stays empty unless --virtual appears.
    EXPECT_FALSE(Options({ "diagnose" })->virtualFrame) << "real frames unless --virtual";
    EXPECT_TRUE(Options({ "diagnose", "--light-plot" })->lightPlot);
    EXPECT_FALSE(Options({ "diagnose" })->lightPlot);

    const auto watch = Options({ "watch", "--virtual", "--axis", "y", "--seconds=3", "--csv", "w.csv" });
    ASSERT_TRUE(watch);
    // --virtual followed by another option takes no value and falls back to VIRTUAL_DEFAULT;
    // watchAxis is X unless --axis is given.
    EXPECT_EQ(watch->virtualFrame, VIRTUAL_DEFAULT);
    EXPECT_EQ(watch->watchAxis, SCAN_AXIS_Y);
    EXPECT_EQ(watch->watchSeconds, 3);
    EXPECT_EQ(watch->csvPath, "w.csv");
    EXPECT_EQ(Options({ "watch" })->watchAxis, SCAN_AXIS_X);

    // Operands and options may interleave, and operands are kept in their given order.
    const auto inspect = Options({ "inspect", "a.rep", "--json", "reports" });
    ASSERT_TRUE(inspect);
    EXPECT_EQ(inspect->operands, (std::vector<std::string> { "a.rep", "reports" }));
    EXPECT_TRUE(inspect->json);
    EXPECT_FALSE(inspect->summary);
    const auto summary = Options({ "inspect", "--summary", "reports", "--csv", "-", "--jsonl=rows.jsonl" });
    ASSERT_TRUE(summary);
    EXPECT_TRUE(summary->summary);
    // "-" is stored as the path unchanged.
    EXPECT_EQ(summary->csvPath, "-") << "standard output";
    EXPECT_EQ(summary->jsonlPath, "rows.jsonl");
}

TEST(CliOptions, VirtualTakesTheSameValuesAsTheWindow)
{
    // --virtual has no value when it ends the list or is followed by another option, and the word
    // "default" gives the same VIRTUAL_DEFAULT as no value.
    const struct {
        std::vector<std::string> args;
        std::string frame;
    } cases[] = {
        { { "diagnose", "--virtual" }, VIRTUAL_DEFAULT },
        { { "diagnose", "--virtual", "--json" }, VIRTUAL_DEFAULT },
        { { "diagnose", "--virtual", "default" }, VIRTUAL_DEFAULT },
        { { "diagnose", "--virtual=default" }, VIRTUAL_DEFAULT },
        { { "advance", "--virtual", "two-frames.json" }, "two-frames.json" },
        { { "advance", "--virtual=two-frames.json" }, "two-frames.json" },
    };
    for (const auto& c : cases) {
        const auto options = Options(c.args);
        ASSERT_TRUE(options);
        EXPECT_EQ(options->virtualFrame, c.frame) << testing::PrintToString(c.args);
    }
}

TEST(CliOptions, ReadsRecordAndTraceOptions)
{
    // Trace and replay options combine with a virtual frame file in diagnose and advance.
    const auto traced = Options({ "diagnose", "--virtual", "t.hid", "--fast-replay", "--trace", "again.hid" });
    ASSERT_TRUE(traced);
    EXPECT_EQ(traced->virtualFrame, "t.hid");
    EXPECT_TRUE(traced->fastReplay);
    EXPECT_EQ(traced->tracePath, "again.hid");
    EXPECT_EQ(Options({ "advance", "--trace=a.hid" })->tracePath, "a.hid");

    const auto capture = Options({ "record", "out.hid", "--seconds", "4", "--virtual" });
    ASSERT_TRUE(capture);
    EXPECT_EQ(capture->operands, std::vector<std::string> { "out.hid" });
    EXPECT_EQ(capture->recordSeconds, 4);
    EXPECT_FALSE(capture->recordDiagnose || capture->recordAdvance);
    EXPECT_FALSE(Options({ "record", "out.hid" })->recordSeconds) << "each mode has its own default";

    const auto diagnose = Options({ "record", "--diagnose", "out.hid", "--save", "r.rep", "--json" });
    ASSERT_TRUE(diagnose);
    EXPECT_TRUE(diagnose->recordDiagnose);
    EXPECT_EQ(diagnose->savePath, "r.rep");

    // --advance may come after the operand, and with it record accepts --pass and --seconds.
    const auto advance = Options({ "record", "out.hid", "--advance", "--pass", "y", "--seconds", "3" });
    ASSERT_TRUE(advance);
    EXPECT_TRUE(advance->recordAdvance);
    EXPECT_EQ(advance->Passes(), (std::vector<int> { SCAN_AXIS_Y }));
    EXPECT_EQ(advance->recordSeconds, 3);
}

TEST(CliOptions, UsageErrorsAreOneLineAndPointToTheHelp)
{
    // Control characters in user input appear in errors as escapes (a newline as \n, ESC as \x1B),
    // so each error stays one line. Seconds must be a finite number from 0 to 86400, so "inf",
    // "1e300" and "-1" fail. Unknown, misplaced and conflicting options each have their own
    // wording, including rules between options such as --csv and --jsonl needing --summary.
    const struct {
        std::vector<std::string> args;
        std::string error;
    } cases[] = {
        { {}, "missing command" },
        { { "scan" }, "unknown command 'scan'" },
        { { "scan\nrm -rf /" }, "unknown command 'scan\\nrm -rf /'" }, // one line, whatever the argument holds
        { { "diagnose", "--wait", "1\x1b[2J" }, "--wait: '1\\x1B[2J' is not a number of seconds from 0 to 86400" },
        { { "--bogus" }, "unknown option '--bogus'" },
        { { "diagnose", "--bogus" }, "unknown option '--bogus'" },
        { { "diagnose", "-x" }, "unknown option '-x'" },
        { { "diagnose", "--json=yes" }, "option '--json' takes no value" },
        { { "diagnose", "--wait" }, "option '--wait' needs a value (SECONDS)" },
        { { "diagnose", "--wait", "soon" }, "--wait: 'soon' is not a number of seconds from 0 to 86400" },
        { { "diagnose", "--wait", "-1" }, "--wait: '-1' is not a number of seconds from 0 to 86400" },
        { { "diagnose", "--wait=inf" }, "--wait: 'inf' is not a number of seconds from 0 to 86400" },
        { { "advance", "--seconds", "1e300" }, "--seconds: '1e300' is not a number of seconds from 0 to 86400" },
        { { "diagnose", "--pass", "x" }, "unknown option '--pass'" },
        { { "diagnose", "extra" }, "unexpected argument 'extra'" },
        { { "analyse" }, "missing STATE.json" },
        { { "analyse", "a.json", "b.json" }, "unexpected argument 'b.json'" },
        { { "analyse", "a.json", "--virtual" }, "unknown option '--virtual'" },
        { { "advance", "--pass", "z" }, "--pass: 'z' is not x or y" },
        { { "advance", "--axis", "x" }, "unknown option '--axis'" },
        { { "analyse", "a.json", "--light-plot" }, "unknown option '--light-plot'" },
        { { "watch", "--axis", "z" }, "--axis: 'z' is not x or y" },
        { { "watch", "--json", "--csv", "w.csv" }, "--json and --csv do not go together" },
        { { "watch", "--csv" }, "option '--csv' needs a value (FILE)" },
        { { "watch", "--light-plot" }, "unknown option '--light-plot'" },
        { { "watch", "--seconds", "inf" }, "--seconds: 'inf' is not a number of seconds from 0 to 86400" },
        { { "inspect" }, "missing FILE.rep|FOLDER..." },
        { { "inspect", "--summary" }, "missing FILE.rep|FOLDER..." },
        { { "inspect", "a.rep", "--csv", "rows.csv" }, "--csv and --jsonl go with --summary" },
        { { "inspect", "a.rep", "--jsonl=-" }, "--csv and --jsonl go with --summary" },
        { { "inspect", "--summary", "a.rep", "--csv" }, "option '--csv' needs a value (FILE)" },
        { { "inspect", "a.rep", "--virtual" }, "unknown option '--virtual'" },
        { { "diagnose", "--summary" }, "unknown option '--summary'" },
        { { "diagnose", "--trace" }, "option '--trace' needs a value (FILE)" },
        { { "analyse", "a.json", "--trace", "t.hid" }, "unknown option '--trace'" },
        { { "analyse", "a.json", "--fast-replay" }, "unknown option '--fast-replay'" },
        { { "record" }, "missing FILE.hid" },
        { { "record", "o.hid", "p.hid" }, "unexpected argument 'p.hid'" },
        { { "record", "o.hid", "--trace", "t.hid" }, "unknown option '--trace'" },
        { { "record", "o.hid", "--diagnose", "--advance" }, "--diagnose and --advance do not go together" },
        { { "record", "o.hid", "--diagnose", "--seconds", "3" }, "--seconds does not go with --diagnose" },
        { { "record", "o.hid", "--save", "r.rep" }, "--save goes with --diagnose or --advance" },
        { { "record", "o.hid", "--advance", "--dump-state", "s" }, "--dump-state and --light-plot go with --diagnose" },
        { { "record", "o.hid", "--diagnose", "--pass", "x" }, "--pass goes with --advance" },
    };
    for (const auto& c : cases) {
        const CliParse parse = Parse(c.args);
        EXPECT_EQ(parse.command, nullptr);
        EXPECT_EQ(parse.error, c.error) << testing::PrintToString(c.args);
        // The hint names the command only when the first argument is a known one; the "scan"
        // variants and "--bogus" are not, and an empty list has no command.
        const bool inCommand = !c.args.empty() && !c.args[0].starts_with("scan") && c.args[0] != "--bogus";
        EXPECT_EQ(parse.tryHelp,
            "Try 'tarnscope-cli " + (inCommand ? c.args[0] + " " : "") + "--help' for more information.");
    }
    // Options read before the failing one stay set in the result, so a --json ahead of a bad
    // --wait still reaches the caller.
    EXPECT_TRUE(Parse({ "diagnose", "--json", "--wait=never" }).options.json) << "the error is a JSON document too";
    EXPECT_FALSE(Parse({ "diagnose", "--wait=never" }).options.json);
}

TEST(CliOptions, HelpAndVersionArePrintedNotRun)
{
    // --version and --help leave text in output and return no command, so nothing is run.
    const CliParse version = Parse({ "--version" });
    EXPECT_EQ(version.command, nullptr);
    EXPECT_EQ(version.output, std::string("tarnscope-cli ") + TARNSCOPE_VERSION + "\n");
    EXPECT_EQ(Parse({ "-h" }).output, CliHelp());
    // Each command's --help yields exactly its CommandHelp text, and the general help mentions
    // every command name.
    for (const CliCommand& command : CliCommands()) {
        const CliParse help = Parse({ command.name, "--help" });
        EXPECT_EQ(help.command, nullptr);
        EXPECT_EQ(help.output, CommandHelp(command));
        EXPECT_NE(CliHelp().find(command.name), std::string::npos) << command.name;
    }
}

TEST(CliOptions, HelpFitsEightyColumnsAndNamesEveryOption)
{
    // All help texts are joined so one line-length check covers the general help and every
    // command's help.
    std::string all = CliHelp();
    for (const CliCommand& command : CliCommands()) {
        const std::string help = CommandHelp(command);
        all += help;
        CliOptions options;
        // options() takes a CliOptions, so a throwaway one is passed; every spec it returns must
        // appear as "--name" in that command's help.
        for (const OptionSpec& option : command.options(options))
            EXPECT_NE(help.find("--" + option.name), std::string::npos) << command.name << " --" << option.name;
        EXPECT_NE(help.find("-h, --help"), std::string::npos) << command.name;
    }
    std::istringstream lines(all);
    for (std::string line; std::getline(lines, line);)
        EXPECT_LE(line.size(), 80U) << line;
    // Each exit code must appear in the general help as two spaces, the number and a space.
    for (const ExitCodeMeaning& code : CliExitCodes())
        EXPECT_NE(CliHelp().find("  " + std::to_string(code.code) + " "), std::string::npos) << code.code;
}

} // namespace
} // namespace tarnscope
