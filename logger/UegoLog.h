#pragma once
// uego-log's run: polls the controller for live data and writes one record per valid answer,
// without a window. It goes through the main window's port component, frames, live-frame
// check and decoding, and record writer, so the two cannot drift apart. The run joins its
// parts: each controller's line (LogPort: its exchanges and what is said about it), the
// rounds that poll several in step (LogRounds), and the output (LogOutput); itself it opens
// the ports and the output, and ends.
#include "core/PosixFiles.h"
#include "logger/LogOptions.h"
#include "logger/LogOutput.h"
#include "logger/LogPort.h"
#include "logger/LogRounds.h"
#include "logger/MqttPublisher.h"

#include <QObject>
#include <QTimer>
#include <chrono>
#include <csignal>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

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
    int RejectedCount() const;
    bool LineLost() const;

private:
    using TOpen = TLogPort::TOpen;
    TOpen OpenPorts();
    void WaitForPort();
    std::optional<int> Begin();
    void SayLogging();
    void Close(int status);
    void EndWhenDue();
    void Record(const TLiveBuf& answer);
    void RecordRound(Clock::time_point request,
                     const std::vector<std::optional<TLiveBuf>>& answers);
    void FailOnOutput(const EInOutError& e);
    void ClosePorts();
    TLogStatus& Status() { return FPorts.front()->Status(); } // what the run says

    // --mqtt: the records also go to a broker.
    std::optional<int> StartMqtt();
    void PublishMqtt(const QDateTime& time, const std::vector<std::optional<TLiveBuf>>& answers);
    void StopMqtt();

    TLogOptions FOptions;
    std::vector<std::unique_ptr<TLogPort>> FPorts;
    std::unique_ptr<TLogRounds> FRounds; // several ports
    TLogOutput FOutput;
    const TLogColumns FColumns = LogColumns(FOptions); // the channels' and ports' names

    QTimer FEndTimer;      // --duration
    QTimer FPortWaitTimer; // --wait-for-port: once a second, are the ports there yet?
    std::unique_ptr<TMqttPublisher> FMqtt; // --mqtt

    bool FFinished = false;
    bool FBegun = false; // the output is open and polling has started
    Clock::time_point FRunStart;
    Clock::time_point FRunEnd; // when --duration ends the run; when it ended
};
