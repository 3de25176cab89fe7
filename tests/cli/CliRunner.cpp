/*
 * Runs the built tarnscope-cli in a shell with a temporary home folder of its own, collecting the
 * exit code, standard output and a stderr file, and checks the JSON documents it prints against
 * the schema folder. The constructor empties and creates that home, each run points HOME at it,
 * and the destructor removes it, so files a test reads must be read before the runner goes. Json,
 * JsonLines and ErrorJson parse the output and pass each object to ExpectValid.
 */
#include "CliRunner.h"

#include "JsonSchema.h"
#include "PackagingSupport.h"

#include <gtest/gtest.h>
#include <sstream>
#include <unistd.h>

namespace tarnscope::test {

namespace fs = std::filesystem;

CliRunner::CliRunner(const std::string& name)
    : m_home(fs::temp_directory_path() / ("tarnscope-cli-" + name + "-" + std::to_string(::getpid())))
{
    // Clears whatever an earlier process with the same id left there, so each runner starts from
    // an empty home.
    fs::remove_all(m_home);
    fs::create_directories(m_home);
}

CliRunner::~CliRunner()
{
    fs::remove_all(m_home);
}

CliResult CliRunner::operator()(const std::string& args) const
{
    return run(TARNSCOPE_CLI, args);
}

CliResult CliRunner::run(const std::string& program, const std::string& args, const std::string& environment) const
{
    const fs::path err = m_home / "stderr.txt";
    const CommandResult run
        = RunCommand("{ env -u XDG_RUNTIME_DIR HOME='" + m_home.string() + "' QT_QPA_PLATFORM=offscreen " + environment
            + " timeout 120 '" + program + "' " + args + " 2>'" + err.string() + "'; }");
    return { run.exitCode, run.output, ReadText(err) };
}

std::string Scenario(const std::string& name)
{
    return std::string(TARNSCOPE_SOURCE_DIR) + "/scenarios/" + name;
}

void ExpectValid(const nlohmann::json& doc, const std::string& text)
{
    JsonSchemaValidator validator(std::string(TARNSCOPE_SOURCE_DIR) + "/docs/schema");
    for (const std::string& fault : validator.Validate(doc))
        ADD_FAILURE() << fault << "\n" << text;
    for (const char* carried : { "document", "diagnosis", "advance" }) {
        if (doc.contains(carried) && doc[carried].is_object())
            ExpectValid(doc[carried], text);
    }
}

nlohmann::json Json(const CliResult& run)
{
    // With no callback and exceptions off, bad output parses to a discarded value, which fails the
    // object check instead of throwing.
    const nlohmann::json doc = nlohmann::json::parse(run.out, nullptr, false);
    EXPECT_TRUE(doc.is_object()) << run.out;
    if (doc.is_object())
        ExpectValid(doc, run.out);
    return doc;
}

std::vector<nlohmann::json> JsonLines(const std::string& text)
{
    std::vector<nlohmann::json> docs;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        docs.push_back(nlohmann::json::parse(line, nullptr, false));
        EXPECT_TRUE(docs.back().is_object()) << line;
        ExpectValid(docs.back(), line);
    }
    return docs;
}

nlohmann::json ErrorJson(const CliResult& run, int exitCode, const std::string& reason)
{
    nlohmann::json doc = Json(run);
    EXPECT_EQ(run.exitCode, exitCode) << run.err;
    EXPECT_EQ(doc.value("schema", ""), "tarnscope.error");
    EXPECT_EQ(doc.value("exitCode", -1), exitCode);
    EXPECT_EQ(doc.value("reason", ""), reason);
    // rfind from position 0 returns 0 only when stderr starts with the prefix and message.
    EXPECT_EQ(run.err.rfind("tarnscope-cli: " + doc.value("message", "") + "\n", 0), 0U)
        << "the same message for people: " << run.err;
    return doc;
}

} // namespace tarnscope::test
