#include "logger/LogExchange.h"

#include "link/ControllerPort.h"
#include "link/Frames.h"
#include "link/LiveFrame.h"

#include <algorithm>
#include <cmath>
#include <utility>

using namespace std::chrono_literals;

namespace {

constexpr int LineBaud = 19200;
constexpr auto ByteTime = std::chrono::nanoseconds(10'000'000'000LL / LineBaud);
const std::vector<std::uint8_t> LiveDataRequest = frames::Frame(frames::ReadLiveData, {});
// A line silent this long whose queued requests do not leave is taken as hung up.
constexpr auto SilenceBeforeHangUp = 2s;
// After an answer given up, the line must be quiet this long before the next request (or
// twice the answer timeout, when that is longer), so that an answer that comes later still
// cannot be taken for the next request's.
constexpr auto SettlingTime = 500ms;
// No valid answer for this long is reported, once, and so is their return.
constexpr auto SilenceReported = 3s;
// The line's limit is judged from the median turnaround of this many exchanges.
constexpr std::size_t TurnaroundSamples = 64;

} // namespace

const TLogClock::duration LiveAnswerTime =
    ByteTime * (int(LiveDataRequest.size()) + frames::LiveFrameLength);

int CeilMilliseconds(TLogClock::duration d) {
    return int(std::max<long long>(std::chrono::ceil<std::chrono::milliseconds>(d).count(), 0));
}

TLogClock::time_point TAnswerTimes::FirstRead() const {
    return std::min(Request + LiveAnswerTime, Deadline);
}

bool TAnswerTimes::StillArriving(TLogClock::time_point now, bool begun, bool badChecksum) const {
    if (now < Deadline)
        return true;
    return begun && !badChecksum && now < Deadline + LiveAnswerTime;
}

TLogClock::time_point TAnswerTimes::NextCheck(TLogClock::time_point now) const {
    return now < Deadline ? Deadline : Deadline + LiveAnswerTime;
}

TLogClock::time_point TPollSlots::Next(TLogClock::time_point now) {
    const std::chrono::duration<double> period(1.0 / Rate);
    const auto slotNow = (long long)std::floor((now - Start) / period);
    Slot = std::max(Slot + 1, slotNow);
    return Start + std::chrono::duration_cast<TLogClock::duration>(Slot * period);
}

TLogExchange::TLogExchange(TVaComm& port, const TLogOptions& options)
    : FPort(port), FRate(options.Rate), FMaxRate(options.MaxRate),
      FAnswerTimeout(options.AnswerTimeoutMs), FAnswerWatch(port, [this] { ReadAnswer(); }) {
    SetUpControllerPort(FPort);
    // A request is written at once: the port needs no write thread.
    FPort.SetDirectWrite(true);
    for (QTimer* timer : {&FPollTimer, &FExchangeTimer, &FSilenceTimer}) {
        timer->setSingleShot(true);
        timer->setTimerType(Qt::PreciseTimer);
    }
    QObject::connect(&FPollTimer, &QTimer::timeout, [this] { PollTick(); });
    QObject::connect(&FExchangeTimer, &QTimer::timeout, [this] { ReadAnswer(); });
    QObject::connect(&FSilenceTimer, &QTimer::timeout, [this] { ReportSilence(); });
}

TLogExchange::~TLogExchange() {
    Drop();
}

void TLogExchange::Start() {
    FRunning = true;
    FExchangeOpen = false;
    FListening = false;
    FLastReceived = Clock::now();
    FSlots = {FLastReceived, FRate};
    FLastValid = FLastReceived;
    FRejectedAtValid = Rejected();
    FSilenceTimer.start(int(std::chrono::milliseconds(SilenceReported).count()));
    if (FInStep)
        return;
    if (FMaxRate)
        SendRequest();
    else
        PollTick();
}

void TLogExchange::Stop() {
    FRunning = false;
    for (QTimer* timer : {&FPollTimer, &FExchangeTimer, &FSilenceTimer})
        timer->stop();
}

void TLogExchange::Drop() {
    Stop();
    FExchangeOpen = false;
    FAnswerWatch.Drop();
}

bool TLogExchange::Stuck(Clock::time_point now) const {
    return now - FLastReceived >= SilenceBeforeHangUp &&
           FPort.WriteBufUsed() >= 2 * int(LiveDataRequest.size());
}

// A request goes out at each slot when the line is free. An answer still arriving (it has
// its answer timeout to begin) keeps the line for this slot too, so a rate above the line's
// limit gives what the line carries rather than cutting every answer short; so does the
// quiet wait after an answer given up.
void TLogExchange::PollTick() {
    const Clock::time_point now = Clock::now();
    if (FExchangeOpen)
        CollectAnswer(now);
    if (FExchangeOpen)
        FOverran = true;
    else if (!FListening && FPort.Active())
        SendRequest();
    if (FRunning)
        FPollTimer.start(CeilMilliseconds(FSlots.Next(now) - now));
}

bool TLogExchange::Request() {
    if (!FRunning || FExchangeOpen || FListening || !FPort.Active())
        return false;
    SendRequest();
    return FExchangeOpen; // not when the request could not be written
}

// Whatever is left of an earlier answer goes before the request, so that it cannot mix
// into this one.
void TLogExchange::SendRequest() {
    FListening = false;
    FPort.PurgeRead();
    FAnswer.clear();
    FExchangeOpen = true;
    FTimes = TAnswerTimes(Clock::now(), FAnswerTimeout);
    const int size = int(LiveDataRequest.size());
    if (FPort.WriteBuf(LiveDataRequest.data(), size) < size && FPort.Active()) {
        if (OnStuck)
            OnStuck();
        return;
    }
    WaitForAnswer(FTimes.FirstRead());
}

// What is still missing at the first read is read as it arrives. An answer thus costs a
// wake-up or two, as many as the pieces it comes in, not one a byte.
void TLogExchange::WaitForAnswer(Clock::time_point at) {
    FExchangeTimer.start(CeilMilliseconds(at - Clock::now()));
}

void TLogExchange::ReadAnswer() {
    if (!FRunning)
        return;
    if (FListening) {
        EndListening();
        return;
    }
    if (!FExchangeOpen)
        return;
    const Clock::time_point now = Clock::now();
    if (CollectAnswer(now))
        return;
    if (!FTimes.StillArriving(now, !FAnswer.empty(), FBadChecksum)) {
        if (GiveUpAnswer())
            ListenForLateRest();
        else if (FMaxRate && !FInStep)
            SendRequest();
        if (FInStep && OnEnded)
            OnEnded();
    } else if (FPort.Active()) {
        WatchPort(true);
        FExchangeTimer.start(CeilMilliseconds(FTimes.NextCheck(now) - now));
    }
}

void TLogExchange::WatchPort(bool on) {
    FAnswerWatch.Enable(on);
}

// Takes what has come; true when it completed a good answer, which ends the exchange.
bool TLogExchange::CollectAnswer(Clock::time_point now) {
    const std::string received = FPort.ReadText();
    if (!received.empty()) {
        FLastReceived = now;
        FAnswer += received;
    }
    if (!TakeAnswer())
        return false;
    AnswerDone(now);
    return true;
}

// The answer is the first live frame in what came that checks: a start byte, the frame's
// length, and the checksum. Bytes before it (the rest of an earlier answer, junk) are passed
// over; a frame that fails its check is counted once the exchange ends without a good one.
bool TLogExchange::TakeAnswer() {
    for (std::size_t at = FAnswer.find(char(frames::StartByte)); at != std::string::npos;
         at = FAnswer.find(char(frames::StartByte), at + 1)) {
        if (at + 1 < FAnswer.size() && std::uint8_t(FAnswer[at + 1]) != frames::LiveFrameLength)
            continue;
        if (FAnswer.size() - at < std::size_t(frames::LiveFrameLength))
            return false;
        int index = 1;
        StoreReceived(FLiveBuf, index, FAnswer.substr(at, frames::LiveFrameLength));
        if (LiveFrameValid(FLiveBuf))
            return true;
        FBadChecksum = true;
    }
    return false;
}

// A good answer is handed on and, at the line's limit, followed by the next request at once.
void TLogExchange::AnswerDone(Clock::time_point now) {
    FExchangeOpen = false;
    WatchPort(false);
    FBadChecksum = false;
    FExchangeTimer.stop();
    ValidAnswer(now);
    if (OnAnswer)
        OnAnswer(FLiveBuf, now);
    MeasureTurnaround(now - FTimes.Request);
    if (FInStep && OnEnded)
        OnEnded();
    else if (FMaxRate && FRunning)
        SendRequest();
}

// An answer that came wrong, in part or not at all by its deadline: counted, never recorded.
// True when the rest of it may still come: unless a whole frame came and failed its check.
bool TLogExchange::GiveUpAnswer() {
    FExchangeOpen = false;
    WatchPort(false);
    FExchangeTimer.stop();
    const bool badChecksum = std::exchange(FBadChecksum, false);
    if (badChecksum)
        ++FRejectedChecksum;
    else if (!FAnswer.empty())
        ++FRejectedIncomplete;
    FLateCounted = badChecksum || !FAnswer.empty();
    return !badChecksum;
}

// The next request waits until the line has been quiet for the settling time; what comes
// meanwhile (a late answer, the rest of one) is dropped as it comes, counted once, and the
// wait starts again from it. A late answer thus comes while nothing is asked.
void TLogExchange::ListenForLateRest() {
    FListening = true;
    WatchPort(FPort.Active());
    FExchangeTimer.start(
        CeilMilliseconds(std::max<Clock::duration>(SettlingTime, 2 * FAnswerTimeout)));
}

// Called as bytes come, and when the line has been quiet long enough.
void TLogExchange::EndListening() {
    if (FPort.ReadBufUsed() > 0) {
        if (!std::exchange(FLateCounted, true))
            ++FRejectedIncomplete;
        FPort.PurgeRead();
        FLastReceived = Clock::now();
        ListenForLateRest();
        return;
    }
    if (FExchangeTimer.isActive())
        return; // woken with nothing to read: still settling
    FListening = false;
    WatchPort(false);
    if (FInStep && OnFree)
        OnFree();
    else if (FMaxRate)
        SendRequest(); // at a fixed rate, the next slot sends
}

// What the line carries is what the exchanges really took, each rounded up to the slots
// it kept (a slot that comes while an answer is on its way is skipped), as the median of many
// exchanges, so that held-up exchanges on a busy machine do not move it. A line without
// pacing (a pseudo-terminal, an adapter that ignores the baud rate) thus carries far more
// than the controller's byte-times say. It is said once, when the rate asked for is above
// it and slots went by while an answer was still on its way.
void TLogExchange::MeasureTurnaround(Clock::duration exchange) {
    if (FMaxRate || FRateReported)
        return;
    const double slot = 1.0 / FRate;
    const double taken = std::chrono::duration<double>(exchange).count();
    FTurnarounds.push_back(std::max(std::ceil(taken / slot - 1e-9), 1.0) * slot);
    if (FTurnarounds.size() < TurnaroundSamples)
        return;
    const auto middle = FTurnarounds.begin() + std::ptrdiff_t(FTurnarounds.size() / 2);
    std::nth_element(FTurnarounds.begin(), middle, FTurnarounds.end());
    const double carried = 1.0 / *middle;
    FTurnarounds.clear();
    if (std::exchange(FOverran, false) && FRate > carried * (1 + 1e-9)) {
        FRateReported = true;
        if (OnLineLimit)
            OnLineLimit(carried);
    }
}

void TLogExchange::ValidAnswer(Clock::time_point now) {
    if (std::exchange(FSilenceReported, false) && OnValidAgain)
        OnValidAgain(std::chrono::duration<double>(now - FLastValid).count());
    FLastValid = now;
    FRejectedAtValid = Rejected();
    FSilenceTimer.start(int(std::chrono::milliseconds(SilenceReported).count()));
}

void TLogExchange::ReportSilence() {
    if (!FRunning)
        return;
    FSilenceReported = true;
    if (OnSilent)
        OnSilent(std::chrono::duration_cast<std::chrono::seconds>(SilenceReported),
                 Rejected() - FRejectedAtValid);
}
