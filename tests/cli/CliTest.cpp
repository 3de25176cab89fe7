// tarnscope-cli end to end: the program against the shipped scenarios, as a
// script runs it. Every document it prints is checked against docs/schema.
#include "../results/ArchiveReader.h"
#include "../results/ReportFixtures.h"
#include "BackgroundProcess.h"
#include "CliRunner.h"
#include "PackagingSupport.h"
#include "TraceObservable.h"
#include "UnwrittenFifo.h"
#include "cli/CliOptions.h"
#include "common/Version.h"
#include "device/Protocol.h"
#include "diagnosis/BoardModel.h"
#include "results/ReportArchive.h"

#include <csignal>
#include <filesystem>
#include <fstream>
#include <future>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <unistd.h>

namespace tarnscope {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::CliResult;
using test::CliRunner;
using test::ErrorJson;
using test::Json;
using test::JsonLines;
using test::Scenario;

// One diagnose scenario with the chain results and exit code it must give; the healthy scenario
// expects -1 for both chains.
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
    // The runner is named after the scenario, so each case gets its own home folder.
    const CliRunner cli(c.scenario);
    const CliResult run = cli("diagnose --json --virtual " + Scenario(c.scenario));
    const nlohmann::json doc = Json(run);
    ASSERT_TRUE(doc.is_object()) << run.out;
    EXPECT_EQ(run.exitCode, c.exitCode);
    EXPECT_EQ(doc["schema"], "tarnscope.diagnosis");
    EXPECT_EQ(doc["txChainResult"], c.txChainResult);
    EXPECT_EQ(doc["rxChainResult"], c.rxChainResult);
    // The title is compared verbatim, spelling included, as the program prints it.
    EXPECT_EQ(doc["title"], "ZEPHYRA BOARD Troubleshooting Tools,Diagnosis compelete!");
    EXPECT_EQ(doc["board"]["size"], 82);
    ASSERT_TRUE(doc["picture"].is_string());
    EXPECT_TRUE(fs::exists(doc["picture"].get<std::string>()));
    // Both axes must be reported scanned for every scenario in this table.
    EXPECT_EQ(doc["scannedAxes"], (nlohmann::json { { "x", true }, { "y", true } }));
    EXPECT_TRUE(doc["lightPlot"].is_null()) << "the light plot is asked for";
}

