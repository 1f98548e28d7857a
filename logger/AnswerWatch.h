#pragma once
// Calls back on the main thread when bytes have come on the port, while enabled: on Linux
// a watch on the port's descriptor, so the port needs no thread of its own
// (AnswerWatch.cpp); on Windows, where a COM port cannot be watched from the event loop,
// the port's own event thread and its OnRxChar (AnswerWatchWin32.cpp).
#include "serial/VaComm.h"

#include <functional>
#include <memory>

class QSocketNotifier;

class TAnswerWatch {
public:
    // Before the port opens: sets up the port for the watch.
    TAnswerWatch(TVaComm& port, std::function<void()> onBytes);
    ~TAnswerWatch();
    TAnswerWatch(const TAnswerWatch&) = delete;
    TAnswerWatch& operator=(const TAnswerWatch&) = delete;

    void Enable(bool on);
    // Before the port closes, as the watch may hold its handle.
    void Drop();

private:
    TVaComm& FPort;
    std::function<void()> FOnBytes;
    std::unique_ptr<QSocketNotifier> FWatch; // the descriptor watch, on Linux
    bool FEnabled = false;
};
