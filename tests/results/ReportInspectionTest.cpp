// A saved report taken apart and analysed again gives what the diagnosis
// that saved it found, for our archives and the original platform's.
#include "results/ReportInspection.h"

#include "ReportFixtures.h"
#include "advance/AdvanceReport.h"
#include "diagnosis/PictureRenderer.h"
#include "results/ReportSummary.h"
#include "troubleshoot/LightPlot.h"

#include <QPainter>
#include <gtest/gtest.h>

namespace tarnscope {
namespace {

using test::ScenarioFrame;
using test::SimulatedReport;
using test::SimulateReport;

constexpr std::uint32_t SEED = 7;

// Joins the inspection's own problems and then the log reader's into one text, one line each, so a
// single EXPECT_EQ shows every problem on failure. An empty entry still leaves its space, so "no
// picture" reads "warning : no picture: ...".
std::string Problems(const ReportInspection& r)
{
    std::string text;
    for (const ReportProblem& p : r.problems)
        text += (p.severity == ProblemSeverity::Error ? "error " : "warning ") + p.entry + ": " + p.message + "\n";
    for (const LogProblem& p : r.log.problems)
        text += "log " + std::to_string(p.line) + ": " + p.message + "\n";
    return text;
}

// Takes the list by value and returns it sorted, for comparisons where only which bad lights there
// are matters, not their order.
BadLightList Sorted(BadLightList list)
{
    std::ranges::sort(list);
    return list;
}

// Compares the model, both chain results, every block of every block table and the four problem
// lists of the two axes. Block counts come from `live`.
void ExpectSameDiagnosis(const DiagnosisResult& got, const DiagnosisResult& live)
{
    EXPECT_EQ(got.model, live.model);
    EXPECT_EQ(got.txChainResult, live.txChainResult);
    EXPECT_EQ(got.rxChainResult, live.rxChainResult);
    for (const BlockTableId table : BLOCK_TABLES) {
        for (int b = 0; b < BlockCount(live, table); ++b) {
            EXPECT_EQ(TableOf(got, table)[b].result, TableOf(live, table)[b].result)
                << BlockTableName(table) << " block " << b;
        }
    }
    EXPECT_EQ(got.x.emitterProblems, live.x.emitterProblems);
    EXPECT_EQ(got.x.receiverProblems, live.x.receiverProblems);
    EXPECT_EQ(got.y.emitterProblems, live.y.emitterProblems);
    EXPECT_EQ(got.y.receiverProblems, live.y.receiverProblems);
}

// Replaces only the board size and the two fault lists and keeps every other field of the scenario
// frame, so a healthy frame can be tried at other board sizes.
FrameSpec WithSize(FrameSpec frame, int boardSize, AxisPositions deadEmitterBlocks, AxisPositions weakReceiverBlocks)
{
    frame.boardSize = boardSize;
    frame.faults.deadEmitterBlocks = std::move(deadEmitterBlocks);
    frame.faults.weakReceiverBlocks = std::move(weakReceiverBlocks);
    return frame;
}

// Switches the frame to packet-number numbering and sets a malformed rate of 0.05, so the listing
// also holds packets the classifier turns away.
FrameSpec Numbered(FrameSpec frame)
{
    frame.numbering = PacketNumbering::PacketNumber;
    frame.faults.malformedRate = 0.05;
    return frame;
}

// Each frame is simulated once and inspected from both archive styles; the inspection must find no
// problem and rebuild the same lists, diagnosis and picture verdict.
TEST(ReportInspection, ReanalysisGivesTheSavedDiagnosisInEitherArchiveStyle)
{
    // Loaded once because the board-size cases start from it too.
    const FrameSpec healthy = ScenarioFrame("healthy.json");
    const struct {
        const char* name;
        FrameSpec frame;
    } cases[] = {
        { "default", ScenarioFrame("default.json") },
        { "healthy", healthy },
        { "tx chain run", ScenarioFrame("tx-chain-run.json") },
        { "rx chain run", ScenarioFrame("rx-chain-run.json") },
        { "x scattered", ScenarioFrame("x-scattered.json") },
        { "scattered", ScenarioFrame("scattered.json") },
        { "board size 55", WithSize(healthy, 55, { { 1 }, {} }, { {}, { 2 } }) },
        { "board size 78", WithSize(healthy, 78, { {}, { 1 } }, { { 4 }, {} }) },
        { "board size 102", WithSize(healthy, 102, { { 7 }, { 0 } }, {}) },
        { "numbered packets, some malformed", Numbered(ScenarioFrame("default.json")) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const SimulatedReport live = SimulateReport(c.frame, SEED);
        // Archive goes through the program's zipper; ArchiveWithBackslashes writes backslash names
        // and a folder entry with the zip library.
        for (const bool backslashes : { false, true }) {
            SCOPED_TRACE(backslashes ? "backslash names" : "our names");
            const ReportInspection r = InspectReport(backslashes ? live.ArchiveWithBackslashes() : live.Archive());
            EXPECT_EQ(Problems(r), "");
            EXPECT_EQ(r.serialId, c.frame.serialId);
            EXPECT_EQ(r.log.boardSize, c.frame.boardSize);
            EXPECT_EQ(r.log.firmware, c.frame.firmware);
            // Where the listing's Y packets begin must be found, not guessed, or the X and Y lists
            // below could not match.
            EXPECT_TRUE(r.split.certain());
            // Exact equality, order included, unlike the sorted comparison where the model is
            // missing.
            EXPECT_EQ(r.xBadLights, live.xBadLights);
            EXPECT_EQ(r.yBadLights, live.yBadLights);
            ASSERT_TRUE(r.result);
            ExpectSameDiagnosis(*r.result, live.result);
            // The reason is streamed only on failure, to say why no picture comparison took place.
            EXPECT_TRUE(r.comparison.compared) << r.comparison.reason;
            EXPECT_TRUE(r.comparison.differences.empty());
            EXPECT_EQ(r.verdict, PictureVerdict::Agrees);
        }
    }
}

// Paints the boxes of X block `block` in `mark`.
QImage Repainted(QImage picture, const BoardModel& model, int block, Mark mark)
{
    // Named: a range-for over a member of the returned temporary would read freed memory.
    const MarkedRects rects = LocateMarks(model);
    // The picture was taken by value, so painting changes only this copy and the caller's report
    // keeps its own picture.
    QPainter painter(&picture);
    // Every box of the chosen X block is filled with the mark's colour, which is what the
    // inspection reads back as that block's mark.
    for (const PixelRect& r : rects.xBoxes[static_cast<std::size_t>(block)])
        painter.fillRect(r.x, r.y, r.width, r.height, QColor::fromRgba(MarkArgb(mark)));
    return picture;
}

// A light's readings must come only from packets of its own axis's scan, whatever positions the
// other axis's packets cover.
TEST(ReportInspection, LightsOfEachAxisComeFromItsOwnScan)
{
    // Dead emitters at X 70 and Y 50, weak receivers from X 140 and Y 180.
    const SimulatedReport live = SimulateReport(ScenarioFrame("default.json"), SEED);
    const ReportInspection r = InspectReport(live.Archive());
    const LightMap& lights = r.lights;
    // The default scenario's board has 336 X and 232 Y LEDs.
    EXPECT_EQ(lights.LedCount(SCAN_AXIS_X), 336);
    EXPECT_EQ(lights.LedCount(SCAN_AXIS_Y), 232);
    // Counts the logged packets in [begin, end) whose range [first, first + count) covers
    // `position`. For example, a packet with first 56 and count 56 covers positions 56 to 111.
    const auto packetsOver = [&](std::size_t begin, std::size_t end, int position) {
        return std::count_if(r.log.packets.begin() + begin, r.log.packets.begin() + end, [&](const LoggedPacket& p) {
            return p.record.first <= position && position < p.record.first + p.record.count;
        });
    };
    const std::size_t all = r.log.packets.size();
    for (const auto& [axis, position, dark] :
        { std::tuple { SCAN_AXIS_X, 70, true }, std::tuple { SCAN_AXIS_X, 140, false },
            std::tuple { SCAN_AXIS_Y, 50, true }, std::tuple { SCAN_AXIS_Y, 180, false } }) {
        SCOPED_TRACE(testing::Message() << "axis " << axis << " LED " << position);
        const LedLight led = lights.Led(axis, position);
        // X readings come from the packets before split.firstY and Y readings from those after it,
        // so this counts exactly what each axis's scan saw.
        const auto readings = axis == SCAN_AXIS_X ? packetsOver(0, r.split.firstY, position)
                                                  : packetsOver(r.split.firstY, all, position);
        EXPECT_EQ(led.readings, static_cast<std::uint32_t>(readings));
        // Every reading of a dead emitter's LED must count as dark, and every reading of a weak
        // receiver's LED as weak.
        EXPECT_EQ(dark ? led.dark : led.weak, led.readings);
    }
}

// Block 1 of a healthy frame is repainted red. The re-analysis still expects green, so exactly one
// difference names that block.
TEST(ReportInspection, APictureThatShowsOtherMarksDiffers)
{
    SimulatedReport live = SimulateReport(ScenarioFrame("healthy.json"), SEED);
    live.picture = Repainted(live.picture, *live.result.model, 1, Mark::Red);
    const ReportInspection r = InspectReport(live.Archive());
    EXPECT_EQ(r.verdict, PictureVerdict::Differs);
    ASSERT_EQ(r.comparison.differences.size(), 1u);
    const MarkDifference& d = r.comparison.differences[0];
    EXPECT_EQ(d.part, MarkedPart::XBoxes);
    EXPECT_EQ(d.index, 1);
    EXPECT_EQ(d.expected, Mark::Green);
    EXPECT_EQ(d.found, Mark::Red);
}

TEST(ReportInspection, ADifferenceIsUncertainWhenTheSplitIsAGuess)
{
    // Only the X scan's packets: the Y faults the picture shows cannot be found again.
    SimulatedReport live = SimulateReport(ScenarioFrame("scattered.json"), SEED);
    std::string& packets = live.logInputs.packetLog;
    // Keeps the listing only up to the last "[0,56]" row before the first row ending at 232, so
    // every packet from that sweep on is dropped.
    packets.resize(packets.rfind("[0,56]", packets.find(",232]")));
    const ReportInspection r = InspectReport(live.Archive());
    // With no Y packets left, where Y begins cannot be settled.
    EXPECT_FALSE(r.split.certain());
    EXPECT_FALSE(r.comparison.differences.empty());
    // The picture's Y faults cannot be found again, yet the split is a guess, so the verdict is
    // Uncertain rather than Differs.
    EXPECT_EQ(r.verdict, PictureVerdict::Uncertain);
}

// A frame that never confirms a scan: the picture shows that axis grey, and
// the listing holds nothing of it, or only more of the X stream when the frame
// ignored the Y scan command. The inspection finds the axes scanned from both,
// analyses as the diagnosis did and finds that the picture agrees.
TEST(ReportInspection, AnAxisNeverConfirmedIsFoundNotScannedAndThePictureAgrees)
{
    const FrameSpec frame = ScenarioFrame("default.json");
    const struct {
        const char* name;
        ScannedAxes confirmed;
    } cases[] = {
        { "Y never confirmed: the X stream goes on", { .x = true, .y = false } },
        { "X never confirmed: only the Y scan streams", { .x = false, .y = true } },
        { "neither confirmed: nothing streams", { .x = false, .y = false } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Unconfirmed scans are simulated as in Scan: the frame goes on streaming what it streamed
        // before, or nothing, and the consumer counts none of it.
        const SimulatedReport live = SimulateReport(frame, SEED, c.confirmed);
        const ReportInspection r = InspectReport(live.Archive());
        EXPECT_EQ(Problems(r), "");
        EXPECT_EQ(r.scanned.axes, c.confirmed);
        // gtest builds the streamed message only on failure, so doubts.at(0) is read only when the
        // scanned axes are not certain.
        EXPECT_TRUE(r.scanned.certain()) << ScanDoubtText(r.scanned.doubts.at(0));
        EXPECT_TRUE(r.split.certain()) << "the axis not scanned explains the gap in the listing";
        // Without an X confirmation nothing streams before the Y scan, so the listing starts with
        // Y.
        EXPECT_EQ(r.split.firstY == 0, !c.confirmed.x);
        EXPECT_EQ(r.yBadLights, live.yBadLights);
        EXPECT_EQ(r.xBadLights.empty(), !c.confirmed.x);
        ASSERT_TRUE(r.result);
        ExpectSameDiagnosis(*r.result, live.result);
        // The marks of every box and cable must match the layout the simulated diagnosis drew,
        // grey axes included.
        EXPECT_EQ(r.layout->xBoxes, live.layout.xBoxes);
        EXPECT_EQ(r.layout->yBoxes, live.layout.yBoxes);
        EXPECT_EQ(r.layout->emitterCables, live.layout.emitterCables);
        EXPECT_EQ(r.layout->receiverCables, live.layout.receiverCables);
        EXPECT_TRUE(r.comparison.differences.empty());
        EXPECT_EQ(r.verdict, PictureVerdict::Agrees);
        EXPECT_TRUE(r.PictureShowsNotScanned());
        // An axis not scanned counts as a found fault even when nothing else failed.
        EXPECT_TRUE(r.FoundFaults()) << "a report with an axis not scanned is no pass";
    }
}

// Where the picture and the listing disagree, the picture's marks decide and
// the inspection says it is unsure; a difference is then uncertain, not "no".
TEST(ReportInspection, ScannedAxesAreUncertainWhereThePictureAndTheListingDisagree)
{
    const FrameSpec frame = ScenarioFrame("default.json");
    // Redraws the picture from the report's own result with `shown` as the scanned axes and save
    // time 0, leaving the log alone, so picture and listing can be made to disagree.
    const auto drawnWith = [&](SimulatedReport report, ScannedAxes shown) {
        report.picture = RenderPicture(LayoutPicture(report.result, frame.boardSize, frame.serialId, 0, shown));
        return report;
    };
    // With the same seed, both simulations stream the same X packets, and the only difference is
    // whether Y is confirmed.
    const SimulatedReport whole = SimulateReport(frame, SEED);
    const SimulatedReport xOnly = SimulateReport(frame, SEED, { .x = true, .y = false });
    // A frame that streams the Y scan without confirming it: the program
    // counted nothing of Y.
    SimulatedReport yUncounted = whole;
    // Copies are passed, as in SimulateReport, so whatever the analysis does to its arguments
    // leaves `whole`'s list untouched.
    BadLightList x = whole.xBadLights;
    BadLightList none;
    yUncounted.result = AnalyseBadLights(x, none, frame.boardSize).value();
    const struct {
        const char* name;
        std::string archive;
        ScannedAxes axes;
        std::vector<ScanDoubt> doubts;
        PictureVerdict verdict;
    } cases[] = {
        // The original program draws an axis it never scanned as passing.
        { "Y drawn as passing without Y packets", drawnWith(xOnly, {}).Archive(), {},
            { { SCAN_AXIS_Y, ScanDoubtKind::ScannedWithoutPackets } }, PictureVerdict::Agrees },
        { "Y streamed without a confirmation", drawnWith(yUncounted, { .x = true, .y = false }).Archive(),
            { .x = true, .y = false }, { { SCAN_AXIS_Y, ScanDoubtKind::PacketsWithoutScan } }, PictureVerdict::Agrees },
        { "no picture", test::WriteZip({ { whole.logName, whole.LogBytes() } }), {},
            { { SCAN_AXIS_X, ScanDoubtKind::Unread }, { SCAN_AXIS_Y, ScanDoubtKind::Unread } },
            PictureVerdict::Uncertain },
        { "no picture, X packets only", test::WriteZip({ { xOnly.logName, xOnly.LogBytes() } }),
            { .x = true, .y = false },
            { { SCAN_AXIS_X, ScanDoubtKind::Unread }, { SCAN_AXIS_Y, ScanDoubtKind::Unread } },
            PictureVerdict::Uncertain },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ReportInspection r = InspectReport(c.archive);
        EXPECT_EQ(r.scanned.axes, c.axes);
        EXPECT_EQ(r.scanned.doubts, c.doubts);
        // Only where the picture and listing leave Y not scanned must its bad lights be empty.
        if (!c.axes.y) {
            EXPECT_TRUE(r.yBadLights.empty()) << "nothing of an axis not scanned is counted";
        }
        // The first Y box shows whether Y was taken as scanned: NotScanned exactly when the
        // expected axes leave Y out.
        EXPECT_EQ(r.layout->yBoxes.front() == Mark::NotScanned, !c.axes.y);
        EXPECT_EQ(r.verdict, c.verdict);
    }

    // The split is certain, the scanned axes are not.
    SimulatedReport repainted = drawnWith(yUncounted, { .x = true, .y = false });
    // Paints X block 0 red on a report whose Y is drawn not scanned and whose log still holds Y
    // packets.
    repainted.picture = Repainted(repainted.picture, *repainted.result.model, 0, Mark::Red);
    const ReportInspection r = InspectReport(repainted.Archive());
    EXPECT_TRUE(r.split.certain());
    EXPECT_EQ(r.scanned.shown.x, AxisShown::Scanned) << "a red block is a verdict too";
    // A real difference still yields Uncertain, because the scanned axes were doubted.
    EXPECT_EQ(r.verdict, PictureVerdict::Uncertain);
    ASSERT_EQ(r.comparison.differences.size(), 1u);
    const MarkDifference& d = r.comparison.differences[0];
    EXPECT_EQ(d.part, MarkedPart::XBoxes);
    EXPECT_EQ(d.index, 0);
    EXPECT_EQ(d.expected, Mark::Green);
    EXPECT_EQ(d.found, Mark::Red);
}

TEST(ReportInspection, ReportsWhatTheArchiveLacksOrHoldsBesides)
{
    const SimulatedReport live = SimulateReport(ScenarioFrame("default.json"), SEED);
    const std::string log = live.LogBytes();
    const std::string picture = live.PictureBytes();
    // The light-plot name for this frame's serial id. An entry with that name, even holding the
    // diagnosis picture's bytes, raises no problem.
    const std::string lightPlot = LightPlotFileName(live.frame.serialId);
    const struct {
        const char* name;
        std::vector<test::ZipEntrySpec> entries;
        const char* problems;
        PictureVerdict verdict;
    } cases[] = {
        { "no picture", { { live.logName, log } },
            "warning : no picture: the archive was saved without a diagnosis picture\n", PictureVerdict::Uncertain },
        { "picture misnamed", { { live.logName, log }, { "frame.png", picture } },
            "warning frame.png: the picture is not named after the log's serial id\n", PictureVerdict::Agrees },
        { "two pictures", { { live.logName, log }, { live.pictureName, picture }, { "0A.png", picture } },
            "warning 0A.png: a picture not named after the log's serial id, perhaps of another frame\n",
            PictureVerdict::Agrees },
        { "log misnamed", { { "result.log", log }, { live.pictureName, picture } },
            "warning result.log: the log is not named after its serial id\n", PictureVerdict::Agrees },
        { "extra entry", { { live.logName, log }, { live.pictureName, picture }, { "notes.txt", "hello" } },
            "warning notes.txt: an entry a report does not hold\n", PictureVerdict::Agrees },
        { "light plot", { { live.logName, log }, { live.pictureName, picture }, { lightPlot, picture } }, "",
            PictureVerdict::Agrees },
        { "light plot without picture", { { live.logName, log }, { lightPlot, picture } },
            "warning : no picture: the archive was saved without a diagnosis picture\n", PictureVerdict::Uncertain },
        { "light plot of another frame",
            { { live.logName, log }, { live.pictureName, picture }, { "0A0B0C0D0E0F101112131415-light.png", picture } },
            "warning 0A0B0C0D0E0F101112131415-light.png: a light plot not named after the log's serial id, perhaps of "
            "another frame\n",
            PictureVerdict::Agrees },
        { "picture not a PNG", { { live.logName, log }, { live.pictureName, "not a picture" } },
            "error 0102030405060708090A0B0C.png: the picture is not a readable PNG image\n",
            PictureVerdict::Uncertain },
        { "no log", { { live.pictureName, picture }, { "other.log", "hello" } },
            "error : no log: no .log entry begins with \"SID: \"\n", PictureVerdict::Uncertain },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case is zipped with the zip library, so names and entries are exactly those listed.
        const ReportInspection r = InspectReport(test::WriteZip(c.entries));
        EXPECT_EQ(Problems(r), c.problems);
        EXPECT_EQ(r.verdict, c.verdict);
        // The expected light-plot entry is that entry's position in the archive. In the "light
        // plot" case it is third, so index 2; without one it is nullopt.
        const auto plot = std::ranges::find(c.entries, lightPlot, &test::ZipEntrySpec::name);
        EXPECT_EQ(r.lightPlotEntry,
            plot == c.entries.end() ? std::nullopt : std::optional(std::size_t(plot - c.entries.begin())));
    }
}

TEST(ReportInspection, RebuildsTheAdvanceListsFromTheAdvanceListing)
{
    // Board size 78 with no faults, so the advance listing is the only source of faults.
    SimulatedReport live = SimulateReport(WithSize(ScenarioFrame("healthy.json"), 78, {}, {}), SEED);
    AdvanceSnapshot counters;
    // Every position is hit once, except X 70, 71, 72 and 80, which are never hit. Y 9 gets an
    // interference count of 6.
    counters.xHits.fill(1);
    counters.yHits.fill(1);
    for (const int p : { 70, 71, 72, 80 })
        counters.xHits[static_cast<std::size_t>(p)] = 0;
    counters.yInterference[9] = 6;
    const AdvanceReport report = BuildAdvanceReport(counters, 78, live.frame.serialId, 0).value();
    // The advance log and both list texts come from the same report, so they agree.
    live.logInputs.advanceLog = report.advanceLog;
    live.logInputs.xListText = report.xListBoxText;
    live.logInputs.yListText = report.yListBoxText;

    const ReportInspection r = InspectReport(live.Archive());
    EXPECT_EQ(Problems(r), "");
    ASSERT_TRUE(r.advance);
    // Only the zeroed positions come back as missing, in ascending order.
    EXPECT_EQ(r.advance->missingX, (std::vector<int> { 70, 71, 72, 80 }));
    EXPECT_TRUE(r.advance->missingY.empty());
    EXPECT_EQ(r.advance->interferenceY, std::vector<int> { 9 });
    EXPECT_TRUE(r.FoundFaults());

    // A list that no longer matches the advance listing is only a warning. The rest of the report
    // is still inspected.
    live.logInputs.xListText = "X LED Position: \r\nX1 LED: 6";
    EXPECT_EQ(Problems(InspectReport(live.Archive())),
        "warning : the X and Y lists differ from those the advance listing gives\n");

    live.logInputs.xListText = report.xListBoxText;
    // An advance log with 300 X positions mismatches board size 78's 312. The lists, built for
    // 312, then differ too, giving two warnings.
    live.logInputs.advanceLog = BuildAdvanceLog(counters, 300, 232);
    EXPECT_EQ(Problems(InspectReport(live.Archive())),
        "warning : the advance listing counts 300 X and 232 Y positions, not the 312 and 232 of board size 78\n"
        "warning : the X and Y lists differ from those the advance listing gives\n");
}

TEST(ReportInspection, ABoardSizeWithoutModelIsReadButNotAnalysed)
{
    SimulatedReport live = SimulateReport(ScenarioFrame("default.json"), SEED);
    // Board size 47 is read from the log, but no model is available for it, so no result is
    // expected.
    live.logInputs.boardSize = 47;
    const ReportInspection r = InspectReport(test::WriteZip({ { live.logName, live.LogBytes() } }));
    EXPECT_EQ(Problems(r), "");
    EXPECT_EQ(r.log.boardSize, 47);
    EXPECT_FALSE(r.result);
    // Compared sorted, so only which bad lights there are must match.
    EXPECT_EQ(Sorted(r.xBadLights), Sorted(live.xBadLights));
    EXPECT_EQ(r.verdict, PictureVerdict::Uncertain);
}

} // namespace
} // namespace tarnscope
