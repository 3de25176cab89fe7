/*
 * Starts the window program after checking for a display, since without one only the text-printing
 * options can run.
 */
#include "app/CTarnscopeApp.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string_view>

int main(int argc, char** argv)
{
    // Taken first, so the start time handed to Run covers the display check and the application's
    // construction.
    const auto started = std::chrono::steady_clock::now();
    const bool hasDisplay = std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY") || std::getenv("QT_QPA_PLATFORM");
    if (!hasDisplay) {
        const std::string_view first = argc > 1 ? argv[1] : "";
        // For example, --version counts as text only, while --virtual, --trace or no argument does
        // not; those end with a hint and exit code 0.
        const bool textOnly = first.starts_with("-") && first != "--virtual" && first != "--trace";
        if (!textOnly) {
            std::fprintf(stderr,
                "tarnscope: no display to show the window on. Run tarnscope-cli for a diagnosis "
                "without a window, or set QT_QPA_PLATFORM=offscreen.\n");
            return 0;
        }
        // --help and --version print text only.
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    tarnscope::CTarnscopeApp app(argc, argv);
    return app.Run(started);
}
