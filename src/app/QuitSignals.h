#pragma once

#include <functional>

class QSocketNotifier;

namespace tarnscope {

// SIGINT, SIGTERM and SIGHUP end the program in order: the first one reaches
// `onSignal` on the UI thread through the event loop, so the frame can be taken
// out of its modes, the threads stopped and the results kept. A second one
// while the program ends ends the process at once with 128 + its number. One
// instance at a time; its destructor restores the default handling.
class QuitSignals {
public:
    explicit QuitSignals(std::function<void(int signalNumber)> onSignal);
    ~QuitSignals();
    QuitSignals(const QuitSignals&) = delete;
    QuitSignals& operator=(const QuitSignals&) = delete;

    // The first signal received, 0 while none has come; also before the event
    // loop has handed it on.
    static int Received();
    // "SIGINT", "SIGTERM" or "SIGHUP".
    static const char* Name(int signalNumber);
    // The exit code of a program a signal ended: 128 + its number.
    static int ExitCode(int signalNumber) { return 128 + signalNumber; }

private:
    std::function<void(int)> m_onSignal;
    QSocketNotifier* m_notifier = nullptr;
};

} // namespace tarnscope
