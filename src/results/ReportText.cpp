/*
 * Renders a ReportInspection as text for people and converts the log's saved date into a time_t.
 * There are three renderings: a summary of the inspection, the log with its packet listing
 * replaced by the decoded one, and the advance listing as tables. InspectText first prints the
 * archive's entries and every problem, and stops there when no log entry was found. Otherwise it
 * prints the log's fields, then the split, the scanned axes, the re-analysis and the picture
 * comparison, in that order. Empty texts are shown as "-" and empty number lists as "none".
 */
#include "results/ReportText.h"

#include "diagnosis/ProblemText.h"
#include "results/ReportSummary.h"

#include <algorithm>
#include <cstdio>
#include <sstream>

namespace tarnscope {

namespace {

// The row the packet listing follows in the saved log; DecodedLogText keeps the log up to and
// including it.
constexpr std::string_view PACKET_LISTING_ROW = "Auto Ori data:\r\n";

// Drops carriage returns but keeps line feeds, for texts printed as blocks.
std::string WithLineFeeds(std::string text)
{
    std::erase(text, '\r');
    return text.empty() ? "-" : text;
}

// Commas without spaces, unlike the CSV lists; an empty list reads "none".
std::string Numbers(const std::vector<int>& numbers)
{
    std::string text;
    for (const int n : numbers)
        text += (text.empty() ? "" : ",") + std::to_string(n);
    return text.empty() ? "none" : text;
}

// Collapses a text to one line so it fits after a label.
std::string OneLine(std::string text)
{
    std::erase(text, '\r');
    std::ranges::replace(text, '\n', ' ');
    return text.empty() ? "-" : text;
}

void PrintLeds(std::ostream& out, const DiagnosisResult& r)
{
    // Walked in BLOCK_TABLES order, so boards print emitters X and Y, then receivers X and Y.
    const std::array<std::pair<BlockTableId, const std::vector<ProblemLed>*>, 4> lists { {
        { BlockTableId::EmitterX, &r.x.emitterProblems },
        { BlockTableId::EmitterY, &r.y.emitterProblems },
        { BlockTableId::ReceiverX, &r.x.receiverProblems },
        { BlockTableId::ReceiverY, &r.y.receiverProblems },
    } };
    // One line per board: "TX-X1: 11,7,6", in the order the lists hold them.
    bool any = false;
    for (const auto& [table, leds] : lists) {
        for (std::size_t i = 0; i < leds->size(); ++i) {
            const ProblemLed& led = (*leds)[i];
            // A new board line starts whenever the block differs from the previous LED of the same
            // list; blocks 1, 1, 2 with indices 11, 7, 4 give "TX-X1: 11,7" then "TX-X2: 4".
            const bool sameBoard = i > 0 && (*leds)[i - 1].block == led.block;
            if (!sameBoard)
                out << (any ? "\n" : "") << "    Problem LEDs of " << BoardName(table, led.block) << ": ";
            out << (sameBoard ? "," : "") << led.index;
            any = true;
        }
    }
    out << (any ? "\n" : "    Problem LEDs: none\n");
}

void PrintReanalysis(std::ostream& out, const ReportInspection& r)
{
    // Without a re-analysis only this line is printed, with the log's board size or "unknown".
    if (!r.result) {
        out << "  Re-analysis: none (board size " << (r.log.boardSize ? std::to_string(*r.log.boardSize) : "unknown")
            << " has no model)\n";
        return;
    }
    const DiagnosisResult& result = *r.result;
    out << "  Re-analysis: " << r.xBadLights.size() << " suspicious X values, " << r.yBadLights.size() << " Y\n";
    out << "    Emitter chain " << result.txChainResult << " (" << ChainKind(result.txChainResult)
        << "), receiver chain " << result.rxChainResult << " (" << ChainKind(result.rxChainResult) << ")\n";
    std::string failed;
    for (const BlockTableId table : BLOCK_TABLES) {
        for (const int b : FailedBlocks(result, table))
            failed += (failed.empty() ? "" : ", ") + BoardName(table, b);
    }
    out << "    Failed boards: " << (failed.empty() ? "none" : failed) << "\n";
    PrintLeds(out, result);
}

void PrintSplit(std::ostream& out, const ReportInspection& r)
{
    const ScanSplit& s = r.split;
    const std::size_t total = r.log.packets.size();
    out << "  Packets: " << total << " rows";
    // firstY is the index of the first Y row: zero means no X rows, and the packet count means no
    // Y rows. The ranges are half-open, so end - 1 is the last LED; 120 rows with firstY 60 print
    // 60 X rows and 60 Y rows.
    if (s.firstY > 0)
        out << "; X scan " << s.firstY << " rows, LEDs " << s.xRange.first << " to " << s.xRange.end - 1;
    if (s.firstY < total)
        out << "; Y scan " << total - s.firstY << " rows from row " << r.log.packets[s.firstY].line << ", LEDs "
            << s.yRange.first << " to " << s.yRange.end - 1;
    out << "\n";
    for (const SplitDoubt doubt : s.doubts)
        out << "    Uncertain split: " << SplitDoubtText(doubt) << "\n";
}

void PrintScannedAxes(std::ostream& out, const ReportInspection& r)
{
    const ScannedAxesInference& s = r.scanned;
    out << "  Scanned axes: " << ScannedAxesText(s.axes)
        << (s.certain() ? " (the picture and the packet listing agree)" : " (uncertain)") << "\n";
    for (const ScanDoubt& doubt : s.doubts)
        out << "    Uncertain scanned axes: " << ScanDoubtText(doubt) << "\n";
}

void PrintPicture(std::ostream& out, const ReportInspection& r)
{
    const PictureComparison& c = r.comparison;
    if (!c.compared) {
        // Uses the comparison's own reason, or "no re-analysis" when it gives none.
        out << "  Picture: not compared (" << (c.reason.empty() ? "no re-analysis" : c.reason) << ")\n";
        return;
    }
    if (c.differences.empty()) {
        out << "  Picture: agrees with the re-analysis (" << c.parts << " boxes and cables)\n";
        return;
    }
    // With differences, the verdict chooses the wording; a difference without a found mark means
    // that part of the picture could not be read.
    out << "  Picture: " << (r.verdict == PictureVerdict::Differs ? "differs from" : "uncertain against")
        << " the re-analysis\n";
    for (const MarkDifference& d : c.differences)
        out << "    " << MarkedPartName(d.part, d.index) << ": picture "
            << (d.found ? MarkName(*d.found) : "unreadable") << ", re-analysis " << MarkName(d.expected) << "\n";
}

} // namespace

std::string InspectText(const std::string& file, const ReportInspection& r)
{
    std::ostringstream out;
    out << file << "\n";
    // Prints an entry by its name, or "none" when the archive had no such entry.
    const auto entryName
        = [&](const std::optional<std::size_t>& i) { return i ? r.archive.entries[*i].name : std::string("none"); };
    out << "  Archive: " << r.archive.entries.size() << " entries; log " << entryName(r.logEntry) << ", picture "
        << entryName(r.pictureEntry) << (r.lightPlotEntry ? ", light plot " + entryName(r.lightPlotEntry) : "") << "\n";
    for (const ReportProblem& p : r.problems)
        out << "  " << (p.severity == ProblemSeverity::Error ? "Error" : "Warning") << ": "
            << (p.entry.empty() ? "" : p.entry + ": ") << p.message << "\n";
    for (const LogProblem& p : r.log.problems)
        out << "  Error: " << (p.inPacketListing ? "packet row " : "log line ") << p.line << ": " << p.message
            << (p.text.empty() ? "" : " (" + OneLine(p.text) + ")") << "\n";
    // Without a log entry, nothing beyond the archive and its problems is printed.
    if (!r.logEntry)
        return out.str();
    const ParsedResultLog& log = r.log;
    out << "  Board size " << (log.boardSize ? std::to_string(*log.boardSize) : "?") << ", firmware "
        << (log.firmware ? std::to_string(*log.firmware) : "?") << ", serial id "
        << (r.serialId ? SerialIdHex(*r.serialId) : "?") << " (SID " << log.sidText.value_or("?") << "), saved "
        << log.date.value_or("?") << "\n";
    out << "  X list: " << OneLine(log.xListText) << "\n";
    out << "  Y list: " << OneLine(log.yListText) << "\n";
    if (r.advance) {
        out << "  Advance: missing X " << Numbers(r.advance->missingX) << "; missing Y " << Numbers(r.advance->missingY)
            << "; interference X " << Numbers(r.advance->interferenceX) << "; interference Y "
            << Numbers(r.advance->interferenceY) << "\n";
    } else {
        // Tells a log whose advance listing was not rebuilt apart from one without an advance
        // listing.
        out << "  Advance: " << (log.advance ? "listing present, not rebuilt" : "not run") << "\n";
    }
    PrintSplit(out, r);
    PrintScannedAxes(out, r);
    PrintReanalysis(out, r);
    PrintPicture(out, r);
    return out.str();
}

std::string DecodedLogText(const ReportInspection& inspection)
{
    if (!inspection.logEntry)
        return {};
    std::string text = inspection.archive.entries[*inspection.logEntry].data;
    if (inspection.log.hasPacketListing)
        text = text.substr(0, text.find(PACKET_LISTING_ROW) + PACKET_LISTING_ROW.size()) + inspection.log.packetListing;
    // Carriage returns are removed after the join, so both parts end their lines with line feeds
    // only.
    std::erase(text, '\r');
    return text;
}

std::string AdvanceText(const ReportInspection& inspection)
{
    const ParsedResultLog& log = inspection.log;
    std::ostringstream out;
    out << "X list:\n" << WithLineFeeds(log.xListText) << "\n\nY list:\n" << WithLineFeeds(log.yListText) << "\n\n";
    // Without an advance listing, only the two lists and this note are printed.
    if (!log.advance) {
        out << "No advance diagnosis was run before this report was saved.\n";
        return out.str();
    }
    // The missing and interference summary appears only when the advance lists were rebuilt; the
    // tables below are printed from the log either way.
    if (const auto& a = inspection.advance) {
        out << "Positions never reported:\n  X: " << Numbers(a->missingX) << "\n  Y: " << Numbers(a->missingY)
            << "\n\nPositions with repeated interference:\n  X: " << Numbers(a->interferenceX)
            << "\n  Y: " << Numbers(a->interferenceY) << "\n\n";
    }
    const auto table = [&](const char* title, const std::vector<AdvanceEntry>& entries) {
        out << title << " (" << entries.size() << " positions):\n";
        // Ten position:count pairs per line, indented two spaces; 23 entries give lines of 10, 10
        // and 3, and an empty table prints just its title and a blank line.
        for (std::size_t i = 0; i < entries.size(); ++i)
            out << (i % 10 == 0 ? "  " : " ") << entries[i].position << ":" << entries[i].count
                << (i % 10 == 9 || i + 1 == entries.size() ? "\n" : "");
        out << "\n";
    };
    table("X hits", log.advance->xHits);
    table("Y hits", log.advance->yHits);
    table("X interference", log.advance->xInterference);
    table("Y interference", log.advance->yInterference);
    return out.str();
}

std::optional<std::time_t> LogTime(const ParsedResultLog& log)
{
    std::tm local {};
    // Needs all six numbers in the form year-month-day hour:minute:second; fewer matches give no
    // time.
    if (!log.date
        || std::sscanf(log.date->c_str(), "%d-%d-%d %d:%d:%d", &local.tm_year, &local.tm_mon, &local.tm_mday,
               &local.tm_hour, &local.tm_min, &local.tm_sec)
            != 6)
        return std::nullopt;
    // std::tm counts years from 1900 and months from zero.
    local.tm_year -= 1900;
    local.tm_mon -= 1;
    // A value of -1 lets mktime decide daylight saving for the local zone; a failed conversion
    // returns -1, which becomes no time.
    local.tm_isdst = -1;
    const std::time_t time = std::mktime(&local);
    return time == -1 ? std::nullopt : std::optional(time);
}

} // namespace tarnscope
