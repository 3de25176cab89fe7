// Traces end to end: every shipped scenario diagnosed with --trace shows what
// it is there to show, and its recording, played back with --virtual, gives
// the same diagnosis.
#include "CliRunner.h"
#include "PackagingSupport.h"
#include "TraceObservable.h"
#include "cli/CliOptions.h"
#include "device/Protocol.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <regex>
#include <sstream>

namespace tarnscope {
namespace {

namespace fs = std::filesystem;
using test::CliResult;
using test::CliRunner;
using test::ErrorJson;
using test::Json;
using test::Scenario;
using testing_support::HostCommand;
using testing_support::TraceObservable;
using Leds = std::vector<std::vector<int>>;
using Bytes = std::vector<std::uint8_t>;

constexpr std::int64_t MS = 1000; // trace times are microseconds

// Checked line by line as hid-tools' readers take the file, independently of
// our own reader: every line that is not a comment is one of D: R: N: P: I:
// E:, R: and E: carry a length and that many bytes, E: a time stamp.
void ExpectHidRecorderText(const std::string& text)
{
    // Two lowercase hex digits per byte, and a time stamp of seconds with six decimal places.
    static const std::regex hexByte("[0-9a-f]{2}");
    static const std::regex timeStamp("[0-9]+\\.[0-9]{6}");
    std::istringstream lines(text);
    int number = 0;
    int reports = 0;
    for (std::string line; std::getline(lines, line);) {
        ++number;
        SCOPED_TRACE(testing::Message() << "line " << number << ": " << line.substr(0, 60));
        if (line.empty() || line[0] == '#')
            continue;
        // ASSERT returns from this function at the first malformed line, so the lines after it are
        // not checked.
        ASSERT_GE(line.size(), 3u);
        ASSERT_NE(std::string("DRNPIE").find(line[0]), std::string::npos);
        ASSERT_EQ(line.substr(1, 2), ": ");
        std::istringstream words(line.substr(3));
        std::vector<std::string> fields { std::istream_iterator<std::string>(words), {} };
        if (line[0] == 'I') {
            ASSERT_EQ(fields.size(), 3u);
        } else if (line[0] == 'R' || line[0] == 'E') {
            // On E: lines the first word is the time stamp, so the length is the second word.
            const std::size_t skip = line[0] == 'E' ? 1 : 0;
            ASSERT_GT(fields.size(), skip);
            if (line[0] == 'E') {
                EXPECT_TRUE(std::regex_match(fields[0], timeStamp));
                ++reports;
            }
            // For "E: 0.000123 3 05 01 00" the length 3 equals 5 words minus the skipped stamp
            // minus the length itself.
            EXPECT_EQ(std::stoul(fields[skip]), fields.size() - skip - 1);
            for (std::size_t i = skip + 1; i < fields.size(); ++i)
                EXPECT_TRUE(std::regex_match(fields[i], hexByte)) << fields[i];
        }
    }
}

// The reason of the error document a failed --json run printed.
std::string Reason(const CliResult& run)
{
    // Parsing without exceptions, so output that is not JSON does not throw during parsing.
    return nlohmann::json::parse(run.out, nullptr, false).value("reason", "");
}

bool IsScanStart(const Bytes& bytes, std::uint8_t code)
{
    // The size check comes first so bytes[2] is never read past the end; a scan start has the
    // report id, the scan command and 0 in its third byte.
    return bytes.size() > 2 && bytes[0] == HID_REPORT_ID && bytes[1] == code && bytes[2] == 0;
}

// What a run of one scenario must show: its diagnosis document, exit code,
// messages and the conversation in its trace.
using Check = std::function<void(const CliResult& run, const nlohmann::json& doc, const TraceObservable& trace)>;

void ExpectProblemLeds(const nlohmann::json& doc, const std::map<std::string, Leds>& expected)
{
    for (const char* list : { "emitterX", "emitterY", "receiverX", "receiverY" }) {
        const auto it = expected.find(list);
        Leds leds;
        for (const nlohmann::json& led : doc["problemLeds"][list])
            leds.push_back({ led.value("block", -1), led.value("index", -1) });
        EXPECT_EQ(leds, it == expected.end() ? Leds {} : it->second) << list;
    }
}

const std::map<std::string, Check>& Checks()
{
    // Keyed by scenario file name; a shipped scenario with no entry here still goes through the
    // trace format check and the replay comparison.
    static const std::map<std::string, Check> checks {
        { "healthy.json",
            [](const CliResult& run, const nlohmann::json&, const TraceObservable& trace) {
                EXPECT_EQ(run.exitCode, EXIT_NOTHING_FOUND);
                // The conversation of one diagnosis, in order, ending with the
                // frame taken out of diagnosis mode.
                const std::vector<HostCommand> commands = trace.hostCommands();
                // At least eight commands before indexing the first five.
                ASSERT_GE(commands.size(), 8u);
                EXPECT_TRUE(commands[0].is(HID_CMD_IDENTIFY));
                EXPECT_TRUE(commands[1].is(HID_CMD_HANDSHAKE));
                EXPECT_TRUE(commands[2].is(HID_CMD_EXTRA_ID));
                EXPECT_TRUE(commands[3].is(HID_CMD_DIAG_MODE, 1));
                EXPECT_TRUE(commands[4].is(HID_CMD_SCAN_X));
                ASSERT_TRUE(trace.last());
                EXPECT_TRUE(trace.last()->is(HID_CMD_DIAG_MODE, 0));
                const auto x = trace.first(HID_CMD_SCAN_X);
                const auto y = trace.first(HID_CMD_SCAN_Y);
                ASSERT_TRUE(x && y);
                // The first Y start comes at least five seconds after the first X start.
                EXPECT_GE(y->timeUs - x->timeUs, 5000 * MS) << "the X scan runs its six seconds";
            } },
        { "silent-frame.json",
            [](const CliResult& run, const nlohmann::json&, const TraceObservable& trace) {
                EXPECT_EQ(run.exitCode, EXIT_NO_DIAGNOSIS);
                EXPECT_NE(run.err.find("Not validate device,please plus in a validate device."), std::string::npos);
                // The identify is sent once, no frame report answers it, and neither handshake nor
                // extra id follows.
                EXPECT_EQ(trace.count(HID_CMD_IDENTIFY), 1);
                EXPECT_FALSE(trace.firstFrameReport([](const Bytes& b) {
                    return b.size() > 1 && b[1] == HID_CMD_IDENTIFY;
                })) << "never answered";
                EXPECT_EQ(trace.count(HID_CMD_HANDSHAKE) + trace.count(HID_CMD_EXTRA_ID), 0) << "the program gave up";
            } },
        { "unknown-board-size.json",
            [](const CliResult& run, const nlohmann::json& doc, const TraceObservable&) {
                EXPECT_EQ(run.exitCode, EXIT_NO_DIAGNOSIS);
                EXPECT_EQ(Reason(run), "no-model");
                // The board size is still reported, but no picture is drawn for a board without a
                // model.
                EXPECT_EQ(doc["board"]["size"], 47);
                EXPECT_FALSE(doc.contains("picture")) << "no picture of another board";
            } },
        { "exact-counts.json",
            [](const CliResult&, const nlohmann::json& doc, const TraceObservable&) {
                // LEDs 130..134 reported 21, 20, 2, 256 and 3 times: 3 or more
                // count for the block, more than 20 are listed, 256 is no 0.
                EXPECT_EQ(doc["blocks"]["emitterX"][2]["result"], 4);
                ExpectProblemLeds(doc, { { "emitterX", { { 2, 5 }, { 2, 2 } } } });
            } },
        { "band-edges.json",
            [](const CliResult&, const nlohmann::json& doc, const TraceObservable&) {
                // 105 and 0 are dark, 106 is not; 124 and 130 are weak, 123 and 131 are not.
                ExpectProblemLeds(doc,
                    { { "emitterX", { { 1, 38 }, { 1, 36 } } },
                        { "receiverX", { { 1, 50 }, { 1, 49 }, { 1, 48 }, { 1, 47 }, { 1, 46 } } } });
            } },
        { "dark-and-weak.json",
            [](const CliResult&, const nlohmann::json& doc, const TraceObservable&) {
                // The same five LEDs are expected in both the Y emitter and Y receiver lists.
                const Leds both { { 1, 14 }, { 1, 13 }, { 1, 12 }, { 1, 11 }, { 1, 10 } };
                ExpectProblemLeds(doc, { { "emitterY", both }, { "receiverY", both } });
            } },
        { "partial-scan-range.json",
            [](const CliResult&, const nlohmann::json& doc, const TraceObservable& trace) {
                EXPECT_TRUE(trace.firstFrameReport([](const Bytes& b) {
                    // The X scan start answered by the frame carries bytes 0, 56, 0, 199 after its
                    // first three.
                    return IsScanStart(b, HID_CMD_SCAN_X) && b[3] == 0 && b[4] == 56 && b[5] == 0 && b[6] == 199;
                }));
                // Dark 193..199 on a scan ending at 199: its last two are never counted.
                ExpectProblemLeds(doc, { { "emitterX", { { 3, 5 }, { 3, 4 }, { 3, 3 }, { 3, 2 }, { 3, 1 } } } });
            } },
        { "odd-packets.json",
            [](const CliResult&, const nlohmann::json& doc, const TraceObservable&) {
                // 71 before 70, a Y packet for 72 (counted on the axis being
                // scanned), and short reports without their trailer (dropped).
                ExpectProblemLeds(doc, { { "emitterX", { { 1, 8 }, { 1, 7 }, { 1, 6 } } } });
                EXPECT_EQ(doc["blocks"]["emitterX"][1]["result"], 3);
            } },
        { "one-axis-confirmed.json",
            [](const CliResult& run, const nlohmann::json& doc, const TraceObservable& trace) {
                EXPECT_EQ(run.exitCode, EXIT_NO_DIAGNOSIS);
                EXPECT_EQ(Reason(run), "not-scanned");
                EXPECT_EQ(doc["scannedAxes"], (nlohmann::json { { "x", true }, { "y", false } }));
                // Only X contributes bad lights, and the Y start is repeated at least five times
                // without any frame answer.
                EXPECT_EQ(doc["badLights"]["y"], 0) << "nothing of an unconfirmed scan is taken";
                ExpectProblemLeds(doc, { { "emitterX", { { 1, 11 }, { 1, 7 }, { 1, 6 } } } });
                EXPECT_GE(trace.count(HID_CMD_SCAN_Y), 5) << "the Y scan start is repeated";
                EXPECT_FALSE(trace.firstFrameReport([](const Bytes& b) { return IsScanStart(b, HID_CMD_SCAN_Y); }));
            } },
        { "x-unconfirmed.json",
            [](const CliResult& run, const nlohmann::json& doc, const TraceObservable& trace) {
                // The X start is retried until the switch, then Y is scanned
                // and counted for Y against its own range.
                EXPECT_EQ(run.exitCode, EXIT_NO_DIAGNOSIS);
                EXPECT_EQ(Reason(run), "not-scanned");
                EXPECT_EQ(doc["scannedAxes"], (nlohmann::json { { "x", false }, { "y", true } }));
                EXPECT_EQ(doc["badLights"]["x"], 0);
                ExpectProblemLeds(doc, { { "emitterY", { { 1, 13 }, { 1, 12 }, { 1, 10 } } } });
                // Once the first Y start is sent, no X start may follow it.
                const auto y = trace.first(HID_CMD_SCAN_Y);
                ASSERT_TRUE(y);
                EXPECT_GE(trace.count(HID_CMD_SCAN_X), 5) << "the X scan start is repeated";
                for (const auto& command : trace.hostCommands())
                    EXPECT_FALSE(command.is(HID_CMD_SCAN_X) && command.timeUs > y->timeUs) << "X retried during Y";
            } },
        { "silent-handshake.json",
            [](const CliResult& run, const nlohmann::json& doc, const TraceObservable& trace) {
                // Nothing was measured: no axis is shown as passing.
                EXPECT_EQ(run.exitCode, EXIT_NO_DIAGNOSIS);
                EXPECT_EQ(Reason(run), "not-scanned");
                EXPECT_EQ(doc["scannedAxes"], (nlohmann::json { { "x", false }, { "y", false } }));
                EXPECT_EQ(doc["badLights"]["x"], 0) << "no scan data before the handshake";
                EXPECT_EQ(doc["badLights"]["y"], 0);
                // One handshake, no answer to it, and X starts repeated at least five times.
                EXPECT_EQ(trace.count(HID_CMD_HANDSHAKE), 1);
                EXPECT_GE(trace.count(HID_CMD_SCAN_X), 5) << "scan answers stay ignored, the start is repeated";
            } },
        { "bad-answers.json",
            [](const CliResult& run, const nlohmann::json& doc, const TraceObservable& trace) {
                // Report id 9 is ignored; the bad trailer only says the frame
                // is there: no board, no handshake, no diagnosis.
                EXPECT_EQ(run.exitCode, EXIT_NO_DIAGNOSIS);
                // Board size 0 with no handshake and a single extra id request.
                EXPECT_EQ(doc["board"]["size"], 0);
                EXPECT_EQ(trace.count(HID_CMD_HANDSHAKE), 0);
                EXPECT_EQ(trace.count(HID_CMD_EXTRA_ID), 1);
            } },
        { "slow-command.json",
            [](const CliResult&, const nlohmann::json& doc, const TraceObservable& trace) {
                EXPECT_EQ(doc["txChainResult"], 6) << "Y block 0 dark: the emitter chain is broken after it";
                const auto y = trace.first(HID_CMD_SCAN_Y);
                // The first frame answer to a Y start comes at least 250 ms after the first Y
                // command, which is sent at least twice meanwhile.
                const auto answer
                    = trace.firstFrameReport([](const Bytes& b) { return IsScanStart(b, HID_CMD_SCAN_Y); });
                ASSERT_TRUE(y && answer);
                EXPECT_GE(*answer - y->timeUs, 250 * MS);
                EXPECT_GE(trace.count(HID_CMD_SCAN_Y), 2) << "repeated while unanswered";
            } },
        { "vendor-first.json",
            [](const CliResult&, const nlohmann::json& doc, const TraceObservable& trace) {
                EXPECT_EQ(doc["txChainResult"], 20);
                const auto commands = trace.hostCommands();
                ASSERT_FALSE(commands.empty());
                // Every host command goes to device 0.
                EXPECT_TRUE(std::ranges::all_of(commands, [](const HostCommand& c) { return c.device == 0; }))
                    << "the program talks to the interface listed first";
            } },
        { "interface-unplugged.json",
            [](const CliResult& run, const nlohmann::json&, const TraceObservable& trace) {
                EXPECT_EQ(run.exitCode, EXIT_NO_DIAGNOSIS);
                EXPECT_EQ(Reason(run), "frame-refused");
                EXPECT_NE(run.err.find("You have plus in to much device at the same time!"), std::string::npos);
                // A single removal, of device 0, and no Y scan afterwards.
                const auto removals = trace.removals();
                ASSERT_EQ(removals.size(), 1u);
                EXPECT_EQ(removals[0].device, 0) << "the input-only interface alone";
                EXPECT_EQ(trace.count(HID_CMD_SCAN_Y), 0) << "the frame was let go";
            } },
        { "unplug-after-y-confirmed.json",
            [](const CliResult& run, const nlohmann::json&, const TraceObservable& trace) {
                EXPECT_EQ(run.exitCode, EXIT_NO_DIAGNOSIS) << "a removal abandons the run";
                EXPECT_EQ(Reason(run), "frame-removed");
                // The removal comes at least a second after the frame answered the Y start, and
                // the last host command precedes it.
                const auto confirmed
                    = trace.firstFrameReport([](const Bytes& b) { return IsScanStart(b, HID_CMD_SCAN_Y); });
                const auto removals = trace.removals();
                ASSERT_TRUE(confirmed);
                ASSERT_FALSE(removals.empty());
                EXPECT_GE(removals[0].timeUs - *confirmed, 1000 * MS);
                ASSERT_TRUE(trace.last());
                EXPECT_LT(trace.last()->timeUs, removals[0].timeUs) << "nothing is sent to a frame that is gone";
            } },
    };
    return checks;
}

std::vector<std::string> ShippedScenarios()
{
    // Every .json file in the scenarios directory, sorted so the parameterised cases keep the same
    // order from run to run.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(fs::path(TARNSCOPE_SOURCE_DIR) / "scenarios"))
        if (entry.path().extension() == ".json")
            names.push_back(entry.path().filename().string());
    std::ranges::sort(names);
    return names;
}

std::string CaseName(const testing::TestParamInfo<std::string>& info)
{
    // The name up to the first dot with hyphens removed, e.g. "band-edges.json" gives "bandedges",
    // since gtest case names take no hyphens.
    std::string name = info.param.substr(0, info.param.find('.'));
    std::erase(name, '-');
    return name;
}

class ScenarioTrace : public testing::TestWithParam<std::string> { };

TEST_P(ScenarioTrace, ShowsItsPointAndReplaysAlike)
{
    const std::string scenario = GetParam();
    // Each scenario gets its own CliRunner named after it.
    const CliRunner cli("trace-" + CaseName({ scenario, 0 }));
    const fs::path tracePath = cli.Path("t.hid");
    const CliResult live
        = cli("diagnose --wait 2 --json --virtual '" + Scenario(scenario) + "' --trace '" + tracePath.string() + "'");
    const std::string text = ReadText(tracePath);
    // The file's format is checked by the line rules above before our own reader loads it.
    ExpectHidRecorderText(text);
    std::string error;
    const auto trace = TraceObservable::Load(tracePath.string(), error);
    ASSERT_TRUE(trace) << error;
    const nlohmann::json doc = Json(live);
    if (const auto check = Checks().find(scenario); check != Checks().end()) {
        SCOPED_TRACE(live.out + live.err);
        // A run without a whole diagnosis carries what it found in its error document.
        check->second(live, doc.contains("document") ? doc["document"] : doc, *trace);
    }

    // The recording is played back as the virtual frame, with the same options as the live run.
    const CliResult replay = cli("diagnose --wait 2 --json --virtual '" + tracePath.string() + "'");
    EXPECT_EQ(replay.exitCode, live.exitCode) << replay.err;
    const nlohmann::json again = Json(replay);
    // Both runs must agree on whether the output parsed to an object; when it did not, there is
    // nothing further to compare.
    ASSERT_EQ(again.is_object(), doc.is_object()) << replay.out << replay.err;
    if (!doc.is_object())
        return;
    // value() with a null default makes a key missing from both runs compare equal.
    for (const char* key : { "reason", "board", "txChainResult", "rxChainResult", "blocks", "problemLeds" })
        EXPECT_EQ(again.value(key, nlohmann::json()), doc.value(key, nlohmann::json())) << key;
}

INSTANTIATE_TEST_SUITE_P(Shipped, ScenarioTrace, testing::ValuesIn(ShippedScenarios()), CaseName);

TEST(ScenarioTrace, EveryCheckNamesAShippedScenario)
{
    const std::vector<std::string> shipped = ShippedScenarios();
    // A renamed or deleted scenario would otherwise leave its check unused without any failure.
    for (const auto& [name, check] : Checks())
        EXPECT_NE(std::ranges::find(shipped, name), shipped.end()) << name;
}

// A scripted scenario with the X positions expected as missing and as interference, in document
// order.
struct AdvanceCase {
    const char* scenario;
    std::vector<int> missingX;
    std::vector<int> interferenceX;
};

// gtest prints the parameter by its scenario name instead of its bytes.
void PrintTo(const AdvanceCase& c, std::ostream* out)
{
    *out << c.scenario;
}

class AdvanceTrace : public testing::TestWithParam<AdvanceCase> { };

// The positions of an advance list of LEDs.
std::vector<int> Positions(const nlohmann::json& leds)
{
    // Missing "position" fields come out as -1.
    std::vector<int> positions;
    for (const nlohmann::json& led : leds)
        positions.push_back(led.value("position", -1));
    return positions;
}

TEST_P(AdvanceTrace, CountsAndReplaysAlike)
{
    const AdvanceCase& c = GetParam();
    const CliRunner cli(std::string("advance-") + CaseName({ c.scenario, 0 }));
    // Only the X pass, for five seconds; the same arguments replay the recording.
    const std::string args = "advance --json --pass x --seconds 5 --virtual ";
    const CliResult live = cli(args + "'" + Scenario(c.scenario) + "' --trace '" + cli.Path("t.hid").string() + "'");
    const nlohmann::json doc = Json(live);
    ASSERT_TRUE(doc.is_object()) << live.out << live.err;
    EXPECT_EQ(Positions(doc["missing"]["x"]), c.missingX);
    EXPECT_EQ(Positions(doc["interference"]["x"]), c.interferenceX);

    const nlohmann::json again = Json(cli(args + "'" + cli.Path("t.hid").string() + "'"));
    ASSERT_TRUE(again.is_object());
    // The replay must give the same missing and interference lists as the live run.
    EXPECT_EQ(again["missing"], doc["missing"]);
    EXPECT_EQ(again["interference"], doc["interference"]);
}

INSTANTIATE_TEST_SUITE_P(Scripted, AdvanceTrace,
    testing::Values(AdvanceCase { "advance-status4.json", {}, { 100 } }, // status 4 is interference too
        AdvanceCase { "advance-interference-counts.json", {}, { 100 } }, // 6 times is listed, 5 times is not
        AdvanceCase { "advance-report-id-8.json", { 70, 71, 72, 80 }, {} }), // counted whatever the report id
    [](const auto& info) {
        return CaseName({ info.param.scenario, 0 });
    });

TEST(Record, CapturesTheConversationForAWhile)
{
    const CliRunner cli("record");
    const fs::path tracePath = cli.Path("frame.hid");
    // Three seconds of recording; EXIT_NOTHING_FOUND is the exit code expected from it.
    const CliResult run = cli("record '" + tracePath.string() + "' --seconds 3 --json --virtual");
    EXPECT_EQ(run.exitCode, EXIT_NOTHING_FOUND) << run.err;
    const nlohmann::json doc = Json(run);
    ASSERT_TRUE(doc.is_object()) << run.out;
    EXPECT_EQ(doc["schema"], "tarnscope.record");
    EXPECT_EQ(doc["schemaVersion"], 1);
    EXPECT_EQ(doc["trace"], tracePath.string());
    EXPECT_EQ(doc["interfaces"], 2);
    EXPECT_GT(doc["frameReports"].get<int>(), 100) << "three seconds of the X scan";

    std::string error;
    const auto trace = TraceObservable::Load(tracePath.string(), error);
    ASSERT_TRUE(trace) << error;
    // The host report count in the document equals the host commands in the trace, and the trace
    // runs from the first X scan start to leaving diagnosis mode.
    EXPECT_EQ(static_cast<int>(trace->hostCommands().size()), doc["hostReports"].get<int>());
    EXPECT_TRUE(trace->first(HID_CMD_SCAN_X)) << "the diagnosis the connection starts";
    EXPECT_TRUE(trace->last()->is(HID_CMD_DIAG_MODE, 0)) << "and the goodbye";
}

TEST(Record, DiagnoseModeIsTheDiagnosisWithItsTrace)
{
    const CliRunner cli("record-diagnose");
    // --diagnose records a full diagnosis, whose problems give EXIT_PROBLEMS_FOUND, and the trace
    // reaches the Y scan.
    const CliResult run = cli("record '" + cli.Path("d.hid").string() + "' --diagnose --json --virtual");
    EXPECT_EQ(run.exitCode, EXIT_PROBLEMS_FOUND);
    EXPECT_FALSE(Json(run)["problemLeds"]["emitterX"].empty()) << run.out;
    std::string error;
    const auto trace = TraceObservable::Load(cli.Path("d.hid").string(), error);
    ASSERT_TRUE(trace) << error;
    EXPECT_TRUE(trace->first(HID_CMD_SCAN_Y));
}

TEST(Record, WindowRecordsItsConversationToo)
{
    const CliRunner cli("record-window");
    const fs::path tracePath = cli.Path("window.hid");
    // The start-up probe ends the program once the window is up, after it has
    // connected the frame.
    const CliResult run
        = cli.run(TARNSCOPE_APP, "--virtual default --trace '" + tracePath.string() + "'", "TARNSCOPE_STARTUP_PROBE=1");
    EXPECT_EQ(run.exitCode, 0) << run.err;
    std::string error;
    const auto trace = TraceObservable::Load(tracePath.string(), error);
    ASSERT_TRUE(trace) << error;
    const auto commands = trace->hostCommands();
    // The window sends identify, handshake and extra id first, like the command line diagnosis.
    ASSERT_GE(commands.size(), 3u);
    EXPECT_TRUE(commands[0].is(HID_CMD_IDENTIFY));
    EXPECT_TRUE(commands[1].is(HID_CMD_HANDSHAKE));
    EXPECT_TRUE(commands[2].is(HID_CMD_EXTRA_ID));
    EXPECT_TRUE(trace->last()->is(HID_CMD_DIAG_MODE, 0)) << "closing leaves diagnosis mode, and that is traced";
}

TEST(Record, UnwritableTraceIsRefusedBeforeAnythingRuns)
{
    const CliRunner cli("record-unwritable");
    // Neither record nor diagnose with --trace may start when the trace path cannot be written.
    for (const char* args :
        { "record /proc/tarnscope/t.hid --virtual", "diagnose --virtual --trace /proc/tarnscope/t.hid" }) {
        const CliResult run = cli(args);
        EXPECT_EQ(run.exitCode, EXIT_SAVE_FAILED) << args;
        EXPECT_NE(run.err.find("cannot record the trace: /proc/tarnscope/t.hid: "), std::string::npos) << run.err;
        // With no "frame notices" in stderr, no frame work began before the refusal.
        EXPECT_EQ(run.err.find("frame notices"), std::string::npos) << "nothing was started";
    }
}

TEST(Record, BrokenRecordingIsABadVirtualFile)
{
    const CliRunner cli("record-broken");
    std::ofstream(cli.Path("broken.hid")) << "D: 0\nR: 3 06 00\n";
    const CliResult run = cli("diagnose --json --virtual '" + cli.Path("broken.hid").string() + "'");
    const nlohmann::json doc = ErrorJson(run, EXIT_BAD_INPUT, "bad-data");
    EXPECT_EQ(
        doc["message"], cli.Path("broken.hid").string() + ": line 2: the descriptor length says 3 bytes but 2 follow");
}

} // namespace
} // namespace tarnscope
