/*
 * Turns a ReportInspection into one SummaryRow, writes rows as CSV, and counts which boards fail
 * most often for each board size. SummariseReport copies the log's identifying fields. It copies
 * the re-analysis results and the advance lists only when those exist. CsvRow writes the row's
 * fields in the order CsvHeader names them and leaves a field empty when its source was absent.
 * TallyFailedBoards reads the failedBlocks of rows that have both a board size and a chain result.
 */
#include "results/ReportSummary.h"

#include "diagnosis/ProblemText.h"

#include <algorithm>
#include <map>

namespace tarnscope {

namespace {

// Joins with single spaces, so {3, 12} gives "3 12" and an empty list gives an empty string.
std::string JoinNumbers(const std::vector<int>& numbers)
{
    std::string text;
    for (const int n : numbers)
        text += (text.empty() ? "" : " ") + std::to_string(n);
    return text;
}

// An absent value becomes an empty field rather than a number.
template<typename T> std::string Optional(const std::optional<T>& value)
{
    return value ? std::to_string(*value) : std::string();
}

// Quotes only when the text holds a comma, a double quote, CR or LF, and doubles inner quotes, so
// a"b becomes "a""b".
std::string CsvField(const std::string& text)
{
    if (text.find_first_of(",\"\r\n") == std::string::npos)
        return text;
    std::string quoted = "\"";
    for (const char c : text)
        quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + "\"";
}

std::string CsvLine(const std::vector<std::string>& fields)
{
    std::string line;
    for (std::size_t i = 0; i < fields.size(); ++i)
        line += (i ? "," : "") + CsvField(fields[i]);
    return line + "\n";
}

} // namespace

const char* BlockTableName(BlockTableId table)
{
    // Indexed by the enum's underlying value, so this order must match the declaration order of
    // BlockTableId; the same holds for BoardName.
    constexpr std::array names { "emitterX", "emitterY", "receiverX", "receiverY" };
    return names[static_cast<std::size_t>(table)];
}

std::string BoardName(BlockTableId table, int block)
{
    constexpr std::array names { "TX-X", "TX-Y", "RX-X", "RX-Y" };
    // For example, ReceiverY with block 0 gives "RX-Y0".
    return names[static_cast<std::size_t>(table)] + std::to_string(block);
}

const BlockTable& TableOf(const DiagnosisResult& result, BlockTableId table)
{
    switch (table) {
    case BlockTableId::EmitterX:
        return result.x.emitter;
    case BlockTableId::EmitterY:
        return result.y.emitter;
    case BlockTableId::ReceiverX:
        return result.x.receiver;
    case BlockTableId::ReceiverY:
        return result.y.receiver;
    }
    // Reached only for a value outside the four enumerators.
    return result.x.emitter;
}

int BlockCount(const DiagnosisResult& result, BlockTableId table)
{
    const bool x = table == BlockTableId::EmitterX || table == BlockTableId::ReceiverX;
    // X tables have nX blocks and Y tables nY, read through result.model, so the result passed in
    // must have its model set.
    return x ? result.model->nX : result.model->nY;
}

std::vector<int> FailedBlocks(const DiagnosisResult& result, BlockTableId table)
{
    std::vector<int> failed;
    const BlockTable& blocks = TableOf(result, table);
    // Bounded by the model's block count, not by the table's size; any result at or above
    // BLOCK_FAILED counts as failed, and the ascending loop keeps the list ascending.
    for (int b = 0; b < BlockCount(result, table); ++b) {
        if (blocks[static_cast<std::size_t>(b)].result >= BLOCK_FAILED)
            failed.push_back(b);
    }
    return failed;
}

SummaryRow SummariseReport(const std::string& file, const ReportInspection& inspection)
{
    SummaryRow row;
    row.file = file;
    const ParsedResultLog& log = inspection.log;
    row.sid = log.sidText.value_or("");
    row.serialId = inspection.serialId;
    row.boardSize = log.boardSize;
    row.firmware = log.firmware;
    row.date = log.date.value_or("");
    // Filled only with a re-analysis; otherwise txChainResult stays empty, which CsvRow and
    // TallyFailedBoards take as the sign that there was none.
    if (const auto& r = inspection.result) {
        row.txChainResult = r->txChainResult;
        row.rxChainResult = r->rxChainResult;
        for (const BlockTableId table : BLOCK_TABLES)
            row.failedBlocks[static_cast<std::size_t>(table)] = FailedBlocks(*r, table);
        row.problemLeds = static_cast<int>(r->x.emitterProblems.size() + r->x.receiverProblems.size()
            + r->y.emitterProblems.size() + r->y.receiverProblems.size());
    }
    if (const auto& a = inspection.advance) {
        row.advance = true;
        row.missingX = a->missingX;
        row.missingY = a->missingY;
        row.interferenceX = a->interferenceX;
        row.interferenceY = a->interferenceY;
    }
    row.errors = inspection.ErrorCount();
    // Warnings come from the archive's and report's problems only; the log's own problems are all
    // errors.
    row.warnings
        = static_cast<int>(std::ranges::count(inspection.problems, ProblemSeverity::Warning, &ReportProblem::severity));
    row.faults = inspection.FoundFaults();
    row.agrees = inspection.verdict;
    return row;
}

SummaryRow UnreadableRow(const std::string& file, const std::string& reason)
{
    SummaryRow row;
    row.file = file;
    row.unreadable = reason;
    // The unreadable file counts as one error; every other field keeps its default, including the
    // Uncertain verdict.
    row.errors = 1;
    return row;
}

std::string CsvHeader()
{
    return CsvLine({ "file", "sid", "serial_id", "board_size", "firmware", "date", "tx_chain", "rx_chain",
        "failed_emitter_x", "failed_emitter_y", "failed_receiver_x", "failed_receiver_y", "problem_leds", "missing_x",
        "missing_y", "interference_x", "interference_y", "errors", "warnings", "agrees" });
}

std::string CsvRow(const SummaryRow& row)
{
    // The field order must match CsvHeader column for column.
    std::vector<std::string> fields { row.file, row.sid, row.serialId ? SerialIdHex(*row.serialId) : "",
        Optional(row.boardSize), Optional(row.firmware), row.date, Optional(row.txChainResult),
        Optional(row.rxChainResult) };
    for (const auto& failed : row.failedBlocks)
        fields.push_back(JoinNumbers(failed));
    // Left empty rather than "0" when there was no re-analysis.
    fields.push_back(row.txChainResult ? std::to_string(row.problemLeds) : "");
    for (const auto* list : { &row.missingX, &row.missingY, &row.interferenceX, &row.interferenceY })
        fields.push_back(row.advance ? JoinNumbers(*list) : "");
    fields.push_back(std::to_string(row.errors));
    fields.push_back(std::to_string(row.warnings));
    fields.push_back(PictureVerdictName(row.agrees));
    return CsvLine(fields);
}

std::vector<BoardSizeTally> TallyFailedBoards(const std::vector<SummaryRow>& rows, std::size_t top)
{
    // Keyed by board size, so sizes come out ascending; each holds the number of re-analysed
    // reports and a count per board name, kept in name order.
    std::map<int, std::pair<int, std::map<std::string, int>>> sizes;
    for (const SummaryRow& row : rows) {
        // Rows without a board size or a re-analysis count neither as reports nor towards any
        // board.
        if (!row.boardSize || !row.txChainResult)
            continue;
        auto& [reports, boards] = sizes[*row.boardSize];
        ++reports;
        for (const BlockTableId table : BLOCK_TABLES) {
            for (const int block : row.failedBlocks[static_cast<std::size_t>(table)])
                ++boards[BoardName(table, block)];
        }
    }
    std::vector<BoardSizeTally> tallies;
    for (const auto& [size, counts] : sizes) {
        BoardSizeTally tally { size, counts.first, {} };
        for (const auto& [board, reports] : counts.second)
            tally.boards.push_back({ board, reports });
        // The stable sort by count, highest first, keeps equal counts in the map's name order;
        // {RX-Y0: 3, TX-X1: 3, TX-Y2: 5} becomes TX-Y2, RX-Y0, TX-X1.
        std::ranges::stable_sort(tally.boards, std::greater {}, &FailedBoardCount::reports);
        // A top of zero leaves no boards.
        if (tally.boards.size() > top)
            tally.boards.resize(top);
        tallies.push_back(std::move(tally));
    }
    return tallies;
}

} // namespace tarnscope
