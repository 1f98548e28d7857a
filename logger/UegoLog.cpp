#include "logger/UegoLog.h"

#include "link/LiveFrame.h"

#include <algorithm>
#include <cerrno>
#include <utility>

using namespace std::chrono_literals;

namespace {

// The port's device is not there (yet): no such file or device, or an alias that points
// nowhere. Any other failed open (no permission, held by another program) is a fault.
bool DeviceAbsent(const EVaCommError& e, const std::string& path) {
    switch (e.ErrorCode()) {
    case ENOENT:
    case ENOTDIR:
    case ENODEV:
    case ENXIO:
        return true;
    case 0:
        break;
    default:
        return false;
    }
    struct stat device {};
    return ::stat(path.c_str(), &device) != 0 && (errno == ENOENT || errno == ENOTDIR);
}

} // namespace

TUegoLog::TUegoLog(const TLogOptions& options, QObject* parent)
    : QObject(parent), FOptions(options), FStatus(options.Port, options.Quiet), FOutput(options),
      FExchange(FPort, options) {
    OnMessage = FStatus.OnMessage;
    FStatus.OnMessage = [this](const QString& line) {
        if (OnMessage)
            OnMessage(line);
    };
    FStatus.Figures = [this] {
        return TStatusFigures{FOutput.Records(), FExchange.LastValid(), FExchange.Rejected(),
                              FLost};
    };
    FOutput.Now = [this] { return Now(); };
    FOutput.PreciseNow = [this] { return PreciseNow(); };
    FOutput.OnFault = [this](const EInOutError& e) { FailOnOutput(e); };
    FExchange.OnAnswer = [this](const TLiveBuf& answer, Clock::time_point) { Record(answer); };
    FExchange.OnSilent = [this](std::chrono::seconds after, int rejected) {
        FStatus.Silent(after, rejected); // said also with --quiet: records stop coming
    };
    FExchange.OnValidAgain = [this](double seconds) { FStatus.ValidAgain(seconds); };
    FExchange.OnStuck = [this] { LoseLine(); }; // nothing leaves the port any more
    FExchange.OnLineLimit = [this](double carried) { FStatus.LineLimit(FOptions.Rate, carried); };
    FPort.OnClose = [this](QObject*) { LoseLine(); };
    // Raised just before the port's own error for the hang-up, which LoseLine has reported.
    FPort.OnHangUp = [this](QObject*) { FHangUpReported = true; };

    FEndTimer.setSingleShot(true);
    FEndTimer.setTimerType(Qt::PreciseTimer);
    FWatchTimer.setInterval(1000);
    FPortWaitTimer.setInterval(1000);
    connect(&FWatchTimer, &QTimer::timeout, this, &TUegoLog::WatchLine);
    connect(&FEndTimer, &QTimer::timeout, this, &TUegoLog::EndWhenDue);
    connect(&FPortWaitTimer, &QTimer::timeout, this, &TUegoLog::WaitForPort);
}

TUegoLog::~TUegoLog() {
    FFinished = true;
    FPort.OnRxChar = nullptr;
    FPort.OnClose = nullptr;
    FPort.OnHangUp = nullptr;
    FExchange.Drop();
    FPort.Close();
}

// ---- Start and end --------------------------------------------------------------------

std::optional<int> TUegoLog::Start() {
    if (std::optional<int> failed = StartMqtt())
        return failed;
    FPort.SetPortNum(FOptions.Port);
    const TPortOpen opened = OpenPort();
    if (opened == TPortOpen::Open)
        return Begin();
    if (!FOptions.WaitForPort || opened == TPortOpen::Refused)
        return ExitFault;
    FPortWaitTimer.start();
    return std::nullopt;
}

// A port that cannot be opened is an error, unless it is waited for and its device is not
// there yet: then it is a notice. A device that is there but cannot be opened (no
// permission, held by another program) is not waited for: a service restarts the run.
TUegoLog::TPortOpen TUegoLog::OpenPort() {
    ++FPortTries;
    try {
        FPort.Open();
        return TPortOpen::Open;
    } catch (const EVaCommError& e) {
        const QString error = QString::fromLocal8Bit(e.what());
        if (!FOptions.WaitForPort || !DeviceAbsent(e, FPort.DevicePath())) {
            FStatus.PortFailed(error);
            return TPortOpen::Refused;
        }
        FStatus.PortAbsent(error);
        return TPortOpen::Absent;
    }
}

void TUegoLog::WaitForPort() {
    if (FFinished)
        return;
    const TPortOpen opened = OpenPort();
    if (opened == TPortOpen::Refused) {
        FPortWaitTimer.stop();
        Finish(ExitFault);
    }
    if (opened != TPortOpen::Open)
        return;
    FPortWaitTimer.stop();
    if (const std::optional<int> failed = Begin())
        Finish(*failed);
}

// The port is open: the output, its header and the polling.
std::optional<int> TUegoLog::Begin() {
    try {
        FOutput.Open();
    } catch (const EOutputRefused& e) {
        FStatus.Say(QString::fromLocal8Bit(e.what()));
        FFinished = true;
        FPort.Close();
        return ExitUsage;
    } catch (const EInOutError& e) {
        FFinished = true;
        FPort.Close();
        if (FOutput.ReaderWentAway(e))
            return ExitBrokenPipe;
        FStatus.Say(FOutput.ErrorText(e));
        return ExitOutputFault;
    }
    FBegun = true;
    FRunStart = Clock::now();
    if (FOptions.Duration) {
        FRunEnd = FRunStart + std::chrono::duration_cast<Clock::duration>(
                                  std::chrono::duration<double>(*FOptions.Duration));
        EndWhenDue();
    }
    FWatchTimer.start();
    FStatus.StartLine(FRunStart);
    FStatus.Logging(QString::fromStdString(FPort.DevicePath()),
                    FOptions.MaxRate ? std::nullopt : std::optional<double>(FOptions.Rate),
                    FOutput.Name());
    FExchange.Start();
    return std::nullopt;
}

