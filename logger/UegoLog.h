#pragma once
// uego-log's run: polls the controller for live data and writes one record per valid answer,
// without a window. It goes through the main window's port component, frames, live-frame
// check and decoding, and record writer, so the two cannot drift apart. The run joins three
// parts: the exchanges with the controller (LogExchange), the output (LogOutput) and what
// is said on standard error (LogStatus); itself it opens the port, watches the line go and
// come back, and ends.
#include "core/PosixFiles.h"
#include "link/PortRetry.h"
#include "logger/LogExchange.h"
#include "logger/LogOptions.h"
#include "logger/LogOutput.h"
#include "logger/LogStatus.h"
#include "logger/MqttPublisher.h"
#include "serial/VaComm.h"

#include <QObject>
#include <QTimer>
#include <chrono>
#include <csignal>
#include <functional>
#include <memory>
#include <optional>

// How a run ends: the program's exit status.
enum TLogExit : int {
    ExitDone = 0,
    ExitFault = 1,       // the port failed, or another fault a restart may mend
    ExitUsage = 2,       // bad options, or an output file the options do not let be written
    ExitOutputFault = 3, // a full disk, a file that cannot be written: a restart cannot mend it
    ExitBrokenPipe = 128 + SIGPIPE, // the reader went away; the program ends through SIGPIPE
};

class TUegoLog : public QObject {
public:
    using Clock = std::chrono::steady_clock;

    explicit TUegoLog(const TLogOptions& options, QObject* parent = nullptr);
    ~TUegoLog() override;

    // Opens the port (or, with --wait-for-port, waits for it), then the output with its
    // header, and starts polling. A port or an output that cannot be opened is reported
    // through OnMessage, and the result is the exit status; none while the run goes on.
    std::optional<int> Start();
    // Ends the run after the record in hand: closes the port and the output from the event
    // loop, then reports the exit status (this one, or ExitOutputFault when the output could
    // not be flushed or closed) through OnFinished.
    void Finish(int status);
    // An error that escaped to the event loop: reported, unless it is the port's own word
    // for a hang-up that has been reported already.
    void ReportEscapedError(const QString& text);

    // Called once, when the run has ended by itself or through Finish.
    std::function<void(int status)> OnFinished;
    // Notices and errors, one line each; by default to standard error.
    std::function<void(const QString& line)> OnMessage;
    // The clocks of the stamps: the window format's, and the precise format's.
    std::function<TDateTime()> Now = [] { return ::Now(); };
    std::function<QDateTime()> PreciseNow = [] { return QDateTime::currentDateTime(); };

    int RecordCount() const { return FOutput.Records(); }
    int RejectedCount() const { return FExchange.Rejected(); }
    bool LineLost() const { return FLost; }
    int PortTries() const { return FPortTries; }
    TVaComm& Port() { return FPort; }

private:
    enum class TPortOpen { Open, Absent, Refused };
    TPortOpen OpenPort();
    void WaitForPort();
    std::optional<int> Begin();
    void Close(int status);
    void EndWhenDue();
    void Record(const TLiveBuf& answer);
    void WatchLine();
    void LoseLine();
    void Reopened();
    void FailOnOutput(const EInOutError& e);

    // --mqtt: the records also go to a broker.
    std::optional<int> StartMqtt();
    void PublishMqtt(const TLiveBuf& answer);
    void StopMqtt();

    TLogOptions FOptions;
    TVaComm FPort;
    TLogStatus FStatus;
    TLogOutput FOutput;
    TLogExchange FExchange;

    QTimer FWatchTimer;                               // once a second: is the line still there?
    TPortRetry FRetry{FPort, [this] { Reopened(); }}; // once a second after it went: back?
    QTimer FEndTimer;                                 // --duration
    QTimer FPortWaitTimer; // --wait-for-port: once a second, is the port there yet?
    std::unique_ptr<TMqttPublisher> FMqtt;

    bool FLost = false;
    bool FFinished = false;
    bool FBegun = false;          // the output is open and polling has started
    bool FHangUpReported = false; // the port's own hang-up error is still to come
    int FPortTries = 0;
    Clock::time_point FRunStart;
    Clock::time_point FRunEnd; // when --duration ends the run; when it ended
};
