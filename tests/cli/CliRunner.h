#pragma once

// Runs the built tarnscope-cli as a script would, with a home folder of its
// own so results never touch the user's, and checks the JSON it prints
// against docs/schema.

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace tarnscope::test {

struct CliResult {
    int exitCode = -1;
    std::string out;
    std::string err;
};

class CliRunner {
public:
    explicit CliRunner(const std::string& name);
    ~CliRunner();
    CliRunner(const CliRunner&) = delete;
    CliRunner& operator=(const CliRunner&) = delete;

    // tarnscope-cli with `args` (shell words).
    CliResult operator()(const std::string& args) const;
    // Another of our programs; `environment`: more VAR=value words for env.
    // Without XDG_RUNTIME_DIR, as cron and CI run it; a run that hangs fails
    // after two minutes instead of holding up the suite.
    CliResult run(const std::string& program, const std::string& args, const std::string& environment = {}) const;

    std::filesystem::path Path(const std::string& name) const { return m_home / name; }
    const std::filesystem::path& Home() const { return m_home; }

private:
    std::filesystem::path m_home;
};

// A shipped scenario file.
std::string Scenario(const std::string& name);

// Checks `doc` against its schema, and the documents an error document
// carries against their own.
void ExpectValid(const nlohmann::json& doc, const std::string& text);
// The one document a --json run prints, checked against its schema.
nlohmann::json Json(const CliResult& run);
// Documents one per line (inspect of several archives, --jsonl), each checked.
std::vector<nlohmann::json> JsonLines(const std::string& text);
// The error document of a failed --json run, with its exit code and reason.
nlohmann::json ErrorJson(const CliResult& run, int exitCode, const std::string& reason);

} // namespace tarnscope::test
