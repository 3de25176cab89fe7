#pragma once

#include "common/CommandLine.h"
#include "device/Protocol.h"

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tarnscope {

// Exit codes of tarnscope-cli.
constexpr int EXIT_NOTHING_FOUND = 0;
constexpr int EXIT_PROBLEMS_FOUND = 1;
constexpr int EXIT_NO_DIAGNOSIS = 2; // no frame, refused or removed frame, unconfirmed scan, no model
constexpr int EXIT_SAVE_FAILED = 3;
constexpr int EXIT_USAGE = 64;
constexpr int EXIT_BAD_INPUT = 65; // an input file holds what it should not, or an archive is damaged
constexpr int EXIT_NO_INPUT = 66; // an input file is missing or cannot be read
// A signal ended the run: 128 + its number.
constexpr int EXIT_SIGHUP = 129;
constexpr int EXIT_SIGINT = 130;
constexpr int EXIT_SIGTERM = 143;

struct ExitCodeMeaning {
    int code;
    const char* meaning;
};
// Every exit code, as the help and the manual page list them.
std::span<const ExitCodeMeaning> CliExitCodes();

// Longest --wait or --seconds: a day.
constexpr double MAX_SECONDS = 24 * 3600;

// What the command line asked for; each command reads the fields it has options for.
struct CliOptions {
    std::string command;
    std::vector<std::string> operands;
    bool json = false;
    bool help = false;
    std::optional<std::string> virtualFrame; // --virtual: VIRTUAL_DEFAULT or a scenario file
    std::optional<std::string> dumpStatePath;
    std::optional<std::string> savePath;
    double waitSeconds = 10; // how long to wait for a frame
    std::vector<int> passes; // advance --pass: SCAN_AXIS_X / SCAN_AXIS_Y in order
    double passSeconds = 10;
    bool lightPlot = false; // diagnose: also save the light plot
    int watchAxis = SCAN_AXIS_X; // watch --axis
    double watchSeconds = 10;
    bool summary = false; // inspect: one row per archive and the fleet's failed boards
    std::optional<std::string> csvPath; // watch: the per-LED table; inspect --summary: the rows ("-": standard output)
    std::optional<std::string> jsonlPath; // inspect --summary: the rows as JSON lines ("-": standard output)
    std::optional<std::string> tracePath; // --trace FILE, or record's FILE
    bool fastReplay = false; // a recording given to --virtual plays as fast as read
    bool recordDiagnose = false; // record --diagnose: runs diagnose while it records
    bool recordAdvance = false; // record --advance: runs advance while it records
    std::optional<double> recordSeconds; // record --seconds: the capture's or each pass's length
    double captureSeconds = 15; // how long record alone records

    // The advance passes: as given, else x then y.
    std::vector<int> Passes() const;
};

// One command of tarnscope-cli. A new command is one more entry in the table
// of CliCommands(): its options (stored into CliOptions) and its run function.
struct CliCommand {
    const char* name;
    const char* operands; // "STATE.json"; empty: none
    std::size_t minOperands;
    std::size_t maxOperands;
    const char* summary; // one line of the program's help
    const char* description; // the command's own help
    std::vector<OptionSpec> (*options)(CliOptions& options);
    // Returns the exit code; runs with a QGuiApplication when `needsGui`.
    int (*run)(const CliOptions& options);
    // A usage error among options that do not go together; empty when none.
    std::string (*check)(const CliOptions& options) = nullptr;
    // False for a command that draws nothing: no GUI platform is started.
    bool needsGui = true;
};

std::span<const CliCommand> CliCommands();

// The outcome of reading the command line.
struct CliParse {
    const CliCommand* command = nullptr; // none: print `output` and exit 0, or a usage error
    CliOptions options;
    std::string output; // help or version text
    std::string error; // a usage error in one line; `options.json` tells whether --json was given
    std::string tryHelp; // with an error: where to read more
};

// Reads the arguments after the program name.
CliParse ParseCliArguments(std::span<const std::string> args);

// The program's help, and the help of one command.
std::string CliHelp();
std::string CommandHelp(const CliCommand& command);

} // namespace tarnscope
