/*
 * Runs the inspect command over .rep archives. Folder arguments are first expanded into sorted
 * lists of archives. Each file is then read and inspected on worker threads, and the results come
 * back one by one to a single consumer, which prints them and merges them into an Outcome that
 * decides the exit code. Without --summary each archive gets a full account as text or JSON. With
 * --summary each archive becomes a row that goes to optional CSV and JSONL sinks, or is printed as
 * a line. The rows are then tallied into a fleet summary, unless a sink writes to standard output.
 */
#include "cli/InspectCommand.h"

#include "cli/CliOutput.h"
#include "cli/InspectJson.h"
#include "common/InOrderOnAllCores.h"
#include "common/InputFile.h"
#include "results/ReportInspection.h"
#include "results/ReportSummary.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>

namespace tarnscope {

namespace {

namespace fs = std::filesystem;

// Passed to TallyFailedBoards as its limit when the fleet tallies are built.
constexpr std::size_t FREQUENT_BOARDS = 5;

// Larger than any archive the program saves, which holds two pictures and a log.
constexpr std::size_t MAX_ARCHIVE_BYTES = MAX_INPUT_BYTES;

// What the exit code is made of.
struct Outcome {
    // Once set, a flag stays set. The flags are checked in order of precedence by ExitCode.
    bool unreadable = false;
    bool errors = false;
    bool faults = false;

    // An archive that could not be used at all: unreadable, or too large to be one.
    void Note(const InputError& error)
    {
        // Only Unreadable and BadData faults change the outcome. Any other fault kind is printed
        // but does not change the exit code.
        unreadable = unreadable || error.fault == InputFault::Unreadable;
        errors = errors || error.fault == InputFault::BadData;
    }

