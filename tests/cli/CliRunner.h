#pragma once

// Runs the built tarnscope-cli with a home folder of its own, so results never
// touch the user's.

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace tarnscope::testing_support {

struct CliResult {
    int exitCode = -1;
    std::string out;
    std::string err;
};

class CliRunner {
public:
    explicit CliRunner(const std::string& name)
        : m_home(std::filesystem::temp_directory_path() / ("tarnscope-cli-" + name + "-" + std::to_string(::getpid())))
    {
        std::filesystem::remove_all(m_home);
        std::filesystem::create_directories(m_home);
    }
    ~CliRunner() { std::filesystem::remove_all(m_home); }
    CliRunner(const CliRunner&) = delete;
    CliRunner& operator=(const CliRunner&) = delete;

    CliResult operator()(const std::string& args) const { return run(TARNSCOPE_CLI, args); }

    // Another of our programs; `environment`: more VAR=value words for env.
    CliResult run(const std::string& program, const std::string& args, const std::string& environment = {}) const
    {
        const std::filesystem::path errFile = m_home / "stderr.txt";
        const std::string command = "env HOME='" + m_home.string() + "' QT_QPA_PLATFORM=offscreen " + environment + " '"
            + program + "' " + args + " 2>'" + errFile.string() + "'";
        CliResult run;
        FILE* pipe = ::popen(command.c_str(), "r");
        if (!pipe)
            return run;
        std::array<char, 4096> buffer {};
        while (std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe))
            run.out.append(buffer.data(), n);
        const int status = ::pclose(pipe);
        run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        std::ifstream err(errFile);
        std::stringstream text;
        text << err.rdbuf();
        run.err = text.str();
        return run;
    }
    std::filesystem::path Path(const std::string& name) const { return m_home / name; }
    const std::filesystem::path& Home() const { return m_home; }

private:
    std::filesystem::path m_home;
};

inline std::string Scenario(const std::string& name)
{
    return std::string(TARNSCOPE_SOURCE_DIR) + "/scenarios/" + name;
}

inline nlohmann::json Json(const CliResult& run)
{
    return nlohmann::json::parse(run.out, nullptr, false);
}

} // namespace tarnscope::testing_support
