// How the programs end on SIGINT, SIGTERM and SIGHUP.
#include "app/QuitSignals.h"

#include "BackgroundProcess.h"

#include <QCoreApplication>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tarnscope {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The test forks so that the second signal, which ends the process at once, ends only the child;
// the parent then reads how the child ended.
TEST(QuitSignals, TheFirstSignalReachesTheEventLoopASecondEndsAtOnce)
{
    // In a child process, which the second signal ends.
    const pid_t child = ::fork();
    // fork returns a negative value on failure, zero in the child and the child's pid in the
    // parent, so only the child takes the branch below.
    ASSERT_GE(child, 0);
    if (child == 0) {
        int handed = 0;
        // The handler captures `handed` by reference, and the QuitSignals object stays alive until
        // the child exits, so the signal can still reach it.
        const QuitSignals quit([&](int signalNumber) { handed = signalNumber; });
        ::raise(SIGTERM);
        // Exit codes 1, 2 and 3 tell which check failed in the child; 3 is reached only if the
        // second raise did not end the process.
        if (QuitSignals::Received() != SIGTERM || handed != 0)
            ::_exit(1); // noted at once, handed on only by the event loop
        // One pass of the event loop is what hands the noted SIGTERM to the handler.
        QCoreApplication::processEvents();
        if (handed != SIGTERM)
            ::_exit(2);
        ::raise(SIGINT);
        ::_exit(3);
    }
    int status = 0;
    // waitpid blocks until the child ends, so the exit status is final when it is checked.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    // WIFEXITED must hold, so the child ends through an exit with 128 plus the signal number
    // rather than being killed by the signal; with SIGINT as 2 that is 130.
    EXPECT_EQ(WEXITSTATUS(status), 128 + SIGINT);
}

TEST(QuitSignals, TheWindowKeepsItsUnsavedResultsForTheNextStart)
{
    // The pid in the folder name keeps parallel runs apart, and remove_all clears what an earlier
    // run with the same pid left.
    const fs::path home = fs::temp_directory_path() / ("tarnscope-window-signal-" + std::to_string(::getpid()));
    fs::remove_all(home);
    const fs::path results = home / "Documents/Velmora";
    fs::create_directories(results);
    // A file of the user's own in the results folder, checked below to survive the window's end.
    std::ofstream(results / "keep.txt") << "the user's";
    const fs::path picture = results / "0102030405060708090A0B0C.png";
    {
        test::BackgroundProcess window(TARNSCOPE_APP, { "--virtual", "default" }, home.string());
        // Waiting for the picture means a diagnosis has finished and its results are not saved yet
        // when the signal arrives.
        ASSERT_TRUE(test::BackgroundProcess::WaitFor([&] { return fs::exists(picture); }, 60s)) << window.Err();

        ASSERT_TRUE(window.Signal(SIGTERM));
        // Wait gives no value when the process has not ended within the time.
        const std::optional<int> exitCode = window.Wait(60s);

        ASSERT_TRUE(exitCode.has_value());
        EXPECT_EQ(*exitCode, 128 + SIGTERM);
    }
    // Checked once the window object is gone: the picture, the log written as the window ended,
    // the marker file and the user's file all stay in the folder.
    EXPECT_TRUE(fs::exists(picture));
    EXPECT_TRUE(fs::exists(results / "123456789ABC.log")) << "the log of the results, written as the window ended";
    EXPECT_TRUE(fs::exists(results / ".tarnscope-kept"));
    EXPECT_TRUE(fs::exists(results / "keep.txt"));
    fs::remove_all(home);
}

} // namespace
} // namespace tarnscope
