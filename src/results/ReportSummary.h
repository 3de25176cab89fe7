#pragma once

#include "results/ReportInspection.h"

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace tarnscope {

// The four block tables in the order rows and documents list them.
enum class BlockTableId { EmitterX, EmitterY, ReceiverX, ReceiverY };
constexpr std::array BLOCK_TABLES { BlockTableId::EmitterX, BlockTableId::EmitterY, BlockTableId::ReceiverX,
    BlockTableId::ReceiverY };

// "emitterX", "emitterY", "receiverX", "receiverY".
const char* BlockTableName(BlockTableId table);
// The board of a block of a table: "TX-X1", "RX-Y0".
std::string BoardName(BlockTableId table, int block);
const BlockTable& TableOf(const DiagnosisResult& result, BlockTableId table);
int BlockCount(const DiagnosisResult& result, BlockTableId table);
// Blocks whose result marks them failed, ascending.
std::vector<int> FailedBlocks(const DiagnosisResult& result, BlockTableId table);

// One archive of a fleet, as one row of the summary.
struct SummaryRow {
    std::string file;
    std::string unreadable; // why the file could not be read; empty when it was
    std::string sid;
    std::optional<SerialId> serialId;
    std::optional<int> boardSize;
    std::optional<int> firmware;
    std::string date;
    std::optional<std::int32_t> txChainResult; // none without a re-analysis
    std::optional<std::int32_t> rxChainResult;
    std::array<std::vector<int>, BLOCK_TABLES.size()> failedBlocks;
    int problemLeds = 0;
    bool advance = false; // the advance lists below were rebuilt
    std::vector<int> missingX;
    std::vector<int> missingY;
    std::vector<int> interferenceX;
    std::vector<int> interferenceY;
    int errors = 0;
    int warnings = 0;
    bool faults = false; // the re-analysis or the advance lists found something
    PictureVerdict agrees = PictureVerdict::Uncertain;
};

SummaryRow SummariseReport(const std::string& file, const ReportInspection& inspection);
SummaryRow UnreadableRow(const std::string& file, const std::string& reason);

// The CSV header line and one row, each ending in a line feed. Lists are
// numbers separated by spaces; a field is quoted when it needs to be.
std::string CsvHeader();
std::string CsvRow(const SummaryRow& row);

struct FailedBoardCount {
    std::string board; // "TX-X1"
    int reports = 0;
    bool operator==(const FailedBoardCount&) const = default;
};

// The most frequent failed boards of the reports of one board size.
struct BoardSizeTally {
    int boardSize = 0;
    int reports = 0; // re-analysed reports of this size
    std::vector<FailedBoardCount> boards; // most frequent first, at most `top`
};

// By board size ascending; boards of equal count by name.
std::vector<BoardSizeTally> TallyFailedBoards(const std::vector<SummaryRow>& rows, std::size_t top);

} // namespace tarnscope