// The port cannot be closed from inside its own callback (its event thread waits there for
// the callback to return), so the closing runs from the event loop; nothing is recorded
// in between.
void TUegoLog::Finish(int status) {
    if (FFinished)
        return;
    FFinished = true;
    FRunEnd = Clock::now();
    FExchange.Stop();
    FOutput.Stop();
    FStatus.StopLine();
    for (QTimer* timer : {&FWatchTimer, &FEndTimer, &FPortWaitTimer})
        timer->stop();
    FRetry.Stop();
    QMetaObject::invokeMethod(
        this, [this, status] { Close(status); }, Qt::QueuedConnection);
}

void TUegoLog::Close(int status) {
    FExchange.Drop();
    FPort.Close();
    try {
        FOutput.Close();
    } catch (const EInOutError& e) {
        if (status != ExitOutputFault) // a fault said once
            FStatus.Say(FOutput.ErrorText(e));
        status = ExitOutputFault;
    }
    StopMqtt();
    if (FBegun)
        FStatus.Summary(FOutput.Records(),
                        std::chrono::duration<double>(FRunEnd - FRunStart).count(),
                        FExchange.RejectedChecksum(), FExchange.RejectedIncomplete());
    // A run that logged nothing has failed, whatever ended it: a service's journal says why.
    if (status == ExitDone && FOutput.Records() == 0) {
        FStatus.NoRecord(FBegun, FExchange.Rejected());
        status = ExitFault;
    }
    if (OnFinished)
        OnFinished(status);
}

// A timer runs for at most a day at a time, so any duration fits its millisecond count.
void TUegoLog::EndWhenDue() {
    const Clock::duration left = FRunEnd - Clock::now();
    if (left <= Clock::duration::zero())
        Finish(0);
    else
        FEndTimer.start(CeilMilliseconds(std::min<Clock::duration>(left, 24h)));
}

// A reader of standard output that went away ends the run without a word, as it ends
// any filter; any other output fault is one that a restart cannot mend.
void TUegoLog::FailOnOutput(const EInOutError& e) {
    if (FOutput.ReaderWentAway(e)) {
        Finish(ExitBrokenPipe);
        return;
    }
    FStatus.Say(FOutput.ErrorText(e));
    Finish(ExitOutputFault);
}

void TUegoLog::Record(const TLiveBuf& answer) {
    FStatus.Answer(LiveLambdas(answer), LiveSupplyVolts(answer), LiveWarmUp(answer));
    FOutput.Record(answer, Clock::now() - FRunStart);
    PublishMqtt(answer);
}

// ---- The line going and coming back ---------------------------------------------------------

// Once a second. A port the component closed itself (a hang-up) is lost; so is one that
// has been silent for a while with requests stuck in its output queue, which a line that
// went away without the component noticing looks like.
void TUegoLog::WatchLine() {
    if (FLost)
        return;
    if (!FPort.Active() || FExchange.Stuck(Clock::now()))
        LoseLine();
}

// Reported once; the file stays open while the port is retried once a second.
void TUegoLog::LoseLine() {
    if (FLost || FFinished)
        return;
    FLost = true;
    FExchange.Drop();
    FStatus.LineGone();
    QMetaObject::invokeMethod(
        this,
        [this] {
            FPort.Close();
            if (!FFinished)
                FRetry.Start();
        },
        Qt::QueuedConnection); // not from inside its callback
}

void TUegoLog::Reopened() {
    FLost = false;
    FStatus.LineBack();
    FExchange.Start();
}

void TUegoLog::ReportEscapedError(const QString& text) {
    if (std::exchange(FHangUpReported, false))
        return;
    FStatus.Say(text);
}

// ---- Publishing to a broker -------------------------------------------------------------

// A broker that refuses the login or the certificate ends the run before it starts.
std::optional<int> TUegoLog::StartMqtt() {
    if (!FOptions.Mqtt)
        return std::nullopt;
    FMqtt = std::make_unique<TMqttPublisher>(*FOptions.Mqtt);
    FMqtt->OnMessage = [this](const QString& line) { FStatus.Say(line); };
    if (const std::optional<QString> error = FMqtt->Start()) {
        FStatus.Say(*error);
        FMqtt.reset();
        return ExitFault;
    }
    return std::nullopt;
}

// One port, its four channels; the lambda values of a sensor still warming up are not
// readings, so only the supply and the warm-up flag go out then.
void TUegoLog::PublishMqtt(const TLiveBuf& answer) {
    if (!FMqtt)
        return;
    const bool warmUp = LiveWarmUp(answer);
    const std::array<float, 4> lambda = LiveLambdas(answer);
    TMqttRow row;
    row.Time = PreciseNow();
    row.Ports = {
        {QStringLiteral("COM%1").arg(FOptions.Port), LiveSupplyVolts(answer), warmUp, true}};
    for (std::size_t i = 0; i < lambda.size(); ++i)
        row.Channels.push_back({QStringLiteral("CH%1").arg(i + 1), lambda[i], !warmUp});
    FMqtt->Publish(row);
}

void TUegoLog::StopMqtt() {
    if (!FMqtt)
        return;
    FMqtt->Stop();
    if (const int dropped = FMqtt->Dropped())
        FStatus.Say(QStringLiteral("MQTT: %1 not published (the broker was away)")
                        .arg(RecordsText(dropped)));
}
