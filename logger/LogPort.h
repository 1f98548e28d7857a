#pragma once
// One controller's line in a uego-log run: its port, its exchanges, what is said about it
// (each line naming the port), and the line going and coming back. The line is watched
// once a second; once gone it is said once and retried once a second, and polling resumes
// when it is back.
#include "link/PortRetry.h"
#include "logger/LogExchange.h"
#include "logger/LogOptions.h"
#include "logger/LogStatus.h"
#include "serial/VaComm.h"

#include <QTimer>
#include <functional>

class TLogPort {
public:
    using Clock = TLogClock;
    enum class TOpen { Open, Absent, Refused };

    // `named`: several ports log in this run, and each says its name in every message.
    TLogPort(int number, const TLogOptions& options, bool named);
    ~TLogPort();
    TLogPort(const TLogPort&) = delete;
    TLogPort& operator=(const TLogPort&) = delete;

    // The line went, and came back: polling stops and starts again meanwhile.
    std::function<void()> OnLost;
    std::function<void()> OnBack;

    // Opens the port. A port that cannot be opened is an error, unless it is waited for
    // and its device is not there yet: then a notice, said once for each reason.
    TOpen Open();
    bool IsOpen() { return FPort.Active(); }
    // Polling and the watch on the line from now on.
    void Begin();
    // No more polling, watching or retrying; the port stays open until Close.
    void Stop();
    // Stop, and the port closed.
    void Close();
    // The port's own error for a hang-up that has been said already; cleared once asked.
    bool TakeHangUpReported();

    int Number() const { return FNumber; }
    QString Name() const { return QStringLiteral("COM%1").arg(FNumber); }
    QString Device() const { return QString::fromStdString(FPort.DevicePath()); }
    bool Lost() const { return FLost; }
    TVaComm& Port() { return FPort; }
    TLogStatus& Status() { return FStatus; }
    TLogExchange& Exchange() { return FExchange; }

private:
    void WatchLine();
    void LoseLine();
    void Reopened();

    int FNumber;
    bool FWaitForPort;
    TVaComm FPort;
    TLogStatus FStatus;
    TLogExchange FExchange;
    QTimer FWatchTimer;                               // once a second: is the line still there?
    TPortRetry FRetry{FPort, [this] { Reopened(); }}; // once a second after it went: back?
    bool FLost = false;
    bool FStopped = false;
    bool FHangUpReported = false; // the port's own hang-up error is still to come
};
