// The documents of tarnscope-cli against their schema files in docs/schema.
#include "../results/ReportFixtures.h"
#include "JsonSchema.h"
#include "PackagingSupport.h"
#include "advance/AdvanceReport.h"
#include "cli/CliOutput.h"
#include "cli/DiagnosisJson.h"
#include "cli/InspectJson.h"
#include "cli/WatchReport.h"
#include "diagnosis/Analysis.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <set>

namespace tarnscope {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Schemas are read from the source tree named by TARNSCOPE_SOURCE_DIR at run time, so every test
// here that builds a validator or lists files depends on docs/schema staying at this path.
const fs::path SCHEMA_DIR = fs::path(TARNSCOPE_SOURCE_DIR) / "docs" / "schema";
// Each kind must have a file named kind + ".schema.json" in SCHEMA_DIR, which
// SchemaFilesAreDraft202012AndUseOnlyCheckedKeywords checks, so a new document kind is added here
// together with its schema file.
const std::vector<std::string> KINDS
    = { "diagnosis", "analysis", "advance", "error", "watch", "inspect", "inspect-row", "inspect-summary" };

// A board-82 record with problem LEDs, analysed and laid out.
DiagnosisRecord AnalysedRecord()
{
    // A fresh record per call, so a test that changes the record it gets leaves the others
    // unchanged.
    DiagnosisRecord record;
    record.boardSize = 82;
    record.firmware = 3;
    // The last byte 0xAB puts hex letters into the serial id, so the schema's pattern for it is
    // checked on letters as well as digits.
    record.serialId = { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 0xAB };
    // Two emitters of X block 1 dark in many packets: the block lists them.
    for (int packet = 0; packet < 25; ++packet)
        record.xBadLights.insert(record.xBadLights.end(), { 20070, 20075 });
    // Two Y entries next to the 50 X entries built above, so both axes reach the analysis with bad
    // lights.
    record.yBadLights = { 10010, 20012 };
    // AnalyseBadLights receives copies, so whatever it does with its arguments leaves the record's
    // own lists as filled above, and StateJson-style round trips still see them.
    BadLightList x = record.xBadLights;
    BadLightList y = record.yBadLights;
    // The analysis comes before the layout, because LayoutPicture dereferences record.result and
    // lays out what it found.
    record.result = AnalyseBadLights(x, y, record.boardSize);
    record.layout = LayoutPicture(*record.result, record.boardSize, record.serialId, 0);
    return record;
}

// DiagnosisJson gives the analysed record; the title and the four null fields are set on top of
// it, so the result is the full diagnosis document that ValidatorFindsWhatBreaksTheContract breaks
// one way at a time.
json DiagnosisDocument()
{
    json doc = DiagnosisJson(AnalysedRecord(), "diagnosis");
    doc["title"] = "ZEPHYRA BOARD Troubleshooting Tools,Diagnosis compelete!";
    doc["lightPlot"] = nullptr;
    doc["saved"] = nullptr;
    doc["pictureEntry"] = nullptr;
    doc["lightPlotEntry"] = nullptr;
    return doc;
}

// Joins each fault with a trailing newline, so no faults gives "" and EXPECT_EQ against "" passes
// only then, and otherwise prints every fault on its own line.
std::string Faults(const std::vector<std::string>& faults)
{
    std::string text;
    for (const auto& fault : faults)
        text += fault + "\n";
    return text;
}

TEST(JsonContract, EveryDocumentValidatesAgainstItsSchema)
{
    test::JsonSchemaValidator validator(SCHEMA_DIR);
    // The same record as an analysis document: it has to carry its own schema name and version and
    // a non-empty emitterX list before validation means anything.
    const json analysis = DiagnosisJson(AnalysedRecord(), "analysis");
    EXPECT_EQ(analysis["schema"], "tarnscope.analysis");
    EXPECT_EQ(analysis["schemaVersion"], 1);
    EXPECT_FALSE(analysis["problemLeds"]["emitterX"].empty());
    EXPECT_EQ(Faults(validator.Validate(analysis)), "");
    EXPECT_EQ(Faults(validator.Validate(DiagnosisDocument())), "");

    AdvanceReport report;
    report.missingX = { 70, 71 };
    report.interferenceY = { 3 };
    // Two missing X positions and one interference Y position on board 82; the test pins position
    // 70 as block 1, index 6 in the document.
    const json advance = AdvanceJson(report, 82);
    EXPECT_EQ(advance["missing"]["x"][0], json({ { "position", 70 }, { "block", 1 }, { "index", 6 } }));
    EXPECT_EQ(Faults(validator.Validate(advance)), "") << advance.dump(2);

    // Every failure reason is validated, and ReasonName in the message tells which one the schema
    // rejects.
    for (FailureReason reason : AllFailureReasons())
        EXPECT_EQ(Faults(validator.Validate(ErrorJson("diagnose", 2, reason, "why"))), "") << ReasonName(reason);
    // An empty command with EXIT_USAGE is how a run with no command reports, and it must validate
    // too.
    EXPECT_EQ(Faults(validator.Validate(ErrorJson("", EXIT_USAGE, FailureReason::Usage, "missing command"))), "");
}

// An axis the frame never confirmed: its marks are not-scanned, and the
// document says which axes were scanned.
TEST(JsonContract, NotScannedAxesValidate)
{
    test::JsonSchemaValidator validator(SCHEMA_DIR);
    DiagnosisRecord record = AnalysedRecord();
    // X scanned, Y never confirmed.
    record.scanned = { true, false };
    // The layout is made again with the scanned flags, since AnalysedRecord laid it out without
    // them; without this the Y boxes would not read not-scanned.
    record.layout = LayoutPicture(*record.result, record.boardSize, record.serialId, 0, record.scanned);
    const json analysis = DiagnosisJson(record, "analysis");
    EXPECT_EQ(analysis["scannedAxes"], json({ { "x", true }, { "y", false } }));
    EXPECT_EQ(analysis["boxes"]["y"][0], "not-scanned");
    EXPECT_EQ(Faults(validator.Validate(analysis)), "") << analysis.dump(2);
}

// A board-82 map of the X scan: LED 1 dark and uncounted, the last LEDs never read.
std::unique_ptr<LightMap> WatchedMap()
{
    // Board 82, X scan over the range 0 to 336, fed one packet in which every value is 200 except
    // index 1 at 20.
    auto map = std::make_unique<LightMap>();
    map->SetBoardSize(82);
    map->BeginScan(SCAN_AXIS_X, { 0, 336 });
    std::vector<std::uint8_t> values(MAX_PACKET_VALUES, 200);
    values[1] = 20;
    map->Feed(SCAN_AXIS_X, 0, values);
    return map;
}

TEST(JsonContract, WatchAndInspectDocumentsValidate)
{
    test::JsonSchemaValidator validator(SCHEMA_DIR);
    const auto map = WatchedMap();
    const json watch = WatchJson(*map, SCAN_AXIS_X, 2.5);
    // Position 335 is past what the single packet covered, so its "last" value must come out as
    // JSON null, not a number.
    EXPECT_TRUE(watch["leds"][335]["last"].is_null()) << "an LED never read";
    EXPECT_EQ(Faults(validator.Validate(watch)), "");

    // A report with an advance listing, one of a board size without a model,
    // and bytes that are no archive: every branch of the documents.
    FrameSpec frame = test::ScenarioFrame("dead-and-weak.json");
    // Board 78 is changed after loading the scenario so BuildAdvanceReport below has a board it
    // can report on.
    frame.boardSize = 78; // a size with an advance report
    test::SimulatedReport live = test::SimulateReport(frame, 7);
    AdvanceSnapshot counters;
    // Every counter starts at 1, so only the two changes below stand out: X position 70 never hit,
    // and Y position 9 with six interference counts.
    counters.xHits.fill(1);
    counters.yHits.fill(1);
    counters.xHits[70] = 0;
    counters.yInterference[9] = 6;
    // value() throws if no report is built, which ends the test rather than validating an empty
    // document.
    const AdvanceReport advance = BuildAdvanceReport(counters, 78, live.frame.serialId, 0).value();
    // The advance log and both list texts go into the live report's inputs, so its archive has the
    // advance listing that InspectJson shows as "advance".
    live.logInputs.advanceLog = advance.advanceLog;
    live.logInputs.xListText = advance.xListBoxText;
    live.logInputs.yListText = advance.yListBoxText;
    test::SimulatedReport unmodelled = test::SimulateReport(test::ScenarioFrame("default.json"), 7);
    // Board size 47 is the size without a model, so inspecting this archive gives a null
    // reanalysis.
    unmodelled.logInputs.boardSize = 47;

    std::vector<SummaryRow> rows;
    // The three archives reach the three branches: a complete report with an advance listing, a
    // report with no model for its board, and bytes that are no archive at all.
    const std::pair<const char*, std::string> archives[] = {
        { "advance.rep", live.Archive() },
        { "unmodelled.rep", test::WriteZip({ { unmodelled.logName, unmodelled.LogBytes() } }) },
        { "damaged.rep", "not an archive" },
    };
    // Each file is validated twice, as the full inspection and as its summary row, and the rows
    // are kept for the fleet document below.
    for (const auto& [file, bytes] : archives) {
        const ReportInspection inspection = InspectReport(bytes);
        const json inspected = InspectJson(file, inspection);
        EXPECT_EQ(Faults(validator.Validate(inspected)), "") << file;
        rows.push_back(SummariseReport(file, inspection));
        EXPECT_EQ(Faults(validator.Validate(SummaryRowJson(rows.back()))), "") << file;
    }
    EXPECT_TRUE(InspectJson("advance.rep", InspectReport(live.Archive()))["advance"].is_object());
    EXPECT_TRUE(InspectJson("unmodelled.rep", InspectReport(archives[1].second))["reanalysis"].is_null());
    // A fourth row for a file that could not be read, as the summary of a missing file shows it.
    rows.push_back(UnreadableRow("gone.rep", "gone.rep: No such file or directory"));
    EXPECT_EQ(Faults(validator.Validate(SummaryRowJson(rows.back()))), "");
    // The fleet document is built from all four rows, so it covers readable, unmodelled, damaged
    // and unreadable entries at once.
    const json fleet = FleetJson(rows, TallyFailedBoards(rows, 5));
    EXPECT_FALSE(fleet["boardSizes"].empty());
    EXPECT_EQ(Faults(validator.Validate(fleet)), "") << fleet.dump(2);

    InputError missing;
    // Reading a path that does not exist fills missing; its exit code and file name then come out
    // in the error document.
    ReadInputFile("/nonexistent/gone.rep", MAX_INPUT_BYTES, missing);
    const json error = InputErrorJson("inspect", missing);
    EXPECT_EQ(error["exitCode"], EXIT_NO_INPUT);
    EXPECT_EQ(error["file"], "/nonexistent/gone.rep");
    EXPECT_EQ(Faults(validator.Validate(error)), "");
}

TEST(JsonContract, ValidatorFindsWhatBreaksTheContract)
{
    test::JsonSchemaValidator validator(SCHEMA_DIR);
    // Each case names the break, a function that applies it to a document, and a piece of the
    // fault text the validator must report.
    const struct {
        const char* what;
        std::function<void(json&)> breakIt;
        const char* fault;
    } cases[] = {
        { "no board", [](json& d) { d.erase("board"); }, "/: lacks \"board\"" },
        { "lower-case serial id", [](json& d) { d["board"]["serialId"] = "0102030405060708090a0b0c"; },
            "/board/serialId: \"0102030405060708090a0b0c\" does not match" },
        { "LED as a pair",
            [](json& d) {
                d["problemLeds"]["emitterX"][0] = json::array({ 1, 6 });
            },
            "/problemLeds/emitterX/0: [1,6] is not of type \"object\"" },
        { "unknown chain kind", [](json& d) { d["txChainKind"] = "broken"; },
            "/txChainKind: \"broken\" is not one of" },
        { "chain result below -1", [](json& d) { d["rxChainResult"] = -2; }, "/rxChainResult: -2 is below -1" },
        { "stray field", [](json& d) { d["extra"] = 1; }, "/: unexpected property \"extra\"" },
        { "next version", [](json& d) { d["schemaVersion"] = 2; }, "/schemaVersion: 2 is not 1" },
        { "colour", [](json& d) { d["boxes"]["x"][0] = "blue"; }, "/boxes/x/0: \"blue\" is not one of" },
    };
    for (const auto& c : cases) {
        // A fresh document for each case, so one break never hides or adds to the next.
        json doc = DiagnosisDocument();
        c.breakIt(doc);
        // The fault is looked up as a substring, so any text the validator adds after it and any
        // further faults do not make the case fail.
        EXPECT_NE(Faults(validator.Validate(doc)).find(c.fault), std::string::npos) << c.what << ":\n"
                                                                                    << Faults(validator.Validate(doc));
    }
    // Extra fields passed to ErrorJson go through validation as well: a line of 0 breaks the
    // schema's minimum of 1.
    json error = ErrorJson("analyse", EXIT_NO_INPUT, FailureReason::NoInput, "gone", { { "line", 0 } });
    EXPECT_NE(Faults(validator.Validate(error)).find("/line: 0 is below 1"), std::string::npos);
    // The schema name "tarnscope.nothing" leads the validator to nothing.schema.json, and a
    // missing schema file is reported as that single fault.
    EXPECT_EQ(Faults(validator.Validate(json { { "schema", "tarnscope.nothing" } })),
        "nothing.schema.json: missing or not JSON\n");
}

TEST(JsonContract, ChainResultsKeepTheirCodeAndGainAKind)
{
    // Codes 0 and 7 both map to "index", while the named constants map to their own kinds.
    const std::pair<int, const char*> cases[] = {
        { CHAIN_NONE, "none" },
        { 0, "index" },
        { 7, "index" },
        { CHAIN_X_SCATTERED, "x-scattered" },
        { CHAIN_SCATTERED, "scattered" },
    };
    for (const auto& [code, kind] : cases)
        EXPECT_EQ(ChainKind(code), kind) << code;
    const json doc = DiagnosisDocument();
    // The diagnosis document's kind has to agree with ChainKind of its own code.
    EXPECT_EQ(doc["txChainKind"], ChainKind(doc["txChainResult"].get<int>()));
}

TEST(JsonContract, ErrorSchemaListsEveryReasonAndFailureExitCode)
{
    const json schema = json::parse(ReadText(SCHEMA_DIR / "error.schema.json"));
    std::set<std::string> reasons;
    for (FailureReason reason : AllFailureReasons())
        reasons.insert(std::string(ReasonName(reason)));
    // The enum is compared as a set against the names of all failure reasons, so a reason missing
    // from the schema, or a name left there after a reason goes, both fail.
    EXPECT_EQ(schema["properties"]["reason"]["enum"].get<std::set<std::string>>(), reasons);

    std::set<int> failures;
    // All exit codes except EXIT_NOTHING_FOUND and EXIT_PROBLEMS_FOUND count as failures, and the
    // schema's exitCode enum must list exactly those.
    for (const ExitCodeMeaning& code : CliExitCodes()) {
        if (code.code != EXIT_NOTHING_FOUND && code.code != EXIT_PROBLEMS_FOUND)
            failures.insert(code.code);
    }
    EXPECT_EQ(schema["properties"]["exitCode"]["enum"].get<std::set<int>>(), failures);

    // file, line and column appear at the top level of the document, next to reason and exitCode.
    const json doc = ErrorJson("analyse", EXIT_BAD_INPUT, FailureReason::BadData, "s.json:3:14: syntax error",
        { { "file", "s.json" }, { "line", 3 }, { "column", 14 } });
    EXPECT_EQ(doc["reason"], "bad-data");
    EXPECT_EQ(doc["exitCode"], EXIT_BAD_INPUT);
    EXPECT_EQ(doc["line"], 3);
}

// Every schema keyword, in every schema of every file, is one the validator applies.
void ExpectKnownKeywords(const json& schema, const std::string& where)
{
    // Values that are not objects have no keywords to check and are skipped.
    if (!schema.is_object())
        return;
    const auto& known = test::JsonSchemaValidator::Keywords();
    // Each key at this level must be a keyword the validator knows; the recursion then goes only
    // into properties, $defs, items and additionalProperties, so keywords nested under any other
    // keyword are not walked.
    for (const auto& [keyword, value] : schema.items()) {
        EXPECT_NE(std::ranges::find(known, keyword), known.end()) << where << ": " << keyword;
        if (keyword == "properties" || keyword == "$defs") {
            // Property names are not keywords: only the schema under each name is checked, with
            // the path extended to tell where a fault is.
            for (const auto& [name, sub] : value.items())
                ExpectKnownKeywords(sub, where + "/" + keyword + "/" + name);
        } else if (keyword == "items" || keyword == "additionalProperties") {
            ExpectKnownKeywords(value, where + "/" + keyword);
        }
    }
}

TEST(JsonContract, SchemaFilesAreDraft202012AndUseOnlyCheckedKeywords)
{
    std::set<std::string> files;
    // Every file in the directory is checked, not only those listed in KINDS.
    for (const auto& entry : fs::directory_iterator(SCHEMA_DIR))
        files.insert(entry.path().filename().string());
    for (const std::string& kind : KINDS)
        EXPECT_TRUE(files.contains(kind + ".schema.json")) << kind;
    for (const std::string& file : files) {
        // Parsing without exceptions returns a discarded value for bad JSON, which the assertion
        // reports by file name.
        const json schema = json::parse(ReadText(SCHEMA_DIR / file), nullptr, false);
        ASSERT_FALSE(schema.is_discarded()) << file;
        EXPECT_EQ(schema["$schema"], "https://json-schema.org/draft/2020-12/schema") << file;
        ExpectKnownKeywords(schema, file);
    }
    // The meta-schema check of an independent implementation, where installed.
    if (RunCommand("/usr/bin/python3 -c 'import jsonschema'").exitCode != 0)
        GTEST_SKIP() << "python3-jsonschema is not installed";
    std::string paths;
    for (const std::string& file : files)
        paths += " '" + (SCHEMA_DIR / file).string() + "'";
    // check_schema raises on the first file that breaks the draft 2020-12 meta-schema, which makes
    // python3 exit non-zero and prints the error shown below.
    const auto check = RunCommand("/usr/bin/python3 -c 'import json, sys, jsonschema\n"
                                  "for path in sys.argv[1:]:\n"
                                  "    jsonschema.Draft202012Validator.check_schema(json.load(open(path)))'"
        + paths);
    EXPECT_EQ(check.exitCode, 0) << check.output;
}

} // namespace
} // namespace tarnscope
