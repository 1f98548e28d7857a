#include "logger/Console.h"

#include <mutex>
#include <windows.h>

namespace {

std::mutex Lock;
QObject* Context = nullptr;
std::function<void()> OnStop;
bool Pending = false;      // a request caught before anyone watched
HANDLE RunEnded = nullptr; // set by EndOfRun

void Deliver() {
    QMetaObject::invokeMethod(
        Context, [] { OnStop(); }, Qt::QueuedConnection);
}

// Runs on a thread of its own that Windows starts for the event. Windows ends the process
// when the handler returns from a console close, a log-off or a shut-down, and gives it
// 5 s at most: it waits for the run to end, so the log is closed whole.
BOOL WINAPI OnConsoleEvent(DWORD event) {
    {
        std::lock_guard lock(Lock);
        if (Context)
            Deliver();
        else
            Pending = true;
    }
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT)
        return TRUE;
    ::WaitForSingleObject(RunEnded, 4500);
    return TRUE;
}

} // namespace

bool CatchStopRequests() {
    RunEnded = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    return RunEnded && ::SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

void WatchStopRequests(QObject* context, std::function<void()> onStop) {
    std::lock_guard lock(Lock);
    Context = context;
    OnStop = std::move(onStop);
    if (Pending)
        Deliver();
    Pending = false;
}

// The C runtime's error texts are English in every language.
void UseEnglishSystemMessages() {}

// Windows has no broken-pipe signal: the status says it.
int EndOfRun(int status, bool) {
    if (RunEnded)
        ::SetEvent(RunEnded);
    return status;
}
