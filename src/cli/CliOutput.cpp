/*
 * Builds the JSON documents the command line prints, names each failure reason, and reports
 * failures. Every document starts from JsonDocument's schema header, and ErrorJson adds the
 * command, exit code, reason name, message and any extra fields. ReportFailure always writes the
 * message to stderr and prints the error document only with --json. Input errors go through
 * DescribeInputError, which picks the exit code, the reason and the file fields that the report
 * and document forms share.
 */
#include "cli/CliOutput.h"

#include <array>
#include <cstdio>
#include <utility>

namespace tarnscope {

namespace {

// ReasonName searches this table, so an enumerator missing here gets an empty name. ALL_REASONS
// lists the reasons in this table's order.
constexpr std::array<std::pair<FailureReason, std::string_view>, 11> REASONS { {
    { FailureReason::Usage, "usage" },
    { FailureReason::NoInput, "no-input" },
    { FailureReason::BadData, "bad-data" },
    { FailureReason::NoFrame, "no-frame" },
    { FailureReason::FrameRefused, "frame-refused" },
    { FailureReason::FrameNotAnswering, "frame-not-answering" },
    { FailureReason::FrameRemoved, "frame-removed" },
    { FailureReason::NotScanned, "not-scanned" },
    { FailureReason::NoModel, "no-model" },
    { FailureReason::SaveFailed, "save-failed" },
    { FailureReason::Interrupted, "interrupted" },
} };

// Built at compile time from REASONS, so it cannot drift from the table.
constexpr auto ALL_REASONS = [] {
    std::array<FailureReason, REASONS.size()> all {};
    for (std::size_t i = 0; i < REASONS.size(); ++i)
        all[i] = REASONS[i].first;
    return all;
}();

struct InputFailure {
    int exitCode;
    FailureReason reason;
    nlohmann::json extra;
};

InputFailure DescribeInputError(const InputError& error)
{
    // An unreadable file is no-input; any other fault, such as a syntax error, is bad-data.
    const bool unreadable = error.fault == InputFault::Unreadable;
    nlohmann::json extra = { { "file", error.path } };
    // A line of 0 or less means there is no position, so "line" and "column" are left out.
    if (error.line > 0) {
        extra["line"] = error.line;
        extra["column"] = error.column;
    }
    return { unreadable ? EXIT_NO_INPUT : EXIT_BAD_INPUT, unreadable ? FailureReason::NoInput : FailureReason::BadData,
        std::move(extra) };
}

} // namespace

nlohmann::json JsonDocument(std::string_view kind)
{
    // The kind "error" gives the schema "tarnscope.error".
    return { { "schema", "tarnscope." + std::string(kind) }, { "schemaVersion", SCHEMA_VERSION } };
}

std::string JsonText(const nlohmann::json& document, int indent)
{
    // ensure_ascii is false, so UTF-8 passes through unescaped, and invalid bytes are replaced
    // instead of throwing.
    return document.dump(indent, ' ', false, nlohmann::json::error_handler_t::replace);
}

void PrintJson(const nlohmann::json& document, int indent)
{
    std::printf("%s\n", JsonText(document, indent).c_str());
    // Flushed so that each document reaches a reader piping stdout before the program goes on.
    std::fflush(stdout);
}

std::string_view ReasonName(FailureReason reason)
{
    for (const auto& [value, name] : REASONS) {
        if (value == reason)
            return name;
    }
    // A reason not in the table gives an empty name.
    return {};
}

std::span<const FailureReason> AllFailureReasons()
{
    return ALL_REASONS;
}

nlohmann::json ErrorJson(std::string_view command, int exitCode, FailureReason reason, const std::string& message,
    const nlohmann::json& extra)
{
    nlohmann::json document = JsonDocument("error");
    // An empty command becomes JSON null, not "".
    document["command"] = command.empty() ? nlohmann::json(nullptr) : nlohmann::json(command);
    document["exitCode"] = exitCode;
    document["reason"] = ReasonName(reason);
    document["message"] = message;
    // update overwrites top-level keys, so `extra` can replace any standard field.
    document.update(extra);
    return document;
}

int ReportFailure(const CliOptions& options, int exitCode, FailureReason reason, const std::string& message,
    const nlohmann::json& extra)
{
    std::fprintf(stderr, "tarnscope-cli: %s\n", message.c_str());
    if (options.json)
        PrintJson(ErrorJson(options.command, exitCode, reason, message, extra));
    return exitCode;
}

int ReportInputError(const CliOptions& options, const InputError& error)
{
    const InputFailure failure = DescribeInputError(error);
    return ReportFailure(options, failure.exitCode, failure.reason, error.message, failure.extra);
}

nlohmann::json InputErrorJson(std::string_view command, const InputError& error)
{
    const InputFailure failure = DescribeInputError(error);
    return ErrorJson(command, failure.exitCode, failure.reason, error.message, failure.extra);
}

} // namespace tarnscope
