/*
 * Renders a ReportInspection as an "inspect" JSON document and a SummaryRow as an "inspect-row"
 * document, and totals rows into an "inspect-summary" fleet document and a text form of it. Each
 * section of an inspection has its own builder, and InspectJson puts them together under fixed
 * keys. The sections are the archive entries, problems, board, advance lists, packet split,
 * scanned axes, lights, re-analysis and picture comparison. Optional data that is absent mostly
 * becomes JSON null rather than a missing key. FleetText builds the fleet document first and reads
 * its counts back, so the text and JSON totals come from one place.
 */
#include "cli/InspectJson.h"

#include "cli/CliOutput.h"
#include "diagnosis/ProblemText.h"

#include <sstream>

namespace tarnscope {

namespace {

using nlohmann::json;

template<typename T> json OrNull(const std::optional<T>& value)
{
    // A set optional gives its value, and an empty one gives null.
    return value ? json(*value) : json(nullptr);
}

const char* SeverityName(ProblemSeverity severity)
{
    return severity == ProblemSeverity::Error ? "error" : "warning";
}

const char* MarkedPartKey(MarkedPart part)
{
    // Indexed by the value of MarkedPart, so part 0 gives "x-boxes" and the keys follow the order
    // of that enum.
    constexpr std::array keys { "x-boxes", "y-boxes", "emitter-cable", "receiver-cable" };
    return keys[static_cast<std::size_t>(part)];
}

std::string HexBytes(const HidReport& bytes)
{
    // Writes two uppercase hex digits per byte, high nibble first. For example, 0x3C gives "3C",
    // and an empty report gives "".
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string hex;
    for (const std::uint8_t byte : bytes) {
        hex += digits[byte >> 4];
        hex += digits[byte & 0x0F];
    }
    return hex;
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    // getline splits on '\n', so "a\nb\n" gives ["a", "b"]. A trailing newline adds no empty line.
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

json ArchiveJson(const ReportInspection& r)
{
    json entries = json::array();
    for (const ArchiveEntry& entry : r.archive.entries) {
        // Folder entries are always reported as intact, whatever their intact field holds.
        entries.push_back({ { "name", entry.name }, { "storedName", entry.storedName }, { "folder", entry.folder },
            { "size", entry.size }, { "intact", entry.folder || entry.intact } });
    }
    const auto entryName = [&](const std::optional<std::size_t>& index) {
        // Turns an optional entry index into that entry's name, or null when there is no index.
        // The index must lie within the entries.
        return index ? json(r.archive.entries[*index].name) : json(nullptr);
    };
    return { { "opened", r.archive.opened }, { "entries", entries }, { "log", entryName(r.logEntry) },
        { "picture", entryName(r.pictureEntry) }, { "lightPlot", entryName(r.lightPlotEntry) } };
}

json ProblemsJson(const ReportInspection& r)
{
    json problems = json::array();
    for (const ReportProblem& p : r.problems) {
        problems.push_back({ { "severity", SeverityName(p.severity) },
            { "entry", p.entry.empty() ? json(nullptr) : json(p.entry) }, { "message", p.message } });
    }
    return problems;
}

json LogProblemsJson(const ParsedResultLog& log)
{
    json problems = json::array();
    for (const LogProblem& p : log.problems) {
        // "part" says whether the problem came from the packet listing or from the rest of the
        // log. A line of 0 or less is written as null.
        problems.push_back({ { "part", p.inPacketListing ? "packets" : "log" },
            { "line", p.line > 0 ? json(p.line) : json(nullptr) }, { "row", p.text }, { "message", p.message } });
    }
    return problems;
}

json BoardJson(const ReportInspection& r)
{
    const ParsedResultLog& log = r.log;
    // The serial id comes from the inspection. The other board fields come from the log and are
    // null when the log lacks them.
    return { { "sid", OrNull(log.sidText) },
        { "serialId", r.serialId ? json(SerialIdHex(*r.serialId)) : json(nullptr) }, { "size", OrNull(log.boardSize) },
        { "firmware", OrNull(log.firmware) }, { "extraId", log.extraId ? json(HexBytes(*log.extraId)) : json(nullptr) },
        { "date", OrNull(log.date) } };
}

json EntriesJson(const std::vector<AdvanceEntry>& entries)
{
    json list = json::array();
    for (const AdvanceEntry& e : entries)
        list.push_back({ { "position", e.position }, { "count", e.count } });
    return list;
}

json AdvanceJsonOf(const ReportInspection& r)
{
    // With no advance section in the log, the whole "advance" value is null.
    if (!r.log.advance)
        return nullptr;
    const LoggedAdvance& listed = *r.log.advance;
    // For hits, only the counts are kept and the positions are dropped. Interference keeps both
    // position and count through EntriesJson.
    const auto counts = [](const std::vector<AdvanceEntry>& entries) {
        json list = json::array();
        for (const AdvanceEntry& e : entries)
            list.push_back(e.count);
        return list;
    };
    json doc { { "hits", { { "x", counts(listed.xHits) }, { "y", counts(listed.yHits) } } },
        { "interferenceCounts",
            { { "x", EntriesJson(listed.xInterference) }, { "y", EntriesJson(listed.yInterference) } } } };
    if (const auto& a = r.advance) {
        doc["missing"] = { { "x", a->missingX }, { "y", a->missingY } };
        doc["interference"] = { { "x", a->interferenceX }, { "y", a->interferenceY } };
        // Compares the list texts rebuilt by the new advance run with those in the log, as exact
        // strings.
        doc["listsAgree"] = a->xListBoxText == r.log.xListText && a->yListBoxText == r.log.yListText;
    } else {
        doc["missing"] = nullptr;
        doc["interference"] = nullptr;
        doc["listsAgree"] = nullptr;
    }
    return doc;
}

json AxisSplitJson(std::size_t rows, const AxisRange& range, int wholeSweeps)
{
    // An axis with no packet rows gives null instead of an object full of zeros.
    if (rows == 0)
        return nullptr;
    return { { "rows", rows }, { "first", range.first }, { "end", range.end }, { "wholeSweeps", wholeSweeps } };
}

json SplitJson(const ReportInspection& r)
{
    const ScanSplit& s = r.split;
    const std::vector<LoggedPacket>& packets = r.log.packets;
    json doubts = json::array();
    for (const SplitDoubt doubt : s.doubts)
        doubts.push_back({ { "doubt", SplitDoubtName(doubt) }, { "text", SplitDoubtText(doubt) } });
    // X rows are the packets before firstY, and Y rows are the rest. For example, 10 packets with
    // firstY 6 give 6 X rows and 4 Y rows, and firstY 10 gives a null "y" and a null "firstYRow".
    return { { "certain", s.certain() }, { "doubts", doubts },
        { "firstYRow", s.firstY < packets.size() ? json(packets[s.firstY].line) : json(nullptr) },
        { "x", AxisSplitJson(s.firstY, s.xRange, s.xWholeSweeps) },
        { "y", AxisSplitJson(packets.size() - s.firstY, s.yRange, s.yWholeSweeps) } };
}

const char* AxisShownName(AxisShown shown)
{
    // Indexed by the value of AxisShown in the order unknown, scanned, not-scanned.
    constexpr std::array names { "unknown", "scanned", "not-scanned" };
    return names[static_cast<std::size_t>(shown)];
}

json ScannedAxesJson(const ScannedAxesInference& s)
{
    json doubts = json::array();
    for (const ScanDoubt& doubt : s.doubts) {
        doubts.push_back({ { "axis", doubt.axis == SCAN_AXIS_X ? "x" : "y" }, { "doubt", ScanDoubtName(doubt.kind) },
            { "text", ScanDoubtText(doubt) } });
    }
    return { { "x", s.axes.x }, { "y", s.axes.y }, { "certain", s.certain() },
        { "picture", { { "x", AxisShownName(s.shown.x) }, { "y", AxisShownName(s.shown.y) } } },
        { "packets", { { "x", s.xPackets }, { "y", s.yPackets } } }, { "doubts", doubts } };
}

json MarksJson(const std::vector<Mark>& marks)
{
    json list = json::array();
    for (const Mark mark : marks)
        list.push_back(MarkName(mark));
    return list;
}

json LedsJson(const std::vector<ProblemLed>& leds)
{
    json list = json::array();
    for (const ProblemLed& led : leds)
        list.push_back({ { "block", led.block }, { "index", led.index } });
    return list;
}

json ReanalysisJson(const ReportInspection& r)
{
    if (!r.result)
        return nullptr;
    const DiagnosisResult& result = *r.result;
    json blocks;
    json failed;
    // For each block table, this writes the tallies of its BlockCount blocks and its failed
    // blocks, both keyed by BlockTableName. The null json values become objects on their first
    // operator[].
    for (const BlockTableId table : BLOCK_TABLES) {
        json list = json::array();
        const BlockTable& tallies = TableOf(result, table);
        for (int b = 0; b < BlockCount(result, table); ++b) {
            const BlockTally& t = tallies[static_cast<std::size_t>(b)];
            list.push_back({ { "length", t.length }, { "result", t.result } });
        }
        blocks[BlockTableName(table)] = list;
        failed[BlockTableName(table)] = FailedBlocks(result, table);
    }
    // The bad-light counts come from the inspection itself, not from the result.
    json doc { { "badLights", { { "x", r.xBadLights.size() }, { "y", r.yBadLights.size() } } },
        { "model", { { "nX", result.model->nX }, { "nY", result.model->nY } } },
        { "txChainResult", result.txChainResult }, { "txChainKind", ChainKind(result.txChainResult) },
        { "rxChainResult", result.rxChainResult }, { "rxChainKind", ChainKind(result.rxChainResult) },
        { "blocks", blocks }, { "failedBlocks", failed },
        { "problemLeds",
            { { "emitterX", LedsJson(result.x.emitterProblems) }, { "emitterY", LedsJson(result.y.emitterProblems) },
                { "receiverX", LedsJson(result.x.receiverProblems) },
                { "receiverY", LedsJson(result.y.receiverProblems) } } } };
    if (r.layout) {
        doc["boxes"] = { { "x", MarksJson(r.layout->xBoxes) }, { "y", MarksJson(r.layout->yBoxes) } };
        doc["cables"] = { { "emitter", MarksJson(r.layout->emitterCables) },
            { "receiver", MarksJson(r.layout->receiverCables) } };
    }
    return doc;
}

json AxisLightsJson(const LightMap& map, int axis)
{
    json min = json::array(), max = json::array(), last = json::array(), dark = json::array(), weak = json::array();
    for (int p = 0; p < map.LedCount(axis); ++p) {
        const LedLight led = map.Led(axis, p);
        // An LED with no readings gets null for min, max and last. Dark and weak are written for
        // every LED.
        const bool read = led.readings > 0;
        min.push_back(read ? json(led.min) : json(nullptr));
        max.push_back(read ? json(led.max) : json(nullptr));
        last.push_back(read ? json(led.last) : json(nullptr));
        dark.push_back(led.dark);
        weak.push_back(led.weak);
    }
    return { { "leds", map.LedCount(axis) }, { "min", min }, { "max", max }, { "last", last }, { "dark", dark },
        { "weak", weak } };
}

json PictureJson(const ReportInspection& r)
{
    const PictureComparison& c = r.comparison;
    json differences = json::array();
    for (const MarkDifference& d : c.differences) {
        differences.push_back({ { "part", MarkedPartKey(d.part) }, { "index", d.index },
            { "name", MarkedPartName(d.part, d.index) }, { "expected", MarkName(d.expected) },
            { "found", d.found ? json(MarkName(*d.found)) : json(nullptr) } });
    }
    // "reason" is given only when no comparison was made. "entry" names the picture entry when the
    // archive has one.
    return { { "entry", r.pictureEntry ? json(r.archive.entries[*r.pictureEntry].name) : json(nullptr) },
        { "compared", c.compared }, { "reason", c.compared ? json(nullptr) : json(c.reason) }, { "parts", c.parts },
        { "differences", differences }, { "agrees", PictureVerdictName(r.verdict) } };
}

json RowNumbers(bool present, const std::vector<int>& numbers)
{
    // Null means the row has no advance data. An empty list means there was advance data but no
    // positions were listed.
    return present ? json(numbers) : json(nullptr);
}

} // namespace

json InspectJson(const std::string& file, const ReportInspection& r)
{
    json doc = JsonDocument("inspect");
    doc["file"] = file;
    doc["archive"] = ArchiveJson(r);
    doc["problems"] = ProblemsJson(r);
    doc["logProblems"] = LogProblemsJson(r.log);
    doc["board"] = BoardJson(r);
    doc["lists"] = { { "x", r.log.xListText }, { "y", r.log.yListText } };
    doc["advance"] = AdvanceJsonOf(r);
    doc["packets"] = { { "rows", r.log.packets.size() }, { "listing", Lines(r.log.packetListing) } };
    doc["split"] = SplitJson(r);
    doc["scannedAxes"] = ScannedAxesJson(r.scanned);
    doc["lights"] = { { "x", AxisLightsJson(r.lights, SCAN_AXIS_X) }, { "y", AxisLightsJson(r.lights, SCAN_AXIS_Y) } };
    doc["reanalysis"] = ReanalysisJson(r);
    doc["picture"] = PictureJson(r);
    return doc;
}

json SummaryRowJson(const SummaryRow& row)
{
    json doc = JsonDocument("inspect-row");
    doc["file"] = row.file;
    doc["readable"] = row.unreadable.empty();
    doc["sid"] = row.sid;
    doc["serialId"] = row.serialId ? json(SerialIdHex(*row.serialId)) : json(nullptr);
    doc["boardSize"] = OrNull(row.boardSize);
    doc["firmware"] = OrNull(row.firmware);
    doc["date"] = row.date;
    doc["txChainResult"] = OrNull(row.txChainResult);
    doc["txChainKind"] = row.txChainResult ? json(ChainKind(*row.txChainResult)) : json(nullptr);
    doc["rxChainResult"] = OrNull(row.rxChainResult);
    doc["rxChainKind"] = row.rxChainResult ? json(ChainKind(*row.rxChainResult)) : json(nullptr);
    json failed;
    for (const BlockTableId table : BLOCK_TABLES)
        failed[BlockTableName(table)] = row.failedBlocks[static_cast<std::size_t>(table)];
    doc["failedBlocks"] = failed;
    // A row without txChainResult was not re-analysed, so its problem-LED count is null instead of
    // 0.
    doc["problemLeds"] = row.txChainResult ? json(row.problemLeds) : json(nullptr);
    doc["missing"] = { { "x", RowNumbers(row.advance, row.missingX) }, { "y", RowNumbers(row.advance, row.missingY) } };
    doc["interference"]
        = { { "x", RowNumbers(row.advance, row.interferenceX) }, { "y", RowNumbers(row.advance, row.interferenceY) } };
    doc["errors"] = row.errors;
    doc["warnings"] = row.warnings;
    doc["agrees"] = PictureVerdictName(row.agrees);
    return doc;
}

json FleetJson(const std::vector<SummaryRow>& rows, const std::vector<BoardSizeTally>& tallies)
{
    json doc = JsonDocument("inspect-summary");
    // The three verdicts start at 0, so each key appears even when no row has that verdict. Only
    // readable rows are counted here.
    std::map<std::string, int> agrees { { "yes", 0 }, { "no", 0 }, { "uncertain", 0 } };
    int unreadable = 0;
    int withErrors = 0;
    for (const SummaryRow& row : rows) {
        unreadable += row.unreadable.empty() ? 0 : 1;
        // Counts rows with at least one error, not the total number of errors.
        withErrors += row.errors > 0 ? 1 : 0;
        if (row.unreadable.empty())
            ++agrees[PictureVerdictName(row.agrees)];
    }
    doc["archives"] = rows.size();
    doc["unreadable"] = unreadable;
    doc["withErrors"] = withErrors;
    doc["agrees"] = agrees;
    json sizes = json::array();
    for (const BoardSizeTally& tally : tallies) {
        json boards = json::array();
        for (const FailedBoardCount& board : tally.boards)
            boards.push_back({ { "board", board.board }, { "reports", board.reports } });
        sizes.push_back({ { "boardSize", tally.boardSize }, { "reports", tally.reports }, { "failedBoards", boards } });
    }
    doc["boardSizes"] = sizes;
    return doc;
}

std::string FleetText(const std::vector<SummaryRow>& rows, const std::vector<BoardSizeTally>& tallies)
{
    // Reads the counts back from the fleet document. get<int> on the "agrees" keys works because
    // FleetJson always sets those three keys.
    const json fleet = FleetJson(rows, tallies);
    std::ostringstream out;
    out << fleet["archives"].get<int>() << " archives: " << fleet["unreadable"].get<int>() << " unreadable, "
        << fleet["withErrors"].get<int>()
        << " with errors; picture agrees with the re-analysis: " << fleet["agrees"]["yes"].get<int>() << " yes, "
        << fleet["agrees"]["no"].get<int>() << " no, " << fleet["agrees"]["uncertain"].get<int>() << " uncertain\n\n";
    out << "Most frequent failed boards:\n";
    out << "  Board size  Reports  Failed board  Reports\n";
    for (const BoardSizeTally& tally : tallies) {
        char line[96];
        // The board size is padded to 10 characters and the report count to 7. Later failed boards
        // of the same size are indented 23 spaces (2 + 10 + 2 + 7 + 2), so they line up under
        // "Failed board".
        std::snprintf(line, sizeof line, "  %-10d  %-7d  ", tally.boardSize, tally.reports);
        out << line;
        // A board size with no failed board prints "none" in place of the board rows.
        if (tally.boards.empty())
            out << "none\n";
        for (std::size_t i = 0; i < tally.boards.size(); ++i) {
            std::snprintf(line, sizeof line, "%s%-12s  %d\n", i == 0 ? "" : "                       ",
                tally.boards[i].board.c_str(), tally.boards[i].reports);
            out << line;
        }
    }
    return out.str();
}

} // namespace tarnscope
