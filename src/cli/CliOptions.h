#pragma once

#include "device/Protocol.h"

#include <optional>
#include <string>
#include <vector>

namespace tarnscope {

// Exit codes of tarnscope-cli.
constexpr int EXIT_NOTHING_FOUND = 0;
constexpr int EXIT_PROBLEMS_FOUND = 1;
constexpr int EXIT_NO_DIAGNOSIS = 2; // no frame, refused or removed frame, unconfirmed scan, no model
constexpr int EXIT_SAVE_FAILED = 3;
constexpr int EXIT_USAGE = 64;
constexpr int EXIT_BAD_DATA = 65; // an input file is damaged or not what it should be
constexpr int EXIT_NO_INPUT = 66; // an input file is missing or unreadable

enum class CliCommand { Help, Diagnose, Analyse, Advance, Watch, Inspect };

struct CliOptions {
    CliCommand command = CliCommand::Help;
    bool json = false;
    bool useVirtual = false;
    std::optional<std::string> scenarioPath; // --virtual FILE; none: the built-in scenario
    std::optional<std::string> dumpStatePath;
    std::optional<std::string> savePath;
    std::string statePath; // analyse
    double waitSeconds = 10; // how long diagnose waits for a frame
    std::vector<int> passes; // advance: SCAN_AXIS_X / SCAN_AXIS_Y in order
    double passSeconds = 10;
    bool lightPlot = false; // diagnose: also save the light plot
    int watchAxis = SCAN_AXIS_X; // watch
    double watchSeconds = 10;
    std::vector<std::string> inspectPaths; // inspect: archives and folders of archives
    bool summary = false; // inspect: one row per archive and the fleet's failed boards
    std::optional<std::string> csvPath; // watch: the per-LED table; inspect --summary: the rows ("-": standard output)
    std::optional<std::string> jsonlPath; // inspect --summary: rows as JSON lines
};

// Parses the arguments after the program name. On a usage error `error` says
// what is wrong and the result is empty.
std::optional<CliOptions> ParseCliOptions(const std::vector<std::string>& args, std::string& error);

extern const char* const CLI_USAGE;

} // namespace tarnscope
