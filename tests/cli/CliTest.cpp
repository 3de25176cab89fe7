// tarnscope-cli end to end: the program against the shipped scenarios.
#include "../results/ArchiveReader.h"
#include "BackgroundProcess.h"
#include "cli/CliOptions.h"

#include <array>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <set>
#include <sys/wait.h>

namespace tarnscope {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct CliResult {
    int exitCode = -1;
    std::string out;
};

// Runs the program with its own home folder, so results never touch the user's.
class CliRunner {
public:
    explicit CliRunner(const std::string& name)
        : m_home(fs::temp_directory_path() / ("tarnscope-cli-" + name + "-" + std::to_string(::getpid())))
    {
        fs::remove_all(m_home);
        fs::create_directories(m_home);
    }
    ~CliRunner() { fs::remove_all(m_home); }

    CliResult operator()(const std::string& args) const
    {
        const std::string command = "env HOME='" + m_home.string() + "' QT_QPA_PLATFORM=offscreen '" + TARNSCOPE_CLI
            + "' " + args + " 2>/dev/null";
        CliResult run;
        FILE* pipe = ::popen(command.c_str(), "r");
        if (!pipe)
            return run;
        std::array<char, 4096> buffer {};
        while (std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe))
            run.out.append(buffer.data(), n);
        const int status = ::pclose(pipe);
        run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return run;
    }
    fs::path Path(const std::string& name) const { return m_home / name; }
    const fs::path& Home() const { return m_home; }

private:
    fs::path m_home;
};

std::string Scenario(const std::string& name)
{
    return std::string(TARNSCOPE_SOURCE_DIR) + "/scenarios/" + name;
}

nlohmann::json Json(const CliResult& run)
{
    return nlohmann::json::parse(run.out, nullptr, false);
}

struct ChainCase {
    const char* scenario;
    int txChainResult;
    int rxChainResult;
    int exitCode;
};

void PrintTo(const ChainCase& c, std::ostream* out)
{
    *out << c.scenario;
}

class DiagnoseScenario : public ::testing::TestWithParam<ChainCase> { };

TEST_P(DiagnoseScenario, GivesTheChainResultsOfItsFaults)
{
    const ChainCase& c = GetParam();
    const CliRunner cli(c.scenario);
    const CliResult run = cli("diagnose --json --virtual " + Scenario(c.scenario));
    const nlohmann::json doc = Json(run);
    ASSERT_TRUE(doc.is_object()) << run.out;
    EXPECT_EQ(run.exitCode, c.exitCode);
    EXPECT_EQ(doc["txChainResult"], c.txChainResult);
    EXPECT_EQ(doc["rxChainResult"], c.rxChainResult);
    EXPECT_EQ(doc["title"], "ZEPHYRA BOARD Troubleshooting Tools,Diagnosis compelete!");
    EXPECT_EQ(doc["board"]["size"], 82);
    ASSERT_TRUE(doc["picture"].is_string());
    EXPECT_TRUE(fs::exists(doc["picture"].get<std::string>()));
}

INSTANTIATE_TEST_SUITE_P(Scenarios, DiagnoseScenario,
    ::testing::Values(ChainCase { "healthy.json", -1, -1, EXIT_NOTHING_FOUND },
        ChainCase { "tx-chain-run.json", 1, -1, EXIT_PROBLEMS_FOUND },
        ChainCase { "rx-chain-run.json", -1, 0, EXIT_PROBLEMS_FOUND },
        ChainCase { "x-scattered.json", 20, -1, EXIT_PROBLEMS_FOUND },
        ChainCase { "scattered.json", 1000, -1, EXIT_PROBLEMS_FOUND }),
    [](const auto& info) {
        std::string name = info.param.scenario;
        name = name.substr(0, name.find('.'));
        std::erase(name, '-');
        return name;
    });

TEST(Diagnose, DumpedStateAnalysesToTheSameDocumentAndSaves)
{
    const CliRunner cli("dump");
    const fs::path state = cli.Path("state.json");
    const fs::path archive = cli.Path("result.rep");
    const CliResult diagnosed
        = cli("diagnose --json --virtual --dump-state '" + state.string() + "' --save '" + archive.string() + "'");
    ASSERT_EQ(diagnosed.exitCode, EXIT_PROBLEMS_FOUND) << diagnosed.out;
    nlohmann::json live = Json(diagnosed);
    EXPECT_EQ(live["saved"], archive.string());
    EXPECT_TRUE(fs::exists(archive));
    EXPECT_FALSE(live["problemLeds"]["emitterX"].empty());

    const CliResult analysed = cli("analyse --json '" + state.string() + "'");
    EXPECT_EQ(analysed.exitCode, EXIT_PROBLEMS_FOUND);
    nlohmann::json replay = Json(analysed);
    for (const char* key : { "title", "saved" }) {
        live.erase(key);
        replay.erase(key);
    }
    EXPECT_EQ(replay, live);
}

