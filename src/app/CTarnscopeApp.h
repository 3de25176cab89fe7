#pragma once

#include <QApplication>
#include <chrono>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tarnscope {

// What the window program's command line asks for (Qt's own options, such as
// -platform, are taken by QApplication before this is read).
struct AppArguments {
    std::optional<std::string> virtualFrame; // --virtual: VIRTUAL_DEFAULT or a scenario file
    std::optional<std::string> trace; // --trace: the conversation with the frames is recorded there
    bool lightPlot = false; // --light-plot: a light plot beside every diagnosis picture
    std::vector<std::string> reports; // saved .rep archives to open in report views
    bool help = false;
    bool version = false;
    std::string error; // a usage error in one line
};
AppArguments ParseAppArguments(std::span<const std::string> args);
std::string AppHelp();

// The program: runs the main window for its whole life.
class CTarnscopeApp final : public QApplication {
public:
    CTarnscopeApp(int& argc, char** argv);
    // Parses the command line, runs the main window and returns the exit code.
    // `started` is when the process began, for the start-up measurement.
    int Run(std::chrono::steady_clock::time_point started);
};

} // namespace tarnscope
