#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tarnscope {

// Exit codes of tarnscope-cli.
constexpr int EXIT_NOTHING_FOUND = 0;
constexpr int EXIT_PROBLEMS_FOUND = 1;
constexpr int EXIT_NO_DIAGNOSIS = 2; // no frame, refused frame, board size without a model
constexpr int EXIT_SAVE_FAILED = 3;
constexpr int EXIT_USAGE = 64;

enum class CliCommand { Help, Diagnose, Analyse, Advance, Record };

// What `record` runs while it records.
enum class RecordMode {
    Capture, // connects as the window does and records for `captureSeconds`
    Diagnose, // as `diagnose`
    Advance, // as `advance`
};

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
    std::optional<std::string> tracePath; // --trace FILE, or record's FILE
    bool fastReplay = false; // a recording given to --virtual plays as fast as read
    RecordMode recordMode = RecordMode::Capture;
    double captureSeconds = 15;
};

// Parses the arguments after the program name. On a usage error `error` says
// what is wrong and the result is empty.
std::optional<CliOptions> ParseCliOptions(const std::vector<std::string>& args, std::string& error);

extern const char* const CLI_USAGE;

} // namespace tarnscope
