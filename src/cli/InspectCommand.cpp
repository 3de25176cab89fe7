#include "cli/InspectCommand.h"

#include "cli/InspectJson.h"
#include "common/InOrderOnAllCores.h"
#include "results/ReportInspection.h"
#include "results/ReportSummary.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>

namespace tarnscope {

namespace {

namespace fs = std::filesystem;

constexpr std::size_t FREQUENT_BOARDS = 5;

std::optional<std::string> ReadFileBytes(const std::string& path, std::string& error)
{
    std::error_code code;
    if (fs::is_directory(path, code)) {
        error = "is a folder";
        return std::nullopt;
    }
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    if (!file) {
        error = std::strerror(errno);
        return std::nullopt;
    }
    std::string bytes(static_cast<std::size_t>(std::max<std::streamoff>(file.tellg(), 0)), '\0');
    file.seekg(0);
    if (!file.read(bytes.data(), static_cast<std::streamsize>(bytes.size()))) {
        error = "read error";
        return std::nullopt;
    }
    return bytes;
}

// What the exit code is made of.
struct Outcome {
    bool unreadable = false;
    bool errors = false;
    bool faults = false;

    int ExitCode() const
    {
        if (unreadable)
            return EXIT_NO_INPUT;
        if (errors)
            return EXIT_BAD_DATA;
        return faults ? EXIT_PROBLEMS_FOUND : EXIT_NOTHING_FOUND;
    }
};

struct Account {
    std::string text; // for standard output
    std::string unreadable; // why the file could not be read
    bool errors = false;
    bool faults = false;
};

int InspectEach(const CliOptions& options, const std::vector<std::string>& files)
{
    Outcome outcome;
    const bool oneDocument = files.size() == 1;
    InOrderOnAllCores<Account>(
        files.size(),
        [&](std::size_t i) {
            Account account;
            const auto bytes = ReadFileBytes(files[i], account.unreadable);
            if (!bytes) {
                account.text = options.json ? UnreadableJson(files[i], account.unreadable).dump(oneDocument ? 2 : -1)
                                            : std::string();
                return account;
            }
            const ReportInspection inspection = InspectReport(*bytes);
            account.errors = inspection.ErrorCount() > 0;
            account.faults = inspection.FoundFaults();
            account.text = options.json ? InspectJson(files[i], inspection).dump(oneDocument ? 2 : -1)
                                        : InspectText(files[i], inspection);
            return account;
        },
        [&](Account& account) {
            if (!account.unreadable.empty()) {
                outcome.unreadable = true;
                if (!options.json)
                    std::fprintf(stderr, "tarnscope-cli: %s\n", account.unreadable.c_str());
            }
            outcome.errors = outcome.errors || account.errors;
            outcome.faults = outcome.faults || account.faults;
            if (!account.text.empty())
                std::printf("%s%s", account.text.c_str(), options.json ? "\n" : "");
        });
    return outcome.ExitCode();
}

// Where the rows of the summary go: a file, or standard output for "-".
class RowSink {
public:
    bool Open(const std::optional<std::string>& path, std::string& error)
    {
        if (!path)
            return true;
        if (*path == "-") {
            m_out = stdout;
            return true;
        }
        m_out = std::fopen(path->c_str(), "wb");
        m_owned = m_out != nullptr;
        if (!m_out)
            error = *path + ": " + std::strerror(errno);
        return m_out != nullptr;
    }
    ~RowSink()
    {
        if (m_owned)
            std::fclose(m_out);
    }
    bool IsStandardOutput() const { return m_out == stdout; }
    void Write(const std::string& text)
    {
        if (m_out)
            m_failed = std::fputs(text.c_str(), m_out) < 0 || m_failed;
    }
    // False when a write failed or the file could not be completed.
    bool Close()
    {
        bool good = !m_failed;
        if (m_owned)
            good = std::fclose(m_out) == 0 && good;
        m_owned = false;
        m_out = nullptr;
        return good;
    }

private:
    std::FILE* m_out = nullptr;
    bool m_owned = false;
    bool m_failed = false;
};

std::string RowLine(const SummaryRow& row)
{
    std::string line = row.file + ": ";
    if (!row.unreadable.empty())
        return line + "cannot be read (" + row.unreadable + ")\n";
    line += "board size " + (row.boardSize ? std::to_string(*row.boardSize) : std::string("?"));
    if (row.txChainResult) {
        std::string failed;
        for (const BlockTableId table : BLOCK_TABLES) {
            for (const int b : row.failedBlocks[static_cast<std::size_t>(table)])
                failed += (failed.empty() ? "" : " ") + BoardName(table, b);
        }
        line += ", chains " + std::to_string(*row.txChainResult) + "/" + std::to_string(*row.rxChainResult)
            + ", failed " + (failed.empty() ? "none" : failed) + ", " + std::to_string(row.problemLeds)
            + " problem LEDs";
    }
    line += ", picture agrees: " + std::string(PictureVerdictName(row.agrees));
    if (row.errors > 0)
        line += ", " + std::to_string(row.errors) + " errors";
    return line + "\n";
}

int Summarise(const CliOptions& options, const std::vector<std::string>& files)
{
    RowSink csv;
    RowSink jsonl;
    std::string error;
    if (!csv.Open(options.csvPath, error) || !jsonl.Open(options.jsonlPath, error)) {
        std::fprintf(stderr, "tarnscope-cli: cannot write %s\n", error.c_str());
        return EXIT_SAVE_FAILED;
    }
    const bool rowsOnStandardOutput = csv.IsStandardOutput() || jsonl.IsStandardOutput();
    const bool rowLines = !options.csvPath && !options.jsonlPath && !options.json;
    csv.Write(CsvHeader());

    Outcome outcome;
    std::vector<SummaryRow> rows;
    rows.reserve(files.size());
    InOrderOnAllCores<SummaryRow>(
        files.size(),
        [&](std::size_t i) {
            std::string reason;
            const auto bytes = ReadFileBytes(files[i], reason);
            if (!bytes)
                return UnreadableRow(files[i], reason);
            return SummariseReport(files[i], InspectReport(*bytes));
        },
        [&](SummaryRow& row) {
            if (!row.unreadable.empty()) {
                outcome.unreadable = true;
                std::fprintf(stderr, "tarnscope-cli: %s: %s\n", row.file.c_str(), row.unreadable.c_str());
            }
            outcome.errors = outcome.errors || row.errors > 0;
            outcome.faults = outcome.faults || row.faults;
            csv.Write(CsvRow(row));
            jsonl.Write(SummaryRowJson(row).dump() + "\n");
            if (rowLines)
                std::printf("%s", RowLine(row).c_str());
            rows.push_back(std::move(row));
        });
    if (!csv.Close() || !jsonl.Close()) {
        std::fprintf(stderr, "tarnscope-cli: the summary rows could not be written completely\n");
        return EXIT_SAVE_FAILED;
    }
    if (!rowsOnStandardOutput) {
        const std::vector<BoardSizeTally> tallies = TallyFailedBoards(rows, FREQUENT_BOARDS);
        if (options.json)
            std::printf("%s\n", FleetJson(rows, tallies).dump(2).c_str());
        else
            std::printf("%s%s", rowLines ? "\n" : "", FleetText(rows, tallies).c_str());
    }
    return outcome.ExitCode();
}

bool IsReportName(const fs::path& path)
{
    std::string extension = path.extension().string();
    std::ranges::transform(extension, extension.begin(), [](unsigned char c) { return std::tolower(c); });
    return extension == ".rep";
}

} // namespace

std::vector<std::string> ReportFiles(const std::vector<std::string>& paths)
{
    std::vector<std::string> files;
    for (const std::string& path : paths) {
        std::error_code error;
        if (!fs::is_directory(path, error)) {
            files.push_back(path);
            continue;
        }
        std::vector<std::string> found;
        for (fs::recursive_directory_iterator item(path, fs::directory_options::skip_permission_denied, error), end;
             !error && item != end; item.increment(error)) {
            std::error_code kind;
            if (item->is_regular_file(kind) && IsReportName(item->path()))
                found.push_back(item->path().string());
        }
        std::ranges::sort(found);
        files.insert(files.end(), found.begin(), found.end());
    }
    return files;
}

int RunInspect(const CliOptions& options)
{
    const std::vector<std::string> files = ReportFiles(options.inspectPaths);
    if (files.empty()) {
        const std::string message = "no .rep archive in the folders given";
        if (options.json)
            std::printf("%s\n", UnreadableJson(options.inspectPaths.front(), message).dump(2).c_str());
        else
            std::fprintf(stderr, "tarnscope-cli: %s\n", message.c_str());
        return EXIT_NO_INPUT;
    }
    return options.summary ? Summarise(options, files) : InspectEach(options, files);
}

} // namespace tarnscope