TEST(Diagnose, SilentFrameGivesNoDiagnosis)
{
    const CliRunner cli("silent");
    EXPECT_EQ(cli("diagnose --virtual " + Scenario("silent-frame.json")).exitCode, EXIT_NO_DIAGNOSIS);
}

TEST(Diagnose, NoFrameWithinTheWaitGivesNoDiagnosis)
{
    const CliRunner cli("none");
    std::ofstream(cli.Path("empty.json")) << R"({"frames": []})";
    EXPECT_EQ(
        cli("diagnose --wait 0.3 --virtual '" + cli.Path("empty.json").string() + "'").exitCode, EXIT_NO_DIAGNOSIS);
}

TEST(Diagnose, UnwritableSaveKeepsTheResultsAndFails)
{
    const CliRunner cli("unwritable");
    const CliResult run = cli("diagnose --json --virtual --save /proc/tarnscope/result.rep");
    EXPECT_EQ(run.exitCode, EXIT_SAVE_FAILED);
    const nlohmann::json doc = Json(run);
    EXPECT_TRUE(doc["saved"].is_null());
    ASSERT_TRUE(doc["picture"].is_string());
    EXPECT_TRUE(fs::exists(doc["picture"].get<std::string>())) << "the results folder is kept";
}

TEST(Diagnose, UnwritableDumpStateFailsTheRun)
{
    const CliRunner cli("unwritable-state");
    const CliResult run = cli("diagnose --json --virtual --dump-state /proc/tarnscope/state.json");
    EXPECT_EQ(run.exitCode, EXIT_SAVE_FAILED);
    EXPECT_TRUE(Json(run)["problemLeds"].is_object()) << "the diagnosis is still printed";
}

// The names of the default scenario's picture and log.
constexpr const char* PICTURE_NAME = "0102030405060708090A0B0C.png";
constexpr const char* LOG_NAME = "123456789ABC.log";

std::vector<std::string> ArchiveEntries(const fs::path& archive)
{
    const std::optional<test::ArchiveListing> listing = test::ReadArchive(archive.string());
    return listing && listing->intact ? test::EntryNames(*listing) : std::vector<std::string> { "(unreadable)" };
}

TEST(Results, SaveInsideTheResultsFolderKeepsTheArchiveAndTheUsersFiles)
{
    if (!test::HavePython())
        GTEST_SKIP() << "python3 is not installed";
    const CliRunner cli("in-results");
    const fs::path results = cli.Home() / "Documents/Velmora";
    fs::create_directories(results);
    std::ofstream(results / "keep.txt") << "the user's";
    const fs::path archive = results / "in.rep";

    EXPECT_EQ(cli("diagnose --virtual --save '" + archive.string() + "'").exitCode, EXIT_PROBLEMS_FOUND);

    EXPECT_THAT(ArchiveEntries(archive), testing::UnorderedElementsAre(PICTURE_NAME, LOG_NAME));
    std::ifstream kept(results / "keep.txt");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "the user's");
}

TEST(Results, TwoRunsAtOnceEachSaveTheirOwnResults)
{
    if (!test::HavePython())
        GTEST_SKIP() << "python3 is not installed";
    const CliRunner cli("two-runs");
    const auto run = [&](const std::string& name) {
        return cli("diagnose --json --virtual --save '" + cli.Path(name).string() + "'");
    };
    auto first = std::async(std::launch::async, run, "first.rep");
    auto second = std::async(std::launch::async, run, "second.rep");
    const std::pair<std::string, CliResult> runs[] = { { "first.rep", first.get() }, { "second.rep", second.get() } };

    std::set<std::string> pictures;
    for (const auto& [name, result] : runs) {
        SCOPED_TRACE(name);
        EXPECT_EQ(result.exitCode, EXIT_PROBLEMS_FOUND);
        const nlohmann::json doc = Json(result);
        ASSERT_TRUE(doc.is_object()) << result.out;
        EXPECT_EQ(doc["saved"], cli.Path(name).string());
        pictures.insert(doc["picture"].get<std::string>());
        EXPECT_THAT(ArchiveEntries(cli.Path(name)), testing::UnorderedElementsAre(PICTURE_NAME, LOG_NAME));
    }
    EXPECT_EQ(pictures.size(), 2U) << "each run worked in a folder of its own";
}

// Runs tarnscope-cli in the background, telling on its stderr which title it
// shows and, as it ends, what the simulated frame was told last.
std::unique_ptr<test::BackgroundProcess> StartInBackground(const CliRunner& cli, const std::vector<std::string>& args)
{
    return std::make_unique<test::BackgroundProcess>(TARNSCOPE_CLI, args, cli.Home().string(),
        std::vector<std::string> { "QT_LOGGING_RULES=tarnscope.session.debug=true;tarnscope.sim.debug=true" });
}

bool Shows(const test::BackgroundProcess& run, const std::string& title)
{
    return run.Err().find("title: ZEPHYRA BOARD Troubleshooting Tools" + title) != std::string::npos;
}

