// tarnscope-cli end to end: the program against the shipped scenarios, as a
// script runs it. Every document it prints is checked against docs/schema.
#include "JsonSchema.h"
#include "PackagingSupport.h"
#include "UnwrittenFifo.h"
#include "cli/CliOptions.h"
#include "common/Version.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <unistd.h>

namespace tarnscope {
namespace {

namespace fs = std::filesystem;

struct CliResult {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Runs the program with its own home folder, so results never touch the
// user's, and without XDG_RUNTIME_DIR, as cron and CI run it.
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
        const fs::path err = m_home / "stderr.txt";
        // timeout: a run that hangs fails instead of holding up the suite.
        const CommandResult run = RunCommand("{ env -u XDG_RUNTIME_DIR HOME='" + m_home.string()
            + "' QT_QPA_PLATFORM=offscreen timeout 120 '" + TARNSCOPE_CLI + "' " + args + " 2>'" + err.string()
            + "'; }");
        return { run.exitCode, run.output, ReadText(err) };
    }
    fs::path Path(const std::string& name) const { return m_home / name; }

private:
    fs::path m_home;
};

std::string Scenario(const std::string& name)
{
    return std::string(TARNSCOPE_SOURCE_DIR) + "/scenarios/" + name;
}

// The one document a --json run prints, checked against its schema.
nlohmann::json Json(const CliResult& run)
{
    const nlohmann::json doc = nlohmann::json::parse(run.out, nullptr, false);
    EXPECT_TRUE(doc.is_object()) << run.out;
    if (!doc.is_object())
        return doc;
    test::JsonSchemaValidator validator(std::string(TARNSCOPE_SOURCE_DIR) + "/docs/schema");
    for (const std::string& fault : validator.Validate(doc))
        ADD_FAILURE() << fault << "\n" << run.out;
    return doc;
}

// The error document of a failed --json run, with its exit code.
nlohmann::json ErrorJson(const CliResult& run, int exitCode, const std::string& reason)
{
    nlohmann::json doc = Json(run);
    EXPECT_EQ(run.exitCode, exitCode) << run.err;
    EXPECT_EQ(doc.value("schema", ""), "tarnscope.error");
    EXPECT_EQ(doc.value("exitCode", -1), exitCode);
    EXPECT_EQ(doc.value("reason", ""), reason);
    EXPECT_EQ(run.err.rfind("tarnscope-cli: " + doc.value("message", "") + "\n", 0), 0U)
        << "the same message for people: " << run.err;
    return doc;
}

struct ChainCase {
    const char* scenario;
    int txChainResult;
    int rxChainResult;
    int exitCode;
};

class DiagnoseScenario : public ::testing::TestWithParam<ChainCase> { };

TEST_P(DiagnoseScenario, GivesTheChainResultsOfItsFaults)
{
    const ChainCase& c = GetParam();
    const CliRunner cli(c.scenario);
    const CliResult run = cli("diagnose --json --virtual " + Scenario(c.scenario));
    const nlohmann::json doc = Json(run);
    ASSERT_TRUE(doc.is_object()) << run.out;
    EXPECT_EQ(run.exitCode, c.exitCode);
    EXPECT_EQ(doc["schema"], "tarnscope.diagnosis");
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

TEST(Diagnose, QuietRunDumpsAStateThatAnalysesToTheSameDocumentAndSaves)
{
    const CliRunner cli("dump");
    const fs::path state = cli.Path("state.json");
    const fs::path archive = cli.Path("result.rep");
    const CliResult diagnosed
        = cli("diagnose --json --virtual --dump-state '" + state.string() + "' --save='" + archive.string() + "'");
    ASSERT_EQ(diagnosed.exitCode, EXIT_PROBLEMS_FOUND) << diagnosed.out;
    EXPECT_EQ(diagnosed.err, "") << "a normal run, even without XDG_RUNTIME_DIR";
    nlohmann::json live = Json(diagnosed);
    EXPECT_EQ(live["saved"], archive.string());
    EXPECT_TRUE(fs::exists(archive));
    EXPECT_FALSE(live["problemLeds"]["emitterX"].empty());
    EXPECT_TRUE(live["problemLeds"]["emitterX"][0].contains("block"));

    const CliResult analysed = cli("analyse --json '" + state.string() + "'");
    EXPECT_EQ(analysed.exitCode, EXIT_PROBLEMS_FOUND);
    EXPECT_EQ(analysed.err, "");
    nlohmann::json replay = Json(analysed);
    EXPECT_EQ(replay["schema"], "tarnscope.analysis");
    for (const char* key : { "title", "saved", "schema" }) {
        live.erase(key);
        replay.erase(key);
    }
    EXPECT_EQ(replay, live);
}

TEST(Diagnose, SilentFrameIsAFrameNotAnswering)
{
    const CliRunner cli("silent");
    const CliResult run = cli("diagnose --json --virtual " + Scenario("silent-frame.json"));
    ErrorJson(run, EXIT_NO_DIAGNOSIS, "frame-not-answering");
}

TEST(Diagnose, NoFrameWithinTheWaitIsAnErrorDocument)
{
    const CliRunner cli("none");
    std::ofstream(cli.Path("empty.json")) << R"({"frames": []})";
    const CliResult run = cli("diagnose --wait=0.3 --json --virtual='" + cli.Path("empty.json").string() + "'");
    const nlohmann::json doc = ErrorJson(run, EXIT_NO_DIAGNOSIS, "no-frame");
    EXPECT_EQ(doc["command"], "diagnose");
    EXPECT_EQ(doc["waitSeconds"], 0.3);
}

TEST(Diagnose, UnwritableSaveKeepsTheResultsAndFails)
{
    const CliRunner cli("unwritable");
    const CliResult run = cli("diagnose --json --virtual --save /proc/tarnscope/result.rep");
    const nlohmann::json doc = ErrorJson(run, EXIT_SAVE_FAILED, "save-failed");
    EXPECT_EQ(doc["file"], "/proc/tarnscope/result.rep");
    ASSERT_TRUE(doc["document"].is_object());
    EXPECT_EQ(doc["document"]["schema"], "tarnscope.diagnosis");
    EXPECT_TRUE(doc["document"]["saved"].is_null());
    ASSERT_TRUE(doc["document"]["picture"].is_string());
    EXPECT_TRUE(fs::exists(doc["document"]["picture"].get<std::string>())) << "the results folder is kept";
}

TEST(Advance, ListsTheDeadSpotsAndInterferenceOfItsScenarioAndSaves)
{
    const CliRunner cli("advance");
    const fs::path archive = cli.Path("advance.rep");
    const CliResult run = cli("advance --json --pass x --seconds 6 --virtual " + Scenario("advance.json") + " --save '"
        + archive.string() + "'");
    const nlohmann::json doc = Json(run);
    ASSERT_TRUE(doc.is_object()) << run.out;
    EXPECT_EQ(run.exitCode, EXIT_PROBLEMS_FOUND);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(doc["schema"], "tarnscope.advance");
    std::vector<int> missing;
    for (const auto& led : doc["missing"]["x"])
        missing.push_back(led["position"]);
    EXPECT_EQ(missing, (std::vector<int> { 70, 71, 72, 80 }));
    EXPECT_EQ(doc["missing"]["x"][3], (nlohmann::json { { "position", 80 }, { "block", 1 }, { "index", 16 } }));
    EXPECT_EQ(doc["interference"]["x"][0]["position"], 100);
    EXPECT_EQ(doc["xList"], "X LED Position: \r\nX1 LED: 6=>8,16\r\nInterference: 100,");
    EXPECT_EQ(doc["saved"], archive.string());
    EXPECT_TRUE(fs::exists(archive));
}

TEST(Usage, HelpVersionAndOneLineErrors)
{
    const CliRunner cli("usage");
    const CliResult help = cli("--help");
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.out.find("Exit codes"), std::string::npos);
    EXPECT_EQ(cli("diagnose --help").out.rfind("Usage: tarnscope-cli diagnose", 0), 0U);
    const CliResult version = cli("--version");
    EXPECT_EQ(version.out, std::string("tarnscope-cli ") + TARNSCOPE_VERSION + "\n");

    const std::pair<const char*, const char*> errors[] = {
        { "", "tarnscope-cli: missing command\nTry 'tarnscope-cli --help' for more information.\n" },
        { "frobnicate",
            "tarnscope-cli: unknown command 'frobnicate'\nTry 'tarnscope-cli --help' for more information.\n" },
        { "diagnose --wait",
            "tarnscope-cli: option '--wait' needs a value (SECONDS)\n"
            "Try 'tarnscope-cli diagnose --help' for more information.\n" },
        { "advance --pass z",
            "tarnscope-cli: --pass: 'z' is not x or y\n"
            "Try 'tarnscope-cli advance --help' for more information.\n" },
    };
    for (const auto& [args, err] : errors) {
        const CliResult run = cli(args);
        EXPECT_EQ(run.exitCode, EXIT_USAGE) << args;
        EXPECT_EQ(run.out, "") << args;
        EXPECT_EQ(run.err, err) << args;
    }
    const CliResult json = cli("diagnose --json --seconds 5");
    EXPECT_EQ(ErrorJson(json, EXIT_USAGE, "usage")["message"], "unknown option '--seconds'");
}

TEST(Input, MissingBadOrEndlessFilesAreNamedWithTheReason)
{
    const CliRunner cli("input");
    std::ofstream(cli.Path("broken.json")) << "{\n  \"boardSize\": 82,\n  \"xBadLights\": [1,,2]\n}\n";
    std::ofstream(cli.Path("model.json"))
        << R"({"boardSize": 47, "serialId": "0102030405060708090A0B0C", "xBadLights": [], "yBadLights": []})";
    const test::UnwrittenFifo fifo(cli.Path("fifo.json").string());
    ASSERT_TRUE(fifo.Made());

    const nlohmann::json missing = ErrorJson(cli("analyse --json /nonexistent.json"), EXIT_NO_INPUT, "no-input");
    EXPECT_EQ(missing["message"], "/nonexistent.json: No such file or directory");
    EXPECT_EQ(missing["file"], "/nonexistent.json");

    const nlohmann::json broken
        = ErrorJson(cli("analyse --json " + cli.Path("broken.json").string()), EXIT_BAD_INPUT, "bad-data");
    EXPECT_EQ(broken["line"], 3);
    EXPECT_EQ(broken["column"], 20);

    // Not read for ever: refused at once, as a state and as a scenario.
    ErrorJson(cli("analyse --json " + fifo.Path()), EXIT_NO_INPUT, "no-input");
    ErrorJson(cli("diagnose --json --virtual " + fifo.Path()), EXIT_NO_INPUT, "no-input");
    ErrorJson(cli("analyse --json /dev/zero"), EXIT_NO_INPUT, "no-input");

    const nlohmann::json noModel
        = ErrorJson(cli("analyse --json " + cli.Path("model.json").string()), EXIT_NO_DIAGNOSIS, "no-model");
    EXPECT_EQ(noModel["board"]["size"], 47);

    const CliResult text = cli("analyse /nonexistent.json");
    EXPECT_EQ(text.exitCode, EXIT_NO_INPUT);
    EXPECT_EQ(text.out, "");
    EXPECT_EQ(text.err, "tarnscope-cli: /nonexistent.json: No such file or directory\n");
}

} // namespace
} // namespace tarnscope
