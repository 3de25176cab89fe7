#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace tarnscope::test {

// A program run in the background with its own HOME and the offscreen
// platform, its output going to files, so a test can wait for what it does,
// signal it and look at how it ended.
class BackgroundProcess {
public:
    // `environment` adds NAME=VALUE entries to the program's environment.
    BackgroundProcess(const std::string& program, const std::vector<std::string>& args, const std::string& home,
        const std::vector<std::string>& environment = {});
    ~BackgroundProcess(); // kills the program if it still runs
    BackgroundProcess(const BackgroundProcess&) = delete;
    BackgroundProcess& operator=(const BackgroundProcess&) = delete;

    bool Started() const { return m_pid > 0; }
    // Waits until `predicate` holds, polling; false when the time ran out.
    template<typename Predicate> static bool WaitFor(Predicate predicate, std::chrono::seconds limit)
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!predicate()) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            Pause();
        }
        return true;
    }
    bool Signal(int signalNumber) const;
    // The exit code once the program has ended within `limit`; nothing while
    // it runs, and -1 when a signal ended it.
    std::optional<int> Wait(std::chrono::seconds limit);
    std::string Out() const;
    std::string Err() const;

private:
    static void Pause();

    pid_t m_pid = -1;
    std::string m_outPath;
    std::string m_errPath;
};

} // namespace tarnscope::test
