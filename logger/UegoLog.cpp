#include "logger/UegoLog.h"

#include "link/LiveFrame.h"

#include <algorithm>
#include <utility>

using namespace std::chrono_literals;

TUegoLog::TUegoLog(const TLogOptions& options, QObject* parent)
    : QObject(parent), FOptions(options), FOutput(options) {
    const std::vector<int> numbers = options.PortNumbers();
    for (int number : numbers)
        FPorts.push_back(std::make_unique<TLogPort>(number, options, numbers.size() > 1));
    OnMessage = Status().OnMessage;
    for (const auto& port : FPorts)
        port->Status().OnMessage = [this](const QString& line) {
            if (OnMessage)
                OnMessage(line);
        };
    Status().Figures = [this] {
        Clock::time_point lastValid;
        for (const auto& port : FPorts)
            lastValid = std::max(lastValid, port->Exchange().LastValid());
        return TStatusFigures{FOutput.Records(), lastValid, RejectedCount(), LineLost()};
    };
    FOutput.Now = [this] { return Now(); };
    FOutput.PreciseNow = [this] { return PreciseNow(); };
    FOutput.OnFault = [this](const EInOutError& e) { FailOnOutput(e); };
    if (FPorts.size() == 1) {
        FPorts[0]->Exchange().OnAnswer = [this](const TLiveBuf& answer, Clock::time_point) {
            Record(answer);
        };
    } else {
        std::vector<TLogExchange*> exchanges;
        for (const auto& port : FPorts)
            exchanges.push_back(&port->Exchange());
        FRounds = std::make_unique<TLogRounds>(exchanges, options);
        FRounds->OnRound = [this](Clock::time_point request, const auto& answers) {
            RecordRound(request, answers);
        };
        for (std::size_t k = 0; k < FPorts.size(); ++k) {
            TLogPort& port = *FPorts[k];
            port.Exchange().OnAnswer = [this, &port, k](const TLiveBuf& answer, Clock::time_point) {
                port.Status().Answer(LiveLambdas(answer), LiveSupplyVolts(answer),
                                     LiveWarmUp(answer));
                FRounds->Answer(k, answer);
            };
            port.OnLost = [this, k] { FRounds->Ended(k); };
            port.OnBack = [this] { FRounds->Free(); };
        }
    }

    FEndTimer.setSingleShot(true);
    FEndTimer.setTimerType(Qt::PreciseTimer);
    FPortWaitTimer.setInterval(1000);
    connect(&FEndTimer, &QTimer::timeout, this, &TUegoLog::EndWhenDue);
    connect(&FPortWaitTimer, &QTimer::timeout, this, &TUegoLog::WaitForPort);
}

TUegoLog::~TUegoLog() {
    FFinished = true;
    FRounds.reset();
    FPorts.clear();
}

int TUegoLog::RejectedCount() const {
    int rejected = 0;
    for (const auto& port : FPorts)
        rejected += port->Exchange().Rejected();
    return rejected;
}

bool TUegoLog::LineLost() const {
    return std::any_of(FPorts.begin(), FPorts.end(), [](const auto& port) { return port->Lost(); });
}

// ---- Start and end --------------------------------------------------------------------

std::optional<int> TUegoLog::Start() {
    if (std::optional<int> failed = StartMqtt())
        return failed;
    const TOpen opened = OpenPorts();
    if (opened == TOpen::Open)
        return Begin();
    if (opened == TOpen::Refused) {
        ClosePorts();
        return ExitFault;
    }
    FPortWaitTimer.start();
    return std::nullopt;
}

// Every port not open yet is tried: open when all are, refused when one is.
TUegoLog::TOpen TUegoLog::OpenPorts() {
    TOpen result = TOpen::Open;
    for (const auto& port : FPorts) {
        if (port->IsOpen())
            continue;
        const TOpen opened = port->Open();
        if (opened == TOpen::Refused)
            return opened;
        if (opened == TOpen::Absent)
            result = opened;
    }
    return result;
}

void TUegoLog::WaitForPort() {
    if (FFinished)
        return;
    const TOpen opened = OpenPorts();
    if (opened == TOpen::Refused) {
        FPortWaitTimer.stop();
        Finish(ExitFault);
    }
    if (opened != TOpen::Open)
        return;
    FPortWaitTimer.stop();
    if (const std::optional<int> failed = Begin())
        Finish(*failed);
}

void TUegoLog::ClosePorts() {
    for (const auto& port : FPorts)
        port->Close();
}

// The ports are open: the output, its header and the polling.
std::optional<int> TUegoLog::Begin() {
    try {
        FOutput.Open();
    } catch (const EOutputRefused& e) {
        Status().Say(QString::fromLocal8Bit(e.what()));
        FFinished = true;
        ClosePorts();
        return ExitUsage;
    } catch (const EInOutError& e) {
        FFinished = true;
        ClosePorts();
        if (FOutput.ReaderWentAway(e))
            return ExitBrokenPipe;
        Status().Say(FOutput.ErrorText(e));
        return ExitOutputFault;
    }
    FBegun = true;
    FRunStart = Clock::now();
    if (FOptions.Duration) {
        FRunEnd = FRunStart + std::chrono::duration_cast<Clock::duration>(
                                  std::chrono::duration<double>(*FOptions.Duration));
        EndWhenDue();
    }
    Status().StartLine(FRunStart);
    SayLogging();
    for (const auto& port : FPorts)
        port->Begin();
    if (FRounds)
        FRounds->Start();
    return std::nullopt;
}

