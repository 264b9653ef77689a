/*
 * Turns SIGINT and SIGTERM into an ordinary callback: the signal handler only writes a byte to a
 * pipe, and the Qt event loop reads it and makes the call. The application object has to exist
 * before OnTerminate is called.
 */
#include "platform/P_Signals.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {
int pipeFds[2] = {-1, -1};
std::function<void()> callback;

void Handler(int) {
    const char c = 1;
    [[maybe_unused]] ssize_t n = ::write(pipeFds[1], &c, 1);
}
} // namespace

namespace Signals {
bool OnTerminate(std::function<void()> onTerminate) {
    callback = std::move(onTerminate);
    // The pipe and handlers are set up once; a later call only replaces the callback.
    if (pipeFds[0] < 0) {
        if (::pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0) return false;
        // The application owns the notifier: it watches the pipe for as long as there is an event loop.
        auto* notifier = new QSocketNotifier(pipeFds[0], QSocketNotifier::Read, QCoreApplication::instance());
        QObject::connect(notifier, &QSocketNotifier::activated, [] {
            char buf[64];
            // Signals that arrive close together are drained together and give one call.
            while (::read(pipeFds[0], buf, sizeof buf) > 0) {
            }
            if (callback) callback();
        });
        struct sigaction sa = {};
        sa.sa_handler = Handler;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESTART;
        sigaction(SIGINT, &sa, nullptr);
        sigaction(SIGTERM, &sa, nullptr);
    }
    return true;
}
} // namespace Signals
