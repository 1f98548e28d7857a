#include "logger/AnswerWatch.h"

#include <QSocketNotifier> // never made here; the unique_ptr needs the whole type

// The port's event thread waits for received bytes and hands each batch to the main
// thread through OnRxChar; the watch passes it on while enabled.
TAnswerWatch::TAnswerWatch(TVaComm& port, std::function<void()> onBytes)
    : FPort(port), FOnBytes(std::move(onBytes)) {
    FPort.SetMonitorEvents({ceRxChar});
    FPort.OnRxChar = [this](QObject*, std::uint32_t) {
        if (FEnabled)
            FOnBytes();
    };
}

TAnswerWatch::~TAnswerWatch() {
    FPort.OnRxChar = nullptr;
}

void TAnswerWatch::Enable(bool on) {
    FEnabled = on;
}

void TAnswerWatch::Drop() {
    FEnabled = false;
}