void TUegoLog::SayLogging() {
    const std::optional<double> rate =
        FOptions.MaxRate ? std::nullopt : std::optional<double>(FOptions.Rate);
    if (FPorts.size() == 1)
        return Status().Logging(FPorts[0]->Device(), rate, FOutput.Name());
    QStringList ports;
    for (const auto& port : FPorts)
        ports << QStringLiteral("%1 (%2)").arg(port->Name(), port->Device());
    Status().LoggingPorts(ports.join(QStringLiteral(", ")), rate, FOutput.Name());
}

// A port cannot be closed from inside its own callback (its event thread waits there for
// the callback to return), so the closing runs from the event loop; nothing is recorded
// in between.
void TUegoLog::Finish(int status) {
    if (FFinished)
        return;
    FFinished = true;
    FRunEnd = Clock::now();
    if (FRounds)
        FRounds->Stop();
    for (const auto& port : FPorts)
        port->Stop();
    FOutput.Stop();
    Status().StopLine();
    for (QTimer* timer : {&FEndTimer, &FPortWaitTimer})
        timer->stop();
    QMetaObject::invokeMethod(
        this, [this, status] { Close(status); }, Qt::QueuedConnection);
}

void TUegoLog::Close(int status) {
    ClosePorts();
    try {
        FOutput.Close();
    } catch (const EInOutError& e) {
        if (status != ExitOutputFault) // a fault said once
            Status().Say(FOutput.ErrorText(e));
        status = ExitOutputFault;
    }
    StopMqtt();
    int badChecksum = 0, incomplete = 0;
    for (const auto& port : FPorts) {
        badChecksum += port->Exchange().RejectedChecksum();
        incomplete += port->Exchange().RejectedIncomplete();
    }
    if (FBegun)
        Status().Summary(FOutput.Records(),
                         std::chrono::duration<double>(FRunEnd - FRunStart).count(), badChecksum,
                         incomplete);
    // A run that logged nothing has failed, whatever ended it: a service's journal says why.
    if (status == ExitDone && FOutput.Records() == 0) {
        for (const auto& port : FPorts)
            port->Status().NoRecord(FBegun, port->Exchange().Rejected());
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
    Status().Say(FOutput.ErrorText(e));
    Finish(ExitOutputFault);
}

void TUegoLog::Record(const TLiveBuf& answer) {
    Status().Answer(LiveLambdas(answer), LiveSupplyVolts(answer), LiveWarmUp(answer));
    FOutput.Record(answer, Clock::now() - FRunStart);
    PublishMqtt(PreciseNow(), {answer});
}

// A row of several ports is stamped with its round's request time.
void TUegoLog::RecordRound(Clock::time_point request,
                           const std::vector<std::optional<TLiveBuf>>& answers) {
    const Clock::duration age = Clock::now() - request;
    FOutput.RecordRow(answers, age, request - FRunStart);
    PublishMqtt(
        PreciseNow().addMSecs(-std::chrono::duration_cast<std::chrono::milliseconds>(age).count()),
        answers);
}

void TUegoLog::ReportEscapedError(const QString& text) {
    bool reported = false;
    for (const auto& port : FPorts)
        reported = port->TakeHangUpReported() || reported;
    if (!reported)
        Status().Say(text);
}

// ---- Publishing to a broker -------------------------------------------------------------

// A broker that refuses the login or the certificate ends the run before it starts.
std::optional<int> TUegoLog::StartMqtt() {
    if (!FOptions.Mqtt)
        return std::nullopt;
    FMqtt = std::make_unique<TMqttPublisher>(*FOptions.Mqtt);
    FMqtt->OnMessage = [this](const QString& line) { Status().Say(line); };
    if (const std::optional<QString> error = FMqtt->Start()) {
        Status().Say(*error);
        FMqtt.reset();
        return ExitFault;
    }
    return std::nullopt;
}

// Each port's channels, named as the log's columns name them. A port without a valid answer
// in the round publishes nothing; the lambda values of a sensor still warming up are not
// readings, so only its supply and warm-up flag go out then.
void TUegoLog::PublishMqtt(const QDateTime& time,
                           const std::vector<std::optional<TLiveBuf>>& answers) {
    if (!FMqtt)
        return;
    const QStringList names = FColumns.ChannelNames();
    TMqttRow row;
    row.Time = time;
    for (std::size_t port = 0; port < answers.size(); ++port) {
        if (!answers[port])
            continue;
        const TLiveBuf& answer = *answers[port];
        const bool warmUp = LiveWarmUp(answer);
        row.Ports.push_back(
            {FColumns.Ports[qsizetype(port)], LiveSupplyVolts(answer), warmUp, true});
        const std::array<float, 4> lambda = LiveLambdas(answer);
        for (std::size_t n = 0; n < lambda.size(); ++n)
            row.Channels.push_back({names[qsizetype(port) * 4 + qsizetype(n)], lambda[n], !warmUp});
    }
    FMqtt->Publish(row);
}

void TUegoLog::StopMqtt() {
    if (!FMqtt)
        return;
    FMqtt->Stop();
    if (const int dropped = FMqtt->Dropped())
        Status().Say(QStringLiteral("MQTT: %1 not published (the broker was away)")
                         .arg(RecordsText(dropped)));
}
