/*
 * Runs a program as a child process through posix_spawn. HOME is set to a given folder and Qt's
 * offscreen platform is selected. The child's stdout and stderr go to .stdout and .stderr files in
 * that folder, which Out() and Err() read back whole. m_pid stays positive until Wait reaps the
 * child; the destructor kills and reaps any child that was not waited for.
 */
#include "BackgroundProcess.h"

#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace tarnscope::test {

namespace {

std::string ReadWhole(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return { std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>() };
}

} // namespace

BackgroundProcess::BackgroundProcess(const std::string& program, const std::vector<std::string>& args,
    const std::string& home, const std::vector<std::string>& environment)
    : m_outPath(home + "/.stdout")
    , m_errPath(home + "/.stderr")
{
    std::vector<std::string> env;
    // Copies the parent's environment but drops HOME and QT_QPA_PLATFORM, which are then set anew;
    // caller entries are appended after them.
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view item(*entry);
        if (!item.starts_with("HOME=") && !item.starts_with("QT_QPA_PLATFORM="))
            env.emplace_back(item);
    }
    env.push_back("HOME=" + home);
    env.push_back("QT_QPA_PLATFORM=offscreen");
    env.insert(env.end(), environment.begin(), environment.end());

    std::vector<std::string> argv { program };
    argv.insert(argv.end(), args.begin(), args.end());
    // These pointers point into argv and env, so both vectors must stay unchanged until
    // posix_spawn returns.
    std::vector<char*> argPointers;
    for (std::string& arg : argv)
        argPointers.push_back(arg.data());
    argPointers.push_back(nullptr);
    std::vector<char*> envPointers;
    for (std::string& item : env)
        envPointers.push_back(item.data());
    envPointers.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, m_outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, m_errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // posix_spawn does not search PATH, so program must be a path; on failure m_pid becomes -1 and
    // every other method treats the child as absent.
    if (::posix_spawn(&m_pid, program.c_str(), &actions, nullptr, argPointers.data(), envPointers.data()) != 0)
        m_pid = -1;
    posix_spawn_file_actions_destroy(&actions);
}

BackgroundProcess::~BackgroundProcess()
{
    // A pid of -1 means the child failed to start or has already been reaped.
    if (m_pid <= 0)
        return;
    ::kill(m_pid, SIGKILL);
    ::waitpid(m_pid, nullptr, 0);
}

bool BackgroundProcess::Signal(int signalNumber) const
{
    return m_pid > 0 && ::kill(m_pid, signalNumber) == 0;
}

std::optional<int> BackgroundProcess::Wait(std::chrono::seconds limit)
{
    int status = 0;
    // Polls waitpid with WNOHANG until it returns this child. On timeout m_pid is kept, so the
    // destructor still kills the child.
    const bool ended = m_pid > 0 && WaitFor([&] { return ::waitpid(m_pid, &status, WNOHANG) == m_pid; }, limit);
    if (!ended)
        return std::nullopt;
    m_pid = -1;
    // Returns the exit code for a normal exit and -1 for a child ended by a signal.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string BackgroundProcess::Out() const
{
    return ReadWhole(m_outPath);
}

std::string BackgroundProcess::Err() const
{
    return ReadWhole(m_errPath);
}

void BackgroundProcess::Pause()
{
    // Sleeps for a fixed 50 ms.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

} // namespace tarnscope::test
