// tarnscope-cli end to end: the program against the shipped scenarios.
#include "../results/ReportFixtures.h"
#include "cli/CliOptions.h"
#include "diagnosis/BoardModel.h"
#include "results/ReportArchive.h"

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <set>
#include <sys/wait.h>

namespace tarnscope {
namespace {

namespace fs = std::filesystem;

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
    EXPECT_TRUE(doc["lightPlot"].is_null()) << "the light plot is asked for";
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
    EXPECT_TRUE(live["lightPlot"].is_null()) << "a key of the run, like saved";

    const CliResult analysed = cli("analyse --json '" + state.string() + "'");
    EXPECT_EQ(analysed.exitCode, EXIT_PROBLEMS_FOUND);
    nlohmann::json replay = Json(analysed);
    for (const char* key : { "title", "saved", "lightPlot" }) {
        live.erase(key);
        replay.erase(key);
    }
    EXPECT_EQ(replay, live);
}

TEST(Diagnose, LightPlotIsSavedBesideThePictureWhenAskedFor)
{
    const CliRunner cli("lightplot");
    const CliResult run = cli("diagnose --json --light-plot --virtual " + Scenario("dead-and-weak.json"));
    const nlohmann::json doc = Json(run);
    ASSERT_TRUE(doc["lightPlot"].is_string()) << run.out;
    const fs::path plot = doc["lightPlot"].get<std::string>();
    EXPECT_EQ(plot.filename(), "0102030405060708090A0B0C-light.png");
    EXPECT_EQ(plot.parent_path(), fs::path(doc["picture"].get<std::string>()).parent_path());
    std::ifstream png(plot, std::ios::binary);
    std::string signature(8, '\0');
    png.read(signature.data(), 8);
    EXPECT_EQ(signature, "\x89PNG\r\n\x1a\n");
}

TEST(Diagnose, SilentFrameGivesNoDiagnosis)
{
    const CliRunner cli("silent");
    EXPECT_EQ(cli("diagnose --virtual " + Scenario("silent-frame.json")).exitCode, EXIT_NO_DIAGNOSIS);
}

// The frame is pulled out three seconds into the X scan.
TEST(Diagnose, FrameRemovedMidScanGivesNoDiagnosisAndSaysSo)
{
    const CliRunner cli("removed");
    const CliResult json = cli("diagnose --json --virtual " + Scenario("unplug-mid-scan.json"));
    EXPECT_EQ(json.exitCode, EXIT_NO_DIAGNOSIS);
    const nlohmann::json doc = Json(json);
    ASSERT_TRUE(doc.is_object()) << json.out;
    EXPECT_EQ(doc["schema"], "tarnscope.error");
    EXPECT_EQ(doc["command"], "diagnose");
    EXPECT_EQ(doc["exitCode"], EXIT_NO_DIAGNOSIS);
    EXPECT_EQ(doc["reason"], "frame-removed");
    EXPECT_EQ(doc["message"], "The frame was removed during the diagnosis.");

    const CliResult text = cli("diagnose --virtual " + Scenario("unplug-mid-scan.json"));
    EXPECT_EQ(text.exitCode, EXIT_NO_DIAGNOSIS);
    const std::size_t removed = text.out.find("ZEPHYRA BOARD Troubleshooting Tools, Disconnected");
    ASSERT_NE(removed, std::string::npos) << text.out;
    EXPECT_NE(text.out.find("X Scaning..."), std::string::npos) << text.out;
    EXPECT_EQ(text.out.find("compelete"), std::string::npos) << text.out;
}

// A frame that never confirms a scan start: nothing of the frame was looked at.
TEST(Diagnose, UnconfirmedScansAreNotScannedAndGiveNoDiagnosis)
{
    const CliRunner cli("unconfirmed");
    std::ofstream(cli.Path("unconfirmed.json"))
        << R"({"frames": [{"name": "frame1", "boardSize": 82, "faults": {"neverConfirmScan": true}}]})";
    const CliResult run = cli("diagnose --json --virtual '" + cli.Path("unconfirmed.json").string() + "'");
    EXPECT_EQ(run.exitCode, EXIT_NO_DIAGNOSIS);
    const nlohmann::json doc = Json(run);
    ASSERT_TRUE(doc.is_object()) << run.out;
    EXPECT_EQ(doc["scannedAxes"], (nlohmann::json { { "x", false }, { "y", false } }));
    EXPECT_EQ(doc["boxes"]["x"], nlohmann::json(std::vector<std::string>(6, "not-scanned")));
    EXPECT_EQ(doc["boxes"]["y"], nlohmann::json(std::vector<std::string>(4, "not-scanned")));
    EXPECT_NE(doc["problemText"].get<std::string>().find("X axis not scanned"), std::string::npos);
    ASSERT_TRUE(doc["picture"].is_string());
    EXPECT_TRUE(fs::exists(doc["picture"].get<std::string>()));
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

// A scan of one axis shows every LED's light where its faults put it.
TEST(Watch, ReportsDeadEmittersWeakReceiversAndHealthyLedsInTheirBands)
{
    const CliRunner cli("watch");
    const CliResult run = cli("watch --virtual " + Scenario("dead-and-weak.json") + " --axis x --seconds 3 --json");
    const nlohmann::json doc = Json(run);
    ASSERT_TRUE(doc.is_object()) << run.out;
    EXPECT_EQ(run.exitCode, EXIT_PROBLEMS_FOUND);
    EXPECT_EQ(doc["schema"], "tarnscope.watch");
    EXPECT_EQ(doc["axis"], "x");
    EXPECT_EQ(doc["boardSize"], 82);
    const nlohmann::json& leds = doc["leds"];
    ASSERT_EQ(leds.size(), 336u);
    const std::set<int> dead { 70, 71, 72, 300 };
    const std::set<int> weak { 140, 141, 142, 143, 144 };
    for (int position = 0; position < 336; ++position) {
        const nlohmann::json& led = leds[static_cast<std::size_t>(position)];
        SCOPED_TRACE("LED " + std::to_string(position));
        ASSERT_GT(led["readings"].get<int>(), 10);
        const auto [low, high] = dead.contains(position) ? std::pair { 0, 105 }
            : weak.contains(position)                    ? std::pair { 124, 130 }
                                                         : std::pair { 150, 240 };
        for (const char* key : { "last", "min", "max" }) {
            EXPECT_GE(led[key].get<int>(), low) << key;
            EXPECT_LE(led[key].get<int>(), high) << key;
        }
        const LedPlacement place = PlaceLed(SCAN_AXIS_X, 82, position);
        EXPECT_EQ(led["block"], place.block);
        EXPECT_EQ(led["index"], place.index);
    }
}

TEST(Watch, WritesCsvAndFailsWithAnErrorDocument)
{
    const CliRunner cli("watchcsv");
    const fs::path csv = cli.Path("y.csv");
    const CliResult run
        = cli("watch --virtual " + Scenario("healthy.json") + " --axis y --seconds 1 --csv '" + csv.string() + "'");
    EXPECT_EQ(run.exitCode, EXIT_NOTHING_FOUND) << run.out;
    EXPECT_NE(run.out.find("Y axis, board size 82: 232 LEDs"), std::string::npos) << run.out;
    std::ifstream table(csv);
    int lines = 0;
    for (std::string line; std::getline(table, line);)
        ++lines;
    EXPECT_EQ(lines, 233);

    std::ofstream(cli.Path("empty.json")) << R"({"frames": []})";
    const CliResult none = cli("watch --json --wait 0.3 --virtual '" + cli.Path("empty.json").string() + "'");
    EXPECT_EQ(none.exitCode, EXIT_NO_DIAGNOSIS);
    const nlohmann::json error = Json(none);
    EXPECT_EQ(error["schema"], "tarnscope.error");
    EXPECT_EQ(error["command"], "watch");
    EXPECT_EQ(error["reason"], "no-frame");
    EXPECT_EQ(error["exitCode"], EXIT_NO_DIAGNOSIS);
}

// LEDs as [block, index] pairs, whichever way a document writes them.
nlohmann::json LedPairs(const nlohmann::json& leds)
{
    nlohmann::json pairs = nlohmann::json::array();
    for (const auto& led : leds)
        pairs.push_back(led.is_array() ? led : nlohmann::json { led["block"], led["index"] });
    return pairs;
}

// The diagnosis a saved archive gives when inspected, in the terms `diagnose` prints.
void ExpectInspectedAsDiagnosed(const nlohmann::json& inspected, const nlohmann::json& diagnosed)
{
    ASSERT_TRUE(inspected.is_object());
    EXPECT_EQ(inspected["schema"], "tarnscope.inspect");
    EXPECT_EQ(inspected["board"]["serialId"], diagnosed["board"]["serialId"]);
    EXPECT_EQ(inspected["board"]["size"], diagnosed["board"]["size"]);
    EXPECT_EQ(inspected["board"]["firmware"], diagnosed["board"]["firmware"]);
    const nlohmann::json& again = inspected["reanalysis"];
    ASSERT_TRUE(again.is_object());
    EXPECT_EQ(again["txChainResult"], diagnosed["txChainResult"]);
    EXPECT_EQ(again["rxChainResult"], diagnosed["rxChainResult"]);
    EXPECT_EQ(again["blocks"], diagnosed["blocks"]);
    for (const char* table : { "emitterX", "emitterY", "receiverX", "receiverY" })
        EXPECT_EQ(LedPairs(again["problemLeds"][table]), LedPairs(diagnosed["problemLeds"][table])) << table;
    EXPECT_EQ(inspected["picture"]["agrees"], "yes");
    EXPECT_TRUE(inspected["problems"].empty()) << inspected["problems"];
    EXPECT_TRUE(inspected["logProblems"].empty()) << inspected["logProblems"];
}

// The same files, named as the original platform names them.
void RewriteWithBackslashes(const fs::path& from, const fs::path& to)
{
    std::ifstream in(from, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<test::ZipEntrySpec> entries { { "Velmora\\", {}, 0x10 } };
    for (const ArchiveEntry& entry : ReadReportArchive(bytes).entries)
        entries.push_back({ "Velmora\\" + entry.name, entry.data });
    std::ofstream(to, std::ios::binary) << test::WriteZip(entries);
}

TEST(Inspect, ASavedArchiveInspectsToTheDiagnosisThatSavedIt)
{
    const CliRunner cli("inspect");
    const fs::path archive = cli.Path("x.rep");
    const CliResult diagnosed
        = cli("diagnose --json --virtual " + Scenario("scattered.json") + " --save '" + archive.string() + "'");
    ASSERT_EQ(diagnosed.exitCode, EXIT_PROBLEMS_FOUND) << diagnosed.out;

    const CliResult inspected = cli("inspect --json '" + archive.string() + "'");
    EXPECT_EQ(inspected.exitCode, EXIT_PROBLEMS_FOUND);
    ExpectInspectedAsDiagnosed(Json(inspected), Json(diagnosed));

    const fs::path original = cli.Path("original.rep");
    RewriteWithBackslashes(archive, original);
    const nlohmann::json again = Json(cli("inspect --json '" + original.string() + "'"));
    ExpectInspectedAsDiagnosed(again, Json(diagnosed));
    EXPECT_EQ(again["archive"]["entries"][0]["storedName"], "Velmora\\");
    EXPECT_EQ(again["archive"]["entries"][0]["folder"], true);
}

TEST(Inspect, SummarisesAFleetAndSaysWhatCouldNotBeRead)
{
    const CliRunner cli("fleet");
    fs::create_directories(cli.Path("fleet/2024"));
    ASSERT_EQ(
        cli("diagnose --virtual --save '" + cli.Path("fleet/a.rep").string() + "'").exitCode, EXIT_PROBLEMS_FOUND);
    fs::copy_file(cli.Path("fleet/a.rep"), cli.Path("fleet/2024/b.rep"));
    std::ofstream(cli.Path("fleet/2024/c.rep")) << "not an archive";
    std::ofstream(cli.Path("fleet/notes.txt")) << "not a report";

    const fs::path csv = cli.Path("rows.csv");
    const fs::path jsonl = cli.Path("rows.jsonl");
    const CliResult summary = cli("inspect --summary '" + cli.Path("fleet").string() + "' --csv '" + csv.string()
        + "' --jsonl '" + jsonl.string() + "'");
    EXPECT_EQ(summary.exitCode, EXIT_BAD_DATA) << "one archive is damaged";
    EXPECT_NE(summary.out.find("3 archives: 0 unreadable, 1 with errors"), std::string::npos) << summary.out;
    EXPECT_NE(summary.out.find("Most frequent failed boards"), std::string::npos);

    std::ifstream csvFile(csv);
    std::vector<std::string> lines;
    for (std::string line; std::getline(csvFile, line);)
        lines.push_back(line);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_TRUE(lines[0].starts_with("file,sid,serial_id,board_size,firmware,date,tx_chain,rx_chain,"));
    EXPECT_TRUE(
        lines[1].starts_with(cli.Path("fleet/2024/b.rep").string() + ",123456789ABC,0102030405060708090A0B0C,82,3,"))
        << lines[1];
    EXPECT_TRUE(lines[1].ends_with(",0,0,yes")) << lines[1];
    EXPECT_TRUE(lines[2].ends_with(",1,0,uncertain")) << lines[2];

    std::ifstream rows(jsonl);
    std::vector<nlohmann::json> docs;
    for (std::string line; std::getline(rows, line);)
        docs.push_back(nlohmann::json::parse(line));
    ASSERT_EQ(docs.size(), 3u);
    EXPECT_EQ(docs[0]["schema"], "tarnscope.inspect-row");
    EXPECT_EQ(docs[0]["boardSize"], 82);
    EXPECT_EQ(docs[0]["agrees"], "yes");
    EXPECT_EQ(docs[1]["errors"], 1);

    const CliResult fleet = cli("inspect --summary --json '" + cli.Path("fleet").string() + "'");
    const nlohmann::json doc = Json(fleet);
    EXPECT_EQ(doc["schema"], "tarnscope.inspect-summary");
    EXPECT_EQ(doc["archives"], 3);
    EXPECT_EQ(doc["agrees"]["yes"], 2);
    EXPECT_EQ(doc["boardSizes"][0]["boardSize"], 82);
    EXPECT_EQ(doc["boardSizes"][0]["reports"], 2);

    const CliResult missing = cli("inspect --json '" + cli.Path("gone.rep").string() + "'");
    EXPECT_EQ(missing.exitCode, EXIT_NO_INPUT);
    const nlohmann::json error = Json(missing);
    EXPECT_EQ(error["schema"], "tarnscope.error");
    EXPECT_EQ(error["reason"], "no-input");
    EXPECT_EQ(cli("inspect '" + cli.Path("fleet/2024/c.rep").string() + "'").exitCode, EXIT_BAD_DATA);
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