// The frame's last command as the simulated frame logs it when the run ends.
std::string LastCommand(const test::BackgroundProcess& run)
{
    const std::string err = run.Err();
    const std::size_t at = err.rfind("the last ");
    return at == std::string::npos ? "(none)" : err.substr(at + 9, 5);
}

TEST(Signals, ASignalDuringTheScanEndsTheRunInOrder)
{
    if (!test::HavePython())
        GTEST_SKIP() << "python3 is not installed";
    const struct {
        int signalNumber;
        const char* name;
        int exitCode;
    } cases[] = { { SIGINT, "SIGINT", 130 }, { SIGTERM, "SIGTERM", 143 }, { SIGHUP, "SIGHUP", 129 } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const CliRunner cli(std::string("signal-") + c.name);
        const fs::path archive = cli.Path("partial.rep");
        const fs::path state = cli.Path("state.json");
        const auto run = StartInBackground(
            cli, { "diagnose", "--json", "--virtual", "--save", archive.string(), "--dump-state", state.string() });
        ASSERT_TRUE(test::BackgroundProcess::WaitFor([&] { return Shows(*run, ", X Scaning..."); }, 60s)) << run->Err();

        ASSERT_TRUE(run->Signal(c.signalNumber));
        const std::optional<int> exitCode = run->Wait(60s);

        ASSERT_TRUE(exitCode.has_value());
        EXPECT_EQ(*exitCode, c.exitCode);
        const nlohmann::json doc = nlohmann::json::parse(run->Out(), nullptr, false);
        ASSERT_TRUE(doc.is_object()) << run->Out();
        EXPECT_EQ(doc["schema"], "tarnscope.error");
        EXPECT_EQ(doc["reason"], "interrupted");
        EXPECT_EQ(doc["command"], "diagnose");
        EXPECT_EQ(doc["exitCode"], c.exitCode);
        EXPECT_EQ(doc["signal"], c.name);
        EXPECT_EQ(doc["board"]["size"], 82) << "what was measured is printed";
        EXPECT_TRUE(doc["diagnosis"].is_null());
        EXPECT_EQ(doc["saved"], archive.string());
        EXPECT_THAT(ArchiveEntries(archive), testing::ElementsAre(LOG_NAME)) << "the log of what was collected";
        EXPECT_FALSE(fs::exists(state)) << "no analysis ran, so there is no state";
        EXPECT_EQ(LastCommand(*run), "D8 00") << "the frame left diagnosis mode last";
    }
}

TEST(Signals, AnInterruptedAdvanceRunLeavesAdvanceModeAndReportsWhatItCounted)
{
    const CliRunner cli("signal-advance");
    const fs::path state = cli.Path("state.json");
    const auto run = StartInBackground(
        cli, { "advance", "--json", "--pass", "x", "--seconds", "60", "--virtual", Scenario("advance.json") });
    ASSERT_TRUE(test::BackgroundProcess::WaitFor([&] { return Shows(*run, ",Diagnosis compelete!"); }, 60s))
        << run->Err();

    ASSERT_TRUE(run->Signal(SIGINT));
    const std::optional<int> exitCode = run->Wait(60s);

    ASSERT_TRUE(exitCode.has_value());
    EXPECT_EQ(*exitCode, 130);
    const nlohmann::json doc = nlohmann::json::parse(run->Out(), nullptr, false);
    ASSERT_TRUE(doc.is_object()) << run->Out();
    EXPECT_EQ(doc["reason"], "interrupted");
    EXPECT_EQ(doc["command"], "advance");
    EXPECT_TRUE(doc["diagnosis"].is_object());
    EXPECT_TRUE(doc["advance"]["missing"].is_object()) << "the report of what was counted";
    EXPECT_EQ(LastCommand(*run), "D8 00");
}

TEST(Advance, ListsTheDeadSpotsAndInterferenceOfItsScenario)
{
    const CliRunner cli("advance");
    const CliResult run = cli("advance --json --pass x --seconds 6 --virtual " + Scenario("advance.json"));
    const nlohmann::json doc = Json(run);
    ASSERT_TRUE(doc.is_object()) << run.out;
    EXPECT_EQ(run.exitCode, EXIT_PROBLEMS_FOUND);
    EXPECT_EQ(doc["missing"]["x"], (std::vector<int> { 70, 71, 72, 80 }));
    EXPECT_EQ(doc["interference"]["x"], (std::vector<int> { 100 }));
    EXPECT_EQ(doc["xList"], "X LED Position: \r\nX1 LED: 6=>8,16\r\nInterference: 100,");
}

TEST(Usage, HelpAndErrors)
{
    const CliRunner cli("usage");
    const CliResult help = cli("--help");
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.out.find("Exit codes"), std::string::npos);
    for (const char* args : { "frobnicate", "diagnose --wait", "diagnose --bogus", "analyse", "advance --pass z" })
        EXPECT_EQ(cli(args).exitCode, EXIT_USAGE) << args;
}

} // namespace
} // namespace tarnscope
