#pragma once

#include "cli/CliOptions.h"
#include "common/InputFile.h"

#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <string_view>

namespace tarnscope {

// Every document printed with --json begins with its kind and version:
// {"schema": "tarnscope.<kind>", "schemaVersion": 1}. docs/schema/<kind>.schema.json
// describes each kind.
constexpr int SCHEMA_VERSION = 1;
nlohmann::json JsonDocument(std::string_view kind);

// A document as text, indented by `indent` (-1: on one line). Text that is
// not UTF-8 (a file name, a quoted input) is replaced rather than failing.
std::string JsonText(const nlohmann::json& document, int indent = 2);

// Prints a document on stdout: one per run, or one per line of a stream.
void PrintJson(const nlohmann::json& document, int indent = 2);

// Why a command failed, as the error document's "reason" says it.
enum class FailureReason {
    Usage,
    NoInput,
    BadData,
    NoFrame,
    FrameRefused,
    FrameNotAnswering,
    FrameRemoved,
    NotScanned,
    NoModel,
    SaveFailed,
    Interrupted,
};
std::string_view ReasonName(FailureReason reason);
std::span<const FailureReason> AllFailureReasons();

// The error document: command, exit code, reason and message, and `extra`'s
// fields (an object) for what more there is to say.
nlohmann::json ErrorJson(std::string_view command, int exitCode, FailureReason reason, const std::string& message,
    const nlohmann::json& extra = nlohmann::json::object());

// The one way a command reports a failure: "tarnscope-cli: MESSAGE" on stderr
// and, with --json, the error document on stdout. Returns `exitCode`.
int ReportFailure(const CliOptions& options, int exitCode, FailureReason reason, const std::string& message,
    const nlohmann::json& extra = nlohmann::json::object());

// An input file that could not be used: exit 66 (no-input) or 65 (bad-data),
// the document naming the file and, for a syntax error, the line and column.
int ReportInputError(const CliOptions& options, const InputError& error);
// Its error document alone, for a command that goes on with other files.
nlohmann::json InputErrorJson(std::string_view command, const InputError& error);

} // namespace tarnscope
