/*
 * Checks the manual pages against the program they describe. The CLI page must name every command
 * and option, exactly the exit codes, every JSON schema file, every failure reason and the key
 * JSON fields. The window page must name every option in the app's help text, and both pages must
 * format under groff without warnings. Each check reads the page source through ManPageText and
 * searches it for plain substrings. The exit-status and JSON checks first cut out one .SH section,
 * so a name that appears only elsewhere on the page does not count.
 */
#include "PackagingSupport.h"
#include "app/CTarnscopeApp.h"
#include "cli/CliOptions.h"
#include "cli/CliOutput.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <regex>
#include <set>

namespace tarnscope {
namespace {

// The page's text with roff's escaped hyphens ("\-") made plain.
std::string ManPageText(const std::string& name)
{
    // The pattern matches a backslash followed by a hyphen, so a source line written "\-\-version"
    // is searched as "--version".
    return std::regex_replace(ReadText(SourcePath("packaging/man/" + name)), std::regex(R"(\\-)"), "-");
}

// Collects the text of capture group `group` (0 is the whole match) for each match; as a set,
// repeats collapse and order is lost.
std::set<std::string> AllMatches(const std::string& text, const std::regex& pattern, int group = 0)
{
    std::set<std::string> found;
    for (std::sregex_iterator it(text.begin(), text.end(), pattern), end; it != end; ++it)
        found.insert((*it)[group].str());
    return found;
}

TEST(ManPages, CliPageNamesEveryCommandAndOption)
{
    const std::string page = ManPageText("tarnscope-cli.1");
    for (const CliCommand& command : CliCommands()) {
        // The command must appear after the program name, as in a synopsis line; the bare command
        // name alone does not pass.
        EXPECT_NE(page.find(std::string("tarnscope-cli ") + command.name), std::string::npos) << command.name;
        CliOptions options;
        for (const OptionSpec& option : command.options(options))
            EXPECT_NE(page.find("--" + option.name), std::string::npos) << command.name << " --" << option.name;
    }
    // These two are checked on their own, apart from each command's option list.
    for (const char* option : { "--help", "--version" })
        EXPECT_NE(page.find(option), std::string::npos) << option;
}

TEST(ManPages, CliPageListsExactlyTheExitCodes)
{
    const std::string page = ManPageText("tarnscope-cli.1");
    const auto begin = page.find(".SH EXIT STATUS");
    ASSERT_NE(begin, std::string::npos);
    // The section runs from its heading to the next ".SH"; searching from begin + 1 skips its own
    // heading, and if none follows, find gives npos and substr takes the rest of the page.
    const std::string section = page.substr(begin, page.find(".SH", begin + 1) - begin);

    // Only a number alone on a ".B" line, such as ".B 2" followed by a newline, counts as a
    // documented code; group 1 keeps just the digits.
    const std::set<std::string> documented = AllMatches(section, std::regex(R"(\.B ([0-9]+)\n)"), 1);
    std::set<std::string> codes;
    for (const ExitCodeMeaning& code : CliExitCodes())
        codes.insert(std::to_string(code.code));
    // A run a signal ended says which signal it was.
    for (int signalCode : { EXIT_SIGHUP, EXIT_SIGINT, EXIT_SIGTERM })
        EXPECT_TRUE(codes.contains(std::to_string(signalCode))) << signalCode;
    // Set equality: every code in CliExitCodes is documented and the section lists no other.
    EXPECT_EQ(documented, codes);
}

TEST(ManPages, CliPageDocumentsTheJsonContract)
{
    const std::string page = ManPageText("tarnscope-cli.1");
    const auto begin = page.find(".SH JSON OUTPUT");
    ASSERT_NE(begin, std::string::npos);
    const std::string section = page.substr(begin, page.find(".SH", begin + 1) - begin);
    for (const auto& entry : std::filesystem::directory_iterator(SourcePath("docs/schema"))) {
        const std::string file = entry.path().filename().string();
        if (file != "common.schema.json") {
            EXPECT_NE(section.find(file), std::string::npos) << file;
        }
    }
    for (FailureReason reason : AllFailureReasons())
        EXPECT_NE(section.find(std::string(ReasonName(reason))), std::string::npos) << ReasonName(reason);
    for (const char* field : { "schemaVersion", "exitCode", "reason", "message", "txChainKind", "block", "index" })
        EXPECT_NE(section.find(field), std::string::npos) << field;
}

TEST(ManPages, WindowPageNamesEveryOption)
{
    const std::string page = ManPageText("tarnscope.1");
    const std::string help = AppHelp();
    for (const auto& option : AllMatches(help, std::regex("--[a-z][a-z-]*")))
        EXPECT_NE(page.find(option), std::string::npos) << option;
}

TEST(ManPages, FormatWithoutWarnings)
{
    if (!HaveTool("groff"))
        GTEST_SKIP() << "groff is not installed";
    for (const char* name : { "tarnscope.1", "tarnscope-cli.1" }) {
        // -ww turns on all warnings and -z discards the formatted text, so any output at all is a
        // warning or error; the path is single-quoted for the shell.
        const auto run = RunCommand("groff -man -ww -z -Tutf8 '" + SourcePath("packaging/man/").string() + name + "'");
        EXPECT_EQ(run.exitCode, 0) << name;
        EXPECT_EQ(run.output, "") << name;
    }
}

} // namespace
} // namespace tarnscope
