#pragma once
// What the logger asks of the process it runs in. On Linux a stop request is SIGINT,
// SIGTERM or SIGHUP (Console.cpp); on Windows it is Ctrl-C, Ctrl-Break, the console
// closed, a log-off or a shut-down (ConsoleWin32.cpp).
#include <QObject>
#include <functional>

// Before the application object: requests to stop are caught from now on and kept until
// WatchStopRequests takes them. False, with errno set, when they cannot be caught.
bool CatchStopRequests();

// Calls onStop on context's thread, from its event loop, for each request caught.
void WatchStopRequests(QObject* context, std::function<void()> onStop);

// The messages are English, and so are the system's error texts within them, whatever
// language the regional settings ask for.
void UseEnglishSystemMessages();

// The process's exit status once the run has ended with status. A reader of standard output
// that went away (brokenPipe) ends a Linux process through the signal that would have ended
// it, so a shell sees what it sees of any filter. On Windows a console being closed waits
// for this call before the process is ended.
int EndOfRun(int status, bool brokenPipe);
