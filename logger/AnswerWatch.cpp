#include "logger/AnswerWatch.h"

#include <QSocketNotifier>

// Answers are read when they can be whole, not at each byte that comes: the port needs
// no event thread, and a hang-up shows when the port is read.
TAnswerWatch::TAnswerWatch(TVaComm& port, std::function<void()> onBytes)
    : FPort(port), FOnBytes(std::move(onBytes)) {
    FPort.SetMonitorEvents({});
}

TAnswerWatch::~TAnswerWatch() = default;

void TAnswerWatch::Enable(bool on) {
    FEnabled = on;
    if (on && !FWatch) {
        FWatch = std::make_unique<QSocketNotifier>(FPort.Handle(), QSocketNotifier::Read);
        QObject::connect(FWatch.get(), &QSocketNotifier::activated, [this] { FOnBytes(); });
    }
    if (FWatch)
        FWatch->setEnabled(on);
}

void TAnswerWatch::Drop() {
    FWatch.reset();
}