    int ExitCode() const
    {
        // An unreadable archive beats errors, and errors beat faults. For example, one unreadable
        // archive and one archive with a fault give EXIT_NO_INPUT.
        if (unreadable)
            return EXIT_NO_INPUT;
        if (errors)
            return EXIT_BAD_INPUT;
        return faults ? EXIT_PROBLEMS_FOUND : EXIT_NOTHING_FOUND;
    }
};

struct Account {
    nlohmann::json document; // with --json
    std::string text; // without
    InputError failure; // why the file could not be used
    bool errors = false;
    bool faults = false;
};

int InspectEach(const CliOptions& options, const std::vector<std::string>& files)
{
    Outcome outcome;
    // Several documents go one per line, so that a script reads them line by line.
    const int indent = files.size() == 1 ? 2 : -1;
    InOrderOnAllCores<Account>(
        files.size(),
        [&](std::size_t i) {
            Account account;
            const auto bytes = ReadInputFile(files[i], MAX_ARCHIVE_BYTES, account.failure);
            // An unreadable file gives an Account with only the failure set, plus an error
            // document with --json. Its errors and faults stay false.
            if (!bytes) {
                if (options.json)
                    account.document = InputErrorJson(options.command, account.failure);
                return account;
            }
            const ReportInspection inspection = InspectReport(*bytes);
            account.errors = inspection.ErrorCount() > 0;
            account.faults = inspection.FoundFaults();
            if (options.json)
                account.document = InspectJson(files[i], inspection);
            else
                account.text = InspectText(files[i], inspection);
            return account;
        },
        [&](Account& account) {
            // The consumer sends the failure message to stderr and the document or text to stdout,
            // so stdout holds only accounts.
            if (account.failure) {
                outcome.Note(account.failure);
                std::fprintf(stderr, "tarnscope-cli: %s\n", account.failure.message.c_str());
            }
            outcome.errors = outcome.errors || account.errors;
            outcome.faults = outcome.faults || account.faults;
            if (options.json)
                PrintJson(account.document, indent);
            else
                std::printf("%s", account.text.c_str());
        });
    return outcome.ExitCode();
}

// Where the rows of the summary go: a file, or standard output for "-".
class RowSink {
public:
    bool Open(const std::optional<std::string>& path, std::string& error)
    {
        // With no path, m_out stays null and every Write does nothing. With "-", stdout is shared
        // but not owned, so Close and the destructor never close it.
        if (!path)
            return true;
        if (*path == "-") {
            m_out = stdout;
            return true;
        }
        m_out = std::fopen(path->c_str(), "wb");
        m_owned = m_out != nullptr;
        // The failed flag lets Summarise tell which of the two sinks could not be opened.
        m_failed = m_out == nullptr;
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
    bool Failed() const { return m_failed; }
    void Write(const std::string& text)
    {
        // Once a write has failed the flag stays set, even if later writes succeed.
        if (m_out)
            m_failed = std::fputs(text.c_str(), m_out) < 0 || m_failed;
    }
    // False when a write failed or the file could not be completed.
    bool Close()
    {
        // The result of fclose counts toward the return value, since buffered data may only fail
        // to reach the file when it is closed. Clearing m_owned keeps the destructor from closing
        // the file a second time.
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
    // An unreadable row prints only its message. Otherwise a line looks like "a.rep: board size
    // 32, chains 0/0, failed none, 0 problem LEDs, picture agrees: …", and the chain part appears
    // only when txChainResult is set.
    if (!row.unreadable.empty())
        return row.unreadable + "\n";
    std::string line = row.file + ": ";
    line += "board size " + (row.boardSize ? std::to_string(*row.boardSize) : std::string("?"));
    if (row.txChainResult) {
        std::string failed;
        for (const BlockTableId table : BLOCK_TABLES) {
            for (const int b : row.failedBlocks[static_cast<std::size_t>(table)])
                failed += (failed.empty() ? "" : " ") + BoardName(table, b);
        }
        // Dereferences rxChainResult whenever txChainResult is set, so a row must have both or
        // neither.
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
        // Both sinks share one error string, and the CSV sink is opened first. So if the CSV sink
        // did not fail, the JSONL sink is the one that failed, and its path is named.
        const std::string& file = csv.Failed() ? *options.csvPath : *options.jsonlPath;
        return ReportFailure(options, EXIT_SAVE_FAILED, FailureReason::SaveFailed, error, { { "file", file } });
    }
    // When rows go to stdout, the fleet summary is left out, so stdout holds only rows.
    const bool rowsOnStandardOutput = csv.IsStandardOutput() || jsonl.IsStandardOutput();
    const bool rowLines = !options.csvPath && !options.jsonlPath && !options.json;
    // The header goes out before any row. Like every Write, it does nothing when no CSV path was
    // given.
    csv.Write(CsvHeader());

    struct Summarised {
        SummaryRow row;
        InputError failure;
    };
    Outcome outcome;
    std::vector<SummaryRow> rows;
    rows.reserve(files.size());
    InOrderOnAllCores<Summarised>(
        files.size(),
        [&](std::size_t i) {
            Summarised done;
            const auto bytes = ReadInputFile(files[i], MAX_ARCHIVE_BYTES, done.failure);
            // An unreadable file still becomes a row through UnreadableRow, so the CSV and JSONL
            // outputs have one row per argument file.
            done.row = bytes ? SummariseReport(files[i], InspectReport(*bytes))
                             : UnreadableRow(files[i], done.failure.message);
            return done;
        },
        [&](Summarised& done) {
            SummaryRow& row = done.row;
            if (done.failure) {
                outcome.Note(done.failure);
                std::fprintf(stderr, "tarnscope-cli: %s\n", done.failure.message.c_str());
            } else {
                // The row's error count is only used for readable files. An unreadable file has
                // already been counted by Note.
                outcome.errors = outcome.errors || row.errors > 0;
            }
            outcome.faults = outcome.faults || row.faults;
            csv.Write(CsvRow(row));
            jsonl.Write(JsonText(SummaryRowJson(row), -1) + "\n");
            if (rowLines)
                std::printf("%s", RowLine(row).c_str());
            // Rows are kept for the tally after the loop. Each row is moved because it is not used
            // again here.
            rows.push_back(std::move(row));
        });
    // The || stops at a failed CSV close, which leaves the JSONL file to be closed by its
    // destructor.
    if (!csv.Close() || !jsonl.Close())
        return ReportFailure(
            options, EXIT_SAVE_FAILED, FailureReason::SaveFailed, "the summary rows could not be written completely");
    if (!rowsOnStandardOutput) {
        const std::vector<BoardSizeTally> tallies = TallyFailedBoards(rows, FREQUENT_BOARDS);
        if (options.json)
            PrintJson(FleetJson(rows, tallies));
        else
            std::printf("%s%s", rowLines ? "\n" : "", FleetText(rows, tallies).c_str());
    }
    return outcome.ExitCode();
}

bool IsReportName(const fs::path& path)
{
    // The extension is compared case-insensitively, so "A.REP" counts. A file named just ".rep"
    // has an empty extension and does not count.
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
        // Anything that is not a directory is passed through as a file, including a path that does
        // not exist. Reading it later reports the problem.
        if (!fs::is_directory(path, error)) {
            files.push_back(path);
            continue;
        }
        std::vector<std::string> found;
        // With the error_code overloads, an error during the walk ends that folder's walk without
        // an exception. The files found up to that point are kept.
        for (fs::recursive_directory_iterator item(path, fs::directory_options::skip_permission_denied, error), end;
             !error && item != end; item.increment(error)) {
            std::error_code kind;
            if (item->is_regular_file(kind) && IsReportName(item->path()))
                found.push_back(item->path().string());
        }
        // Sorting is done per folder, so folders and files keep the order of the arguments, and
        // only the contents of each folder are sorted.
        std::ranges::sort(found);
        files.insert(files.end(), found.begin(), found.end());
    }
    return files;
}

int RunInspect(const CliOptions& options)
{
    const std::vector<std::string> files = ReportFiles(options.operands);
    // The list is empty only when every operand is a folder without .rep files. The message names
    // the first operand, so the operands must not be empty.
    if (files.empty())
        return ReportFailure(options, EXIT_NO_INPUT, FailureReason::NoInput, "no .rep archive in the folders given",
            { { "file", options.operands.front() } });
    return options.summary ? Summarise(options, files) : InspectEach(options, files);
}

} // namespace tarnscope
