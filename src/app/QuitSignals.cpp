/*
 * Routes SIGINT, SIGTERM and SIGHUP into the Qt event loop. The handler records the first signal
 * and writes its number as one byte into a non-blocking pipe, and a socket notifier on the read
 * end passes each byte to the callback.
 */
#include "app/QuitSignals.h"

#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace tarnscope {

namespace {

constexpr int QUIT_SIGNALS[] = { SIGINT, SIGTERM, SIGHUP };

// The handler may only touch these: the pipe wakes the event loop.
int g_pipe[2] = { -1, -1 };
volatile std::sig_atomic_t g_received = 0;

void OnQuitSignal(int signalNumber)
{
    // g_received stays set after the first signal, so any later one ends the process at once with
    // 128 + its number.
    if (g_received != 0)
        ::_exit(QuitSignals::ExitCode(signalNumber));
    g_received = signalNumber;
    // errno is saved and restored because write may change it under the interrupted code.
    const int savedErrno = errno;
    const auto byte = static_cast<unsigned char>(signalNumber);
    [[maybe_unused]] const ssize_t written = ::write(g_pipe[1], &byte, 1);
    errno = savedErrno;
}

void Handle(void (*handler)(int))
{
    struct sigaction action { };
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signalNumber : QUIT_SIGNALS)
        ::sigaction(signalNumber, &action, nullptr);
}

} // namespace

QuitSignals::QuitSignals(std::function<void(int)> onSignal)
    : m_onSignal(std::move(onSignal))
{
    g_received = 0;
    // Without the pipe, no notifier exists and no handler is installed; the destructor then does
    // nothing.
    if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    m_notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read);
    QObject::connect(m_notifier, &QSocketNotifier::activated, [this] {
        unsigned char byte = 0;
        // The read end is non-blocking, so the loop drains every pending byte and stops when read
        // fails.
        while (::read(g_pipe[0], &byte, 1) == 1)
            m_onSignal(byte);
    });
    Handle(OnQuitSignal);
}

QuitSignals::~QuitSignals()
{
    if (m_notifier == nullptr)
        return;
    // Default handling returns before the pipe closes, so no handler can write to a closed
    // descriptor.
    Handle(SIG_DFL);
    delete m_notifier;
    ::close(g_pipe[0]);
    ::close(g_pipe[1]);
    g_pipe[0] = g_pipe[1] = -1;
}

int QuitSignals::Received()
{
    return g_received;
}

const char* QuitSignals::Name(int signalNumber)
{
    switch (signalNumber) {
    case SIGINT:
        return "SIGINT";
    case SIGTERM:
        return "SIGTERM";
    case SIGHUP:
        return "SIGHUP";
    default:
        return "a signal";
    }
}

} // namespace tarnscope
