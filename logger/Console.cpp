/*
 * Turns stop signals into calls on the event loop through a pipe. The handler that
 * CatchStopRequests installs for SIGINT, SIGTERM and SIGHUP writes one byte to it. The notifier
 * that WatchStopRequests puts on the read end drains it and calls onStop, so CatchStopRequests
 * must run first.
 */
#include "logger/Console.h"

#include <QSocketNotifier>
#include <clocale>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

int StopPipe[2] = {-1, -1};

void OnStopSignal(int) {
    const char byte = 1;
    (void)!::write(StopPipe[1], &byte, 1);
}

} // namespace

// A reader of standard output that went away shows as a write error rather than killing
// the program.
bool CatchStopRequests() {
    if (::pipe2(StopPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGINT, SIGTERM, SIGHUP})
        sigaction(signal, &action, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
    return true;
}

void WatchStopRequests(QObject* context, std::function<void()> onStop) {
    auto* stop = new QSocketNotifier(StopPipe[0], QSocketNotifier::Read, context);
    QObject::connect(stop, &QSocketNotifier::activated, context, [onStop = std::move(onStop)] {
        char bytes[16];
        // Every byte waiting is read, so several signals give one call and the notifier is not
        // woken again by old bytes.
        while (::read(StopPipe[0], bytes, sizeof bytes) > 0) {
        }
        onStop();
    });
}

void UseEnglishSystemMessages() {
    std::setlocale(LC_MESSAGES, "C");
}

int EndOfRun(int status, bool brokenPipe) {
    if (brokenPipe) {
        // SIGPIPE goes back to its default action so that raise ends the process by that signal.
        std::signal(SIGPIPE, SIG_DFL);
        ::raise(SIGPIPE);
    }
    return status;
}