// Each case runs diagnose in its own process and home, against a scenario file shipped with the
// sources.
INSTANTIATE_TEST_SUITE_P(Scenarios, DiagnoseScenario,
    ::testing::Values(ChainCase { "healthy.json", -1, -1, EXIT_NOTHING_FOUND },
        ChainCase { "tx-chain-run.json", 1, -1, EXIT_PROBLEMS_FOUND },
        ChainCase { "rx-chain-run.json", -1, 0, EXIT_PROBLEMS_FOUND },
        ChainCase { "x-scattered.json", 20, -1, EXIT_PROBLEMS_FOUND },
        ChainCase { "scattered.json", 1000, -1, EXIT_PROBLEMS_FOUND }),
    [](const auto& info) {
        // Test names may hold only letters, digits and underscores, so the extension and hyphens
        // are dropped: "tx-chain-run.json" becomes "txchainrun".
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
    // No scenario follows --virtual, so the default one runs; its picture and log names are
    // PICTURE_NAME and LOG_NAME below.
    const CliResult diagnosed
        = cli("diagnose --json --virtual --dump-state '" + state.string() + "' --save='" + archive.string() + "'");
    ASSERT_EQ(diagnosed.exitCode, EXIT_PROBLEMS_FOUND) << diagnosed.out;
    EXPECT_EQ(diagnosed.err, "") << "a normal run, even without XDG_RUNTIME_DIR";
    // Not const: keys that depend on the run are erased below before comparing.
    nlohmann::json live = Json(diagnosed);
    EXPECT_EQ(live["saved"], archive.string());
    EXPECT_TRUE(fs::exists(archive));
    EXPECT_FALSE(live["problemLeds"]["emitterX"].empty());
    EXPECT_TRUE(live["problemLeds"]["emitterX"][0].contains("block"));
    EXPECT_TRUE(live["lightPlot"].is_null()) << "a key of the run, like saved";

    // The dumped state is replayed by analyse, which must reach the same outcome without a frame.
    const CliResult analysed = cli("analyse --json '" + state.string() + "'");
    EXPECT_EQ(analysed.exitCode, EXIT_PROBLEMS_FOUND);
    EXPECT_EQ(analysed.err, "");
    nlohmann::json replay = Json(analysed);
    EXPECT_EQ(replay["schema"], "tarnscope.analysis");
    ASSERT_TRUE(replay["picture"].is_string());
    // The live run packed its picture into the archive, so only the entry name is left to match
    // the file the analysis drew again.
    EXPECT_EQ(live["pictureEntry"], fs::path(replay["picture"].get<std::string>()).filename().string())
        << "the save packed the picture the analysis draws again";
    // These keys differ by command or by run: the schema names differ, saves and pictures belong
    // to the live run only; everything else must be equal.
    for (const char* key : { "title", "saved", "lightPlot", "schema", "picture", "pictureEntry", "lightPlotEntry" }) {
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
    // With --light-plot and no save, the key holds a file path instead of null.
    ASSERT_TRUE(doc["lightPlot"].is_string()) << run.out;
    const fs::path plot = doc["lightPlot"].get<std::string>();
    // The plot takes the picture's name, the board's serial id, with a -light suffix.
    EXPECT_EQ(plot.filename(), "0102030405060708090A0B0C-light.png");
    EXPECT_EQ(plot.parent_path(), fs::path(doc["picture"].get<std::string>()).parent_path());
    // The first eight bytes are read and compared with the PNG file signature, so a file of any
    // other kind fails.
    std::ifstream png(plot, std::ios::binary);
    std::string signature(8, '\0');
    png.read(signature.data(), 8);
    EXPECT_EQ(signature, "\x89PNG\r\n\x1a\n");
}

TEST(Diagnose, SilentFrameIsAFrameNotAnswering)
{
    const CliRunner cli("silent");
    const CliResult run = cli("diagnose --json --virtual " + Scenario("silent-frame.json"));
    // ErrorJson checks exit code, schema, reason and that stderr starts with the document's
    // message.
    ErrorJson(run, EXIT_NO_DIAGNOSIS, "frame-not-answering");
}

// The frame is pulled out three seconds into the X scan.
TEST(Diagnose, FrameRemovedMidScanGivesNoDiagnosisAndSaysSo)
{
    const CliRunner cli("removed");
    // The same scenario is run twice: once for the error document, once for the text a person
    // sees.
    const CliResult json = cli("diagnose --json --virtual " + Scenario("unplug-mid-scan.json"));
    const nlohmann::json doc = ErrorJson(json, EXIT_NO_DIAGNOSIS, "frame-removed");
    EXPECT_EQ(doc["command"], "diagnose");
    EXPECT_EQ(doc["message"], "the frame was removed during the diagnosis");

    const CliResult text = cli("diagnose --virtual " + Scenario("unplug-mid-scan.json"));
    EXPECT_EQ(text.exitCode, EXIT_NO_DIAGNOSIS);
    EXPECT_EQ(text.err, "tarnscope-cli: the frame was removed during the diagnosis\n");
    // The text run prints its titles on stdout: a Disconnected title, the X scan title shown
    // before it, and no completion title.
    const std::size_t removed = text.out.find("ZEPHYRA BOARD Troubleshooting Tools, Disconnected");
    ASSERT_NE(removed, std::string::npos) << text.out;
    EXPECT_NE(text.out.find("X Scaning..."), std::string::npos) << text.out;
    EXPECT_EQ(text.out.find("compelete"), std::string::npos) << text.out;
}

// A frame that never confirms a scan start: nothing of the frame was looked
// at. No diagnosis, but the error document carries what there is, with the
// axes marked not scanned; the text run prints it and says why on stderr.
TEST(Diagnose, UnconfirmedScansAreNotScannedAndGiveNoDiagnosis)
{
    const CliRunner cli("unconfirmed");
    // The scenario is written inline: one frame of size 82 with the fault that it never confirms a
    // scan.
    std::ofstream(cli.Path("unconfirmed.json"))
        << R"({"frames": [{"name": "frame1", "boardSize": 82, "faults": {"neverConfirmScan": true}}]})";
    const fs::path state = cli.Path("state.json");
    // The state is dumped even though no diagnosis comes out, so the replay below can be checked.
    const CliResult run = cli("diagnose --json --virtual '" + cli.Path("unconfirmed.json").string() + "' --dump-state '"
        + state.string() + "'");
    const nlohmann::json error = ErrorJson(run, EXIT_NO_DIAGNOSIS, "not-scanned");
    EXPECT_EQ(error["message"], "the frame did not confirm the X and Y scans: neither axis was scanned");
    const nlohmann::json& doc = error["document"];
    ASSERT_TRUE(doc.is_object()) << run.out;
    EXPECT_EQ(doc["schema"], "tarnscope.diagnosis");
    EXPECT_EQ(doc["scannedAxes"], (nlohmann::json { { "x", false }, { "y", false } }));
    // At board size 82 there are six boxes on X and four on Y, each marked not-scanned.
    EXPECT_EQ(doc["boxes"]["x"], nlohmann::json(std::vector<std::string>(6, "not-scanned")));
    EXPECT_EQ(doc["boxes"]["y"], nlohmann::json(std::vector<std::string>(4, "not-scanned")));
    // The problem text must name the unscanned axis rather than list LED faults.
    EXPECT_NE(doc["problemText"].get<std::string>().find("X axis not scanned"), std::string::npos);
    ASSERT_TRUE(doc["picture"].is_string());
    EXPECT_TRUE(fs::exists(doc["picture"].get<std::string>()));

    // The state keeps the unscanned axes: analysed again, the same outcome.
    const nlohmann::json replay
        = ErrorJson(cli("analyse --json '" + state.string() + "'"), EXIT_NO_DIAGNOSIS, "not-scanned");
    // The replay's document carries the analysis schema but the same boxes as the live run.
    EXPECT_EQ(replay["document"]["schema"], "tarnscope.analysis");
    EXPECT_EQ(replay["document"]["boxes"], doc["boxes"]);

    const CliResult text = cli("diagnose --virtual '" + cli.Path("unconfirmed.json").string() + "'");
    EXPECT_EQ(text.exitCode, EXIT_NO_DIAGNOSIS);
    EXPECT_NE(text.out.find("Incomplete: an axis was not scanned."), std::string::npos) << text.out;
    // The text run's stderr line repeats the JSON message word for word, with the tool prefix.
    EXPECT_EQ(text.err, "tarnscope-cli: " + error["message"].get<std::string>() + "\n");
}

TEST(Diagnose, NoFrameWithinTheWaitIsAnErrorDocument)
{
    const CliRunner cli("none");
    // An empty frame list means no frame ever appears; a wait of 0.3 seconds keeps the test short.
    std::ofstream(cli.Path("empty.json")) << R"({"frames": []})";
    const CliResult run = cli("diagnose --wait=0.3 --json --virtual='" + cli.Path("empty.json").string() + "'");
    const nlohmann::json doc = ErrorJson(run, EXIT_NO_DIAGNOSIS, "no-frame");
    EXPECT_EQ(doc["command"], "diagnose");
    // The error document echoes the wait that ran out, as a number of seconds.
    EXPECT_EQ(doc["waitSeconds"], 0.3);
}

TEST(Diagnose, UnwritableSaveKeepsTheResultsAndFails)
{
    const CliRunner cli("unwritable");
    // A folder under /proc cannot be created, so the save fails after the diagnosis has run.
    const CliResult run = cli("diagnose --json --virtual --save /proc/tarnscope/result.rep");
    const nlohmann::json doc = ErrorJson(run, EXIT_SAVE_FAILED, "save-failed");
    EXPECT_EQ(doc["file"], "/proc/tarnscope/result.rep");
    ASSERT_TRUE(doc["document"].is_object());
    EXPECT_EQ(doc["document"]["schema"], "tarnscope.diagnosis");
    // The carried diagnosis has saved null, since the archive was not written.
    EXPECT_TRUE(doc["document"]["saved"].is_null());
    ASSERT_TRUE(doc["document"]["picture"].is_string());
    // The picture file still exists after the failed save, so no results are lost.
    EXPECT_TRUE(fs::exists(doc["document"]["picture"].get<std::string>())) << "the results folder is kept";
}

TEST(Diagnose, UnwritableDumpStateFailsTheRun)
{
    const CliRunner cli("unwritable-state");
    // Dumping the state to an unwritable path fails the run the same way a failed save does.
    const CliResult run = cli("diagnose --json --virtual --dump-state /proc/tarnscope/state.json");
    const nlohmann::json doc = ErrorJson(run, EXIT_SAVE_FAILED, "save-failed");
    EXPECT_EQ(doc["file"], "/proc/tarnscope/state.json");
    EXPECT_TRUE(doc["document"]["problemLeds"].is_object()) << "the diagnosis is still printed";
}

// The names of the default scenario's picture and log.
constexpr const char* PICTURE_NAME = "0102030405060708090A0B0C.png";
// The log entry is named by the board's sid, while the picture is named by its serial id.
constexpr const char* LOG_NAME = "123456789ABC.log";

// Returns the archive's entry names, or one "(unreadable)" entry when it cannot be read or is not
// intact, so the matchers below print the failure rather than crash.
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
    // Saving into the results folder itself, next to a file of the user's, must keep both the
    // archive and that file after the folder is emptied.
    const fs::path results = cli.Home() / "Documents/Velmora";
    fs::create_directories(results);
    std::ofstream(results / "keep.txt") << "the user's";
    const fs::path archive = results / "in.rep";

    EXPECT_EQ(cli("diagnose --virtual --save '" + archive.string() + "'").exitCode, EXIT_PROBLEMS_FOUND);

    // Exactly the picture and the log, in any order, make up the archive.
    EXPECT_THAT(ArchiveEntries(archive), testing::UnorderedElementsAre(PICTURE_NAME, LOG_NAME));
    std::ifstream kept(results / "keep.txt");
    // The user's file must keep its content, not just its name.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "the user's");
}

TEST(Results, TwoRunsAtOnceEachSaveTheirOwnResults)
{
    if (!test::HavePython())
        GTEST_SKIP() << "python3 is not installed";
    const CliRunner cli("two-runs");
    // Captures the runner by reference; both calls share its home but save to different archives.
    const auto run = [&](const std::string& name) {
        return cli("diagnose --json --virtual --save '" + cli.Path(name).string() + "'");
    };
    // std::launch::async starts each run on its own thread, so the two processes overlap in time.
    auto first = std::async(std::launch::async, run, "first.rep");
    auto second = std::async(std::launch::async, run, "second.rep");
    // get() waits for each run; the pairs keep the archive name with its result for the checks.
    const std::pair<std::string, CliResult> runs[] = { { "first.rep", first.get() }, { "second.rep", second.get() } };

    for (const auto& [name, result] : runs) {
        // Names the archive in any failure message of this pass of the loop.
        SCOPED_TRACE(name);
        EXPECT_EQ(result.exitCode, EXIT_PROBLEMS_FOUND);
        const nlohmann::json doc = Json(result);
        ASSERT_TRUE(doc.is_object()) << result.out;
        EXPECT_EQ(doc["saved"], cli.Path(name).string());
        // Had they shared a folder, the save of one would have emptied the
        // other's picture away before its save.
        EXPECT_THAT(ArchiveEntries(cli.Path(name)), testing::UnorderedElementsAre(PICTURE_NAME, LOG_NAME));
    }
}

// The save packs the picture and empties the results folder: the summary and
// the document name the picture in the archive, never a file that is gone.
TEST(Results, AfterASaveThePictureIsNamedInTheArchive)
{
    if (!test::HavePython())
        GTEST_SKIP() << "python3 is not installed";
    const CliRunner cli("picture-archived");
    const fs::path archive = cli.Path("day.rep");
    // With a save, the picture and light plot paths turn null and their entry names take their
    // place.
    const nlohmann::json doc = Json(cli("diagnose --json --light-plot --virtual --save '" + archive.string() + "'"));
    EXPECT_TRUE(doc["picture"].is_null()) << doc.dump(2);
    EXPECT_TRUE(doc["lightPlot"].is_null());
    EXPECT_EQ(doc["pictureEntry"], PICTURE_NAME);
    EXPECT_EQ(doc["lightPlotEntry"], "0102030405060708090A0B0C-light.png");
    const auto entries = ArchiveEntries(archive);
    // Both entry names in the document must exist in the archive written.
    EXPECT_THAT(entries, testing::Contains(doc["pictureEntry"].get<std::string>()));
    EXPECT_THAT(entries, testing::Contains(doc["lightPlotEntry"].get<std::string>()));

    // The text run overwrites the same archive and must name the picture as an entry of it.
    const CliResult text = cli("diagnose --virtual --save '" + archive.string() + "'");
    EXPECT_NE(
        text.out.find("Picture: " + std::string(PICTURE_NAME) + " in " + archive.string() + "\n"), std::string::npos)
        << text.out;

    // Without --save the picture stays a file path and no entry name is given.
    const nlohmann::json unsaved = Json(cli("diagnose --json --virtual"));
    ASSERT_TRUE(unsaved["picture"].is_string());
    EXPECT_TRUE(fs::exists(unsaved["picture"].get<std::string>())) << "without a save it stays for the caller";
    EXPECT_TRUE(unsaved["pictureEntry"].is_null());
}

// Runs tarnscope-cli in the background, telling on its stderr which title it
// shows and, as it ends, what the simulated frame was told last.
std::unique_ptr<test::BackgroundProcess> StartInBackground(const CliRunner& cli, const std::vector<std::string>& args)
{
    // The logging rules turn on the session and simulator debug categories, which print the title
    // lines and last command that Shows and LastCommand look for on stderr.
    return std::make_unique<test::BackgroundProcess>(TARNSCOPE_CLI, args, cli.Home().string(),
        std::vector<std::string> { "QT_LOGGING_RULES=tarnscope.session.debug=true;tarnscope.sim.debug=true" });
}

bool Shows(const test::BackgroundProcess& run, const std::string& title)
{
    // `title` is the text after the tool name, e.g. ", X Scaning..." matches "title: ZEPHYRA BOARD
    // Troubleshooting Tools, X Scaning...".
    return run.Err().find("title: ZEPHYRA BOARD Troubleshooting Tools" + title) != std::string::npos;
}

// The frame's last command as the simulated frame logs it when the run ends.
std::string LastCommand(const test::BackgroundProcess& run)
{
    const std::string err = run.Err();
    const std::size_t at = err.rfind("the last ");
    // 9 is the length of "the last ", so the next five characters are the command: "the last D8
    // 00" gives "D8 00"; with no such line, "(none)".
    return at == std::string::npos ? "(none)" : err.substr(at + 9, 5);
}

TEST(Signals, ASignalDuringTheScanEndsTheRunInOrder)
{
    if (!test::HavePython())
        GTEST_SKIP() << "python3 is not installed";
    // Each expected code is 128 plus the signal number: SIGINT 2 gives 130, SIGTERM 15 gives 143,
    // SIGHUP 1 gives 129.
    const struct {
        int signalNumber;
        const char* name;
        int exitCode;
    } cases[] = { { SIGINT, "SIGINT", 130 }, { SIGTERM, "SIGTERM", 143 }, { SIGHUP, "SIGHUP", 129 } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A runner per signal, so the archives and stderr of one case never mix with another's.
        const CliRunner cli(std::string("signal-") + c.name);
        const fs::path archive = cli.Path("partial.rep");
        const fs::path state = cli.Path("state.json");
        const auto run = StartInBackground(
            cli, { "diagnose", "--json", "--virtual", "--save", archive.string(), "--dump-state", state.string() });
        // Waits for the X scan title so the signal lands during the scan, not before it starts.
        ASSERT_TRUE(test::BackgroundProcess::WaitFor([&] { return Shows(*run, ", X Scaning..."); }, 60s)) << run->Err();

        ASSERT_TRUE(run->Signal(c.signalNumber));
        // A run that does not end within 60 seconds leaves exitCode empty and fails the next
        // check.
        const std::optional<int> exitCode = run->Wait(60s);

        ASSERT_TRUE(exitCode.has_value());
        EXPECT_EQ(*exitCode, c.exitCode);
        // Output of the background process is wrapped in a CliResult so it is schema-checked like
        // any other run.
        const nlohmann::json doc = Json({ *exitCode, run->Out(), run->Err() });
        ASSERT_TRUE(doc.is_object());
        EXPECT_EQ(doc["schema"], "tarnscope.error");
        EXPECT_EQ(doc["reason"], "interrupted");
        EXPECT_EQ(doc["command"], "diagnose");
        EXPECT_EQ(doc["exitCode"], c.exitCode);
        EXPECT_EQ(doc["signal"], c.name);
        EXPECT_EQ(doc["board"]["size"], 82) << "what was measured is printed";
        // No diagnosis was reached, but the board size measured before the signal is still
        // printed.
        EXPECT_TRUE(doc["diagnosis"].is_null());
        EXPECT_EQ(doc["saved"], archive.string());
        // Only the log is archived, since no picture was drawn before the interruption.
        EXPECT_THAT(ArchiveEntries(archive), testing::ElementsAre(LOG_NAME)) << "the log of what was collected";
        EXPECT_FALSE(fs::exists(state)) << "no analysis ran, so there is no state";
        EXPECT_EQ(LastCommand(*run), "D8 00") << "the frame left diagnosis mode last";
    }
}

// The trace of an interrupted run is complete: it ends with the frame taken
// out of diagnosis mode.
TEST(Signals, AnInterruptedTracedRunRecordsTheFrameLeavingDiagnosisMode)
{
    const CliRunner cli("signal-trace");
    const fs::path tracePath = cli.Path("t.hid");
    // --trace records the traffic with the simulated frame to this file for the checks below.
    const auto run = StartInBackground(cli, { "diagnose", "--json", "--virtual", "--trace", tracePath.string() });
    ASSERT_TRUE(test::BackgroundProcess::WaitFor([&] { return Shows(*run, ", X Scaning..."); }, 60s)) << run->Err();

    ASSERT_TRUE(run->Signal(SIGINT));
    const std::optional<int> exitCode = run->Wait(60s);

    ASSERT_TRUE(exitCode.has_value());
    EXPECT_EQ(*exitCode, EXIT_SIGINT);
    EXPECT_EQ(Json({ *exitCode, run->Out(), run->Err() }).value("reason", ""), "interrupted");
    std::string error;
    // Load returns nothing and fills `error` when the trace cannot be read.
    const auto trace = testing_support::TraceObservable::Load(tracePath.string(), error);
    ASSERT_TRUE(trace) << error;
    ASSERT_TRUE(trace->last());
    // The last traced command must be the diagnosis-mode command with 0.
    EXPECT_TRUE(trace->last()->is(HID_CMD_DIAG_MODE, 0));
}

TEST(Signals, AnInterruptedAdvanceRunLeavesAdvanceModeAndReportsWhatItCounted)
{
    const CliRunner cli("signal-advance");
    const fs::path state = cli.Path("state.json");
    // Sixty seconds of passes keeps the run going long enough for the signal to arrive while it
    // counts.
    const auto run = StartInBackground(
        cli, { "advance", "--json", "--pass", "x", "--seconds", "60", "--virtual", Scenario("advance.json") });
    // Waits for the completed diagnosis title, after which the error document must carry a
    // diagnosis as well as the advance report.
    ASSERT_TRUE(test::BackgroundProcess::WaitFor([&] { return Shows(*run, ",Diagnosis compelete!"); }, 60s))
        << run->Err();

    ASSERT_TRUE(run->Signal(SIGINT));
    const std::optional<int> exitCode = run->Wait(60s);

    ASSERT_TRUE(exitCode.has_value());
    // 130 is 128 plus SIGINT's number, the same as the diagnose cases above.
    EXPECT_EQ(*exitCode, 130);
    const nlohmann::json doc = Json({ *exitCode, run->Out(), run->Err() });
    ASSERT_TRUE(doc.is_object());
    EXPECT_EQ(doc["reason"], "interrupted");
    EXPECT_EQ(doc["command"], "advance");
    EXPECT_TRUE(doc["diagnosis"].is_object());
    // Interrupted passes still report what they counted, carried under the advance key.
    EXPECT_TRUE(doc["advance"]["missing"].is_object()) << "the report of what was counted";
    EXPECT_EQ(LastCommand(*run), "D8 00");
}

// Passes cut short by a removal are not reported: every position not yet
// swept would be listed as missing.
TEST(Advance, FrameRemovedDuringThePassesGivesNoReportAndSaysSo)
{
    const CliRunner cli("advance-removed");
    const CliResult json
        = cli("advance --json --pass x --seconds 5 --virtual " + Scenario("unplug-during-advance.json"));
    const nlohmann::json doc = ErrorJson(json, EXIT_NO_DIAGNOSIS, "frame-removed");
    EXPECT_EQ(doc["command"], "advance");
    EXPECT_EQ(doc["message"], "the frame was removed during the advance passes");
}

TEST(Advance, ListsTheDeadSpotsAndInterferenceOfItsScenarioAndSaves)
{
    const CliRunner cli("advance");
    const fs::path archive = cli.Path("advance.rep");
    // A six-second pass over X only, saved so the archive path can be checked.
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
    // The missing positions come out in ascending order.
    EXPECT_EQ(missing, (std::vector<int> { 70, 71, 72, 80 }));
    // Each missing entry gives its position with its block and index: position 80 is block 1,
    // index 16.
    EXPECT_EQ(doc["missing"]["x"][3], (nlohmann::json { { "position", 80 }, { "block", 1 }, { "index", 16 } }));
    EXPECT_EQ(doc["interference"]["x"][0]["position"], 100);
    // The X list is compared byte for byte, CRLF line ends and trailing comma included.
    EXPECT_EQ(doc["xList"], "X LED Position: \r\nX1 LED: 6=>8,16\r\nInterference: 100,");
    EXPECT_EQ(doc["saved"], archive.string());
    EXPECT_TRUE(fs::exists(archive));
}

// A scan of one axis shows every LED's light where its faults put it.
TEST(Watch, ReportsDeadEmittersWeakReceiversAndHealthyLedsInTheirBands)
{
    const CliRunner cli("watch");
    // The axis and duration options may come before or after the scenario, and with or without
    // '='.
    const CliResult run = cli("watch --virtual " + Scenario("dead-and-weak.json") + " --axis=x --seconds 3 --json");
    const nlohmann::json doc = Json(run);
    ASSERT_TRUE(doc.is_object()) << run.out;
    EXPECT_EQ(run.exitCode, EXIT_PROBLEMS_FOUND);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(doc["schema"], "tarnscope.watch");
    EXPECT_EQ(doc["axis"], "x");
    EXPECT_EQ(doc["boardSize"], 82);
    const nlohmann::json& leds = doc["leds"];
    // At board size 82 the X axis has 336 LEDs, each with its own entry.
    ASSERT_EQ(leds.size(), 336u);
    // Positions the scenario makes dead or weak; every other LED is expected healthy.
    const std::set<int> dead { 70, 71, 72, 300 };
    const std::set<int> weak { 140, 141, 142, 143, 144 };
    for (int position = 0; position < 336; ++position) {
        const nlohmann::json& led = leds[static_cast<std::size_t>(position)];
        SCOPED_TRACE("LED " + std::to_string(position));
        // More than ten readings per LED in three seconds show the axis was scanned repeatedly.
        ASSERT_GT(led["readings"].get<int>(), 10);
        // Bands: dead 0 to 105, weak 124 to 130, healthy 150 to 240; last, min and max must all
        // fall inside.
        const auto [low, high] = dead.contains(position) ? std::pair { 0, 105 }
            : weak.contains(position)                    ? std::pair { 124, 130 }
                                                         : std::pair { 150, 240 };
        for (const char* key : { "last", "min", "max" }) {
            EXPECT_GE(led[key].get<int>(), low) << key;
            EXPECT_LE(led[key].get<int>(), high) << key;
        }
        // PlaceLed gives the block and index expected for this position, which the document must
        // match.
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
    // The Y axis at board size 82 has 232 LEDs.
    EXPECT_NE(run.out.find("Y axis, board size 82: 232 LEDs"), std::string::npos) << run.out;
    std::ifstream table(csv);
    int lines = 0;
    for (std::string line; std::getline(table, line);)
        ++lines;
    // One line per LED plus one more: 233 for 232 LEDs.
    EXPECT_EQ(lines, 233);

    const CliResult unwritable
        = cli("watch --virtual " + Scenario("healthy.json") + " --seconds 0.5 --csv /proc/tarnscope/y.csv");
    EXPECT_EQ(unwritable.exitCode, EXIT_SAVE_FAILED);
    // The stderr message starts with the file that could not be written, then the reason.
    EXPECT_EQ(unwritable.err.rfind("tarnscope-cli: /proc/tarnscope/y.csv: ", 0), 0U) << unwritable.err;

    std::ofstream(cli.Path("empty.json")) << R"({"frames": []})";
    const CliResult none = cli("watch --json --wait 0.3 --virtual '" + cli.Path("empty.json").string() + "'");
    // The error document names which command found no frame.
    EXPECT_EQ(ErrorJson(none, EXIT_NO_DIAGNOSIS, "no-frame")["command"], "watch");
}

// The diagnosis a saved archive gives when inspected, in the terms `diagnose` prints.
void ExpectInspectedAsDiagnosed(const nlohmann::json& inspected, const nlohmann::json& diagnosed)
{
    ASSERT_TRUE(inspected.is_object());
    EXPECT_EQ(inspected["schema"], "tarnscope.inspect");
    // Board identity must come through the archive unchanged.
    EXPECT_EQ(inspected["board"]["serialId"], diagnosed["board"]["serialId"]);
    EXPECT_EQ(inspected["board"]["size"], diagnosed["board"]["size"]);
    EXPECT_EQ(inspected["board"]["firmware"], diagnosed["board"]["firmware"]);
    const nlohmann::json& again = inspected["reanalysis"];
    ASSERT_TRUE(again.is_object());
    // Reanalysing the archive must give the chain results, blocks and problem LEDs the live
    // diagnose reported.
    for (const char* key : { "txChainResult", "txChainKind", "rxChainResult", "rxChainKind", "blocks", "problemLeds" })
        EXPECT_EQ(again[key], diagnosed[key]) << key;
    for (const char* axis : { "x", "y" })
        EXPECT_EQ(inspected["scannedAxes"][axis], diagnosed["scannedAxes"][axis]) << axis;
    // The picture in the archive must agree with the reanalysis, with no problems in the archive
    // or its log.
    EXPECT_EQ(inspected["picture"]["agrees"], "yes");
    EXPECT_TRUE(inspected["problems"].empty()) << inspected["problems"];
    EXPECT_TRUE(inspected["logProblems"].empty()) << inspected["logProblems"];
}

// The same files, named as the original platform names them.
void RewriteWithBackslashes(const fs::path& from, const fs::path& to)
{
    // The whole archive is read into memory and its entries are written again into a new zip.
    std::ifstream in(from, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A folder entry comes first, which the inspect check later must report as a folder.
    std::vector<test::ZipEntrySpec> entries { { "Velmora\\", {}, 0x10 } };
    // Every entry keeps its data but is stored under the folder name, joined with a backslash.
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
    EXPECT_EQ(inspected.err, "");
    // The inspected archive must reanalyse to what the diagnose run printed.
    ExpectInspectedAsDiagnosed(Json(inspected), Json(diagnosed));

    const fs::path original = cli.Path("original.rep");
    RewriteWithBackslashes(archive, original);
    // The backslash-named archive must inspect to the same diagnosis.
    const nlohmann::json again = Json(cli("inspect --json '" + original.string() + "'"));
    ExpectInspectedAsDiagnosed(again, Json(diagnosed));
    EXPECT_EQ(again["archive"]["entries"][0]["storedName"], "Velmora\\");
    EXPECT_EQ(again["archive"]["entries"][0]["folder"], true);

    // Several archives: one document per line, in the order given; one that
    // cannot be read is an error document in its place.
    const CliResult several = cli("inspect --json '" + archive.string() + "' '" + cli.Path("gone.rep").string() + "' '"
        + original.string() + "'");
    // One unreadable file makes the whole run exit with no-input, though the other two were read.
    EXPECT_EQ(several.exitCode, EXIT_NO_INPUT);
    // Each line is parsed and schema-checked on its own; there must be one per file given.
    const std::vector<nlohmann::json> docs = JsonLines(several.out);
    ASSERT_EQ(docs.size(), 3u) << several.out;
    EXPECT_EQ(docs[0]["file"], archive.string());
    EXPECT_EQ(docs[1]["schema"], "tarnscope.error");
    EXPECT_EQ(docs[1]["reason"], "no-input");
    EXPECT_EQ(docs[1]["file"], cli.Path("gone.rep").string());
    EXPECT_EQ(docs[2]["file"], original.string());
    // Only the failing file produces a stderr line.
    EXPECT_EQ(several.err, "tarnscope-cli: " + docs[1]["message"].get<std::string>() + "\n");
}

// A frame that confirms neither scan, saved with its light plot: inspect finds
// both axes not scanned, from the grey picture and the empty listing, agrees
// with the picture and takes the light plot for what it is.
TEST(Inspect, AnArchiveOfAFrameThatNeverConfirmedTheScansIsNotScanned)
{
    const CliRunner cli("unscanned");
    std::ofstream(cli.Path("unconfirmed.json"))
        << R"({"frames": [{"name": "frame1", "boardSize": 82, "faults": {"neverConfirmScan": true}}]})";
    const fs::path archive = cli.Path("x.rep");
    const nlohmann::json error
        = ErrorJson(cli("diagnose --json --light-plot --virtual '" + cli.Path("unconfirmed.json").string()
                        + "' --save '" + archive.string() + "'"),
            EXIT_NO_DIAGNOSIS, "not-scanned");
    const nlohmann::json& diagnosed = error["document"];
    ASSERT_EQ(diagnosed["saved"], archive.string());

    const CliResult inspected = cli("inspect --json '" + archive.string() + "'");
    // Nothing was scanned, so inspect reports problems instead of a pass.
    EXPECT_EQ(inspected.exitCode, EXIT_PROBLEMS_FOUND) << "a report of axes not scanned is no pass";
    const nlohmann::json doc = Json(inspected);
    ExpectInspectedAsDiagnosed(doc, diagnosed);
    const nlohmann::json& scanned = doc["scannedAxes"];
    // Both sources of evidence agree, so the scanned-axes finding is certain; doubts are printed
    // on failure.
    EXPECT_EQ(scanned["certain"], true) << scanned["doubts"];
    EXPECT_EQ(scanned["picture"], (nlohmann::json { { "x", "not-scanned" }, { "y", "not-scanned" } }));
    // An empty packet listing is no doubt here, since a frame that never scans sends no packets.
    EXPECT_EQ(doc["split"]["certain"], true) << "no packets is what a frame that never scans leaves";
    EXPECT_EQ(doc["reanalysis"]["boxes"], diagnosed["boxes"]);
    EXPECT_EQ(doc["reanalysis"]["cables"], diagnosed["cables"]);
    // The light plot is recognised as such rather than taken for the picture.
    EXPECT_EQ(doc["archive"]["lightPlot"], "0102030405060708090A0B0C-light.png");

    const CliResult text = cli("inspect '" + archive.string() + "'");
    EXPECT_NE(
        text.out.find("Scanned axes: neither X nor Y (the picture and the packet listing agree)"), std::string::npos)
        << text.out;
    // Agreement between picture and listing means the text report carries no warning.
    EXPECT_EQ(text.out.find("Warning"), std::string::npos) << text.out;
}

TEST(Inspect, SummarisesAFleetAndSaysWhatCouldNotBeRead)
{
    const CliRunner cli("fleet");
    // The fleet holds a saved archive, a copy in a subfolder, a damaged .rep and a text file; the
    // text file is not counted among the archives.
    fs::create_directories(cli.Path("fleet/2024"));
    ASSERT_EQ(
        cli("diagnose --virtual --save '" + cli.Path("fleet/a.rep").string() + "'").exitCode, EXIT_PROBLEMS_FOUND);
    fs::copy_file(cli.Path("fleet/a.rep"), cli.Path("fleet/2024/b.rep"));
    std::ofstream(cli.Path("fleet/2024/c.rep")) << "not an archive";
    std::ofstream(cli.Path("fleet/notes.txt")) << "not a report";

    const fs::path csv = cli.Path("rows.csv");
    const fs::path jsonl = cli.Path("rows.jsonl");
    const CliResult summary = cli("inspect --summary '" + cli.Path("fleet").string() + "' --csv '" + csv.string()
        + "' --jsonl='" + jsonl.string() + "'");
    // The damaged archive makes the summary exit with bad input.
    EXPECT_EQ(summary.exitCode, EXIT_BAD_INPUT) << "one archive is damaged";
    // The damaged archive counts as read with errors, not as unreadable.
    EXPECT_NE(summary.out.find("3 archives: 0 unreadable, 1 with errors"), std::string::npos) << summary.out;
    EXPECT_NE(summary.out.find("Most frequent failed boards"), std::string::npos);

    std::ifstream csvFile(csv);
    std::vector<std::string> lines;
    for (std::string line; std::getline(csvFile, line);)
        lines.push_back(line);
    // One header line and one row per archive: four lines.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_TRUE(lines[0].starts_with("file,sid,serial_id,board_size,firmware,date,tx_chain,rx_chain,"));
    // Rows come with fleet/2024 before fleet/a.rep; each starts with the file, sid, serial id,
    // board size and firmware.
    EXPECT_TRUE(
        lines[1].starts_with(cli.Path("fleet/2024/b.rep").string() + ",123456789ABC,0102030405060708090A0B0C,82,3,"))
        << lines[1];
    // A sound archive ends with 0, 0 and agreement yes; the damaged one with 1 error and agreement
    // uncertain.
    EXPECT_TRUE(lines[1].ends_with(",0,0,yes")) << lines[1];
    EXPECT_TRUE(lines[2].ends_with(",1,0,uncertain")) << lines[2];

    const std::vector<nlohmann::json> docs = JsonLines(ReadText(jsonl));
    ASSERT_EQ(docs.size(), 3u);
    EXPECT_EQ(docs[0]["schema"], "tarnscope.inspect-row");
    EXPECT_EQ(docs[0]["boardSize"], 82);
    EXPECT_EQ(docs[0]["agrees"], "yes");
    EXPECT_EQ(docs[1]["errors"], 1);

    // --jsonl - sends the rows to standard output, with nothing else printed there.
    const CliResult rowsOut = cli("inspect --summary --jsonl - '" + cli.Path("fleet").string() + "'");
    EXPECT_EQ(JsonLines(rowsOut.out).size(), 3u) << "the rows alone on standard output: " << rowsOut.out;

    const CliResult fleet = cli("inspect --summary --json '" + cli.Path("fleet").string() + "'");
    const nlohmann::json doc = Json(fleet);
    EXPECT_EQ(doc["schema"], "tarnscope.inspect-summary");
    EXPECT_EQ(doc["archives"], 3);
    // Only the two readable archives agree; the damaged one is left out of the agreement and
    // board-size counts.
    EXPECT_EQ(doc["agrees"]["yes"], 2);
    EXPECT_EQ(doc["boardSizes"][0]["boardSize"], 82);
    EXPECT_EQ(doc["boardSizes"][0]["reports"], 2);

    const nlohmann::json missing
        = ErrorJson(cli("inspect --json '" + cli.Path("gone.rep").string() + "'"), EXIT_NO_INPUT, "no-input");
    EXPECT_EQ(missing["file"], cli.Path("gone.rep").string());
    const nlohmann::json unwritable
        = ErrorJson(cli("inspect --json '" + cli.Path("fleet/2024/c.rep").string() + "' --summary --jsonl=/proc/x"),
            EXIT_SAVE_FAILED, "save-failed");
    EXPECT_EQ(unwritable["file"], "/proc/x");
    // Without --json the damaged archive gives bad input as its exit code.
    EXPECT_EQ(cli("inspect '" + cli.Path("fleet/2024/c.rep").string() + "'").exitCode, EXIT_BAD_INPUT);
    fs::create_directories(cli.Path("none"));
    // A folder with no archives in it counts as no input.
    ErrorJson(cli("inspect --json '" + cli.Path("none").string() + "'"), EXIT_NO_INPUT, "no-input");
}

TEST(Usage, HelpVersionAndOneLineErrors)
{
    const CliRunner cli("usage");
    const CliResult help = cli("--help");
    // Help exits 0 and lists the exit codes.
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.out.find("Exit codes"), std::string::npos);
    for (const char* command : { "diagnose", "analyse", "advance", "watch", "inspect" }) {
        const CliResult commandHelp = cli(std::string(command) + " --help");
        EXPECT_EQ(commandHelp.exitCode, 0) << command;
        // Each command's help begins with its own usage line.
        EXPECT_EQ(commandHelp.out.rfind(std::string("Usage: tarnscope-cli ") + command, 0), 0U) << commandHelp.out;
    }
    const CliResult version = cli("--version");
    EXPECT_EQ(version.out, std::string("tarnscope-cli ") + TARNSCOPE_VERSION + "\n");

    // Each pair is an argument string and the exact stderr expected; the empty string runs with no
    // command.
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
        { "inspect",
            "tarnscope-cli: missing FILE.rep|FOLDER...\nTry 'tarnscope-cli inspect --help' for more information.\n" },
    };
    for (const auto& [args, err] : errors) {
        const CliResult run = cli(args);
        EXPECT_EQ(run.exitCode, EXIT_USAGE) << args;
        // Usage errors print nothing on stdout, only the two stderr lines.
        EXPECT_EQ(run.out, "") << args;
        EXPECT_EQ(run.err, err) << args;
    }
    const CliResult json = cli("diagnose --json --seconds 5");
    // Once --json is given, usage errors come as an error document instead of the Try line.
    EXPECT_EQ(ErrorJson(json, EXIT_USAGE, "usage")["message"], "unknown option '--seconds'");
    const CliResult together = cli("watch --json --csv w.csv");
    EXPECT_EQ(ErrorJson(together, EXIT_USAGE, "usage")["message"], "--json and --csv do not go together");
}

TEST(Input, MissingBadOrEndlessFilesAreNamedWithTheReason)
{
    const CliRunner cli("input");
    std::ofstream(cli.Path("broken.json")) << "{\n  \"boardSize\": 82,\n  \"xBadLights\": [1,,2]\n}\n";
    // A board size of 47, for which the analysis below finds no model.
    std::ofstream(cli.Path("model.json"))
        << R"({"boardSize": 47, "serialId": "0102030405060708090A0B0C", "xBadLights": [], "yBadLights": []})";
    // A fifo nobody writes would block a reader; each command must refuse it at once.
    const test::UnwrittenFifo fifo(cli.Path("fifo.json").string());
    ASSERT_TRUE(fifo.Made());

    const nlohmann::json missing = ErrorJson(cli("analyse --json /nonexistent.json"), EXIT_NO_INPUT, "no-input");
    // The message is the path followed by the system's error text.
    EXPECT_EQ(missing["message"], "/nonexistent.json: No such file or directory");
    EXPECT_EQ(missing["file"], "/nonexistent.json");

    const nlohmann::json broken
        = ErrorJson(cli("analyse --json " + cli.Path("broken.json").string()), EXIT_BAD_INPUT, "bad-data");
    EXPECT_EQ(broken["line"], 3);
    EXPECT_EQ(broken["column"], 20);

    // Not read for ever: refused at once, as a state, a scenario and an archive.
    ErrorJson(cli("analyse --json " + fifo.Path()), EXIT_NO_INPUT, "no-input");
    ErrorJson(cli("diagnose --json --virtual " + fifo.Path()), EXIT_NO_INPUT, "no-input");
    ErrorJson(cli("watch --json --virtual " + fifo.Path()), EXIT_NO_INPUT, "no-input");
    ErrorJson(cli("inspect --json " + fifo.Path()), EXIT_NO_INPUT, "no-input");
    // /dev/zero never ends, so reading it whole is refused as no input too.
    ErrorJson(cli("analyse --json /dev/zero"), EXIT_NO_INPUT, "no-input");

    const nlohmann::json noModel
        = ErrorJson(cli("analyse --json " + cli.Path("model.json").string()), EXIT_NO_DIAGNOSIS, "no-model");
    // The board size read from the file is still reported in the error.
    EXPECT_EQ(noModel["board"]["size"], 47);

    const CliResult text = cli("analyse /nonexistent.json");
    EXPECT_EQ(text.exitCode, EXIT_NO_INPUT);
    EXPECT_EQ(text.out, "");
    // In text mode stdout stays empty and the same message goes to stderr.
    EXPECT_EQ(text.err, "tarnscope-cli: /nonexistent.json: No such file or directory\n");
}

} // namespace
} // namespace tarnscope
