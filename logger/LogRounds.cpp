#include "logger/LogRounds.h"

#include <algorithm>
#include <utility>

TLogRounds::TLogRounds(std::vector<TLogExchange*> exchanges, const TLogOptions& options)
    : FExchanges(std::move(exchanges)), FRate(options.Rate), FMaxRate(options.MaxRate),
      FPending(FExchanges.size()), FAnswers(FExchanges.size()) {
    for (std::size_t port = 0; port < FExchanges.size(); ++port) {
        FExchanges[port]->PollInStep();
        FExchanges[port]->OnEnded = [this, port] { Ended(port); };
        FExchanges[port]->OnFree = [this] { Free(); };
    }
    FTimer.setSingleShot(true);
    FTimer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&FTimer, &QTimer::timeout, [this] { Tick(); });
}

void TLogRounds::Start() {
    FRunning = true;
    FOpen = false;
    FSlots = {Clock::now(), FRate};
    if (FMaxRate)
        Begin();
    else
        Tick();
}

void TLogRounds::Stop() {
    FRunning = false;
    FOpen = false;
    FTimer.stop();
}

void TLogRounds::Tick() {
    const Clock::time_point now = Clock::now();
    if (!FOpen)
        Begin();
    else
        for (std::size_t port = 0; port < FExchanges.size(); ++port)
            if (FPending[port])
                FExchanges[port]->Overran();
    if (FRunning)
        FTimer.start(CeilMilliseconds(FSlots.Next(now) - now));
}

// Every port that can take a request gets one now; the round is stamped with this moment.
// A round that no port can take part in is none: at the lines' limit, the next waits for a
// port to be free again.
void TLogRounds::Begin() {
    if (!FRunning || FOpen)
        return;
    FRequest = Clock::now();
    FOpen = true;
    std::fill(FAnswers.begin(), FAnswers.end(), std::nullopt);
    for (std::size_t port = 0; port < FExchanges.size(); ++port) {
        FPending[port] = false; // an exchange that ends inside Request is not waited for
        FPending[port] = FExchanges[port]->Request();
    }
    FOpen = std::find(FPending.begin(), FPending.end(), true) != FPending.end();
}

void TLogRounds::Answer(std::size_t port, const TLiveBuf& answer) {
    if (FOpen && FPending[port])
        FAnswers[port] = answer;
}

void TLogRounds::Ended(std::size_t port) {
    if (!FOpen || !FPending[port])
        return;
    FPending[port] = false;
    EndWhenDone();
}

void TLogRounds::Free() {
    if (FMaxRate && !FOpen)
        Begin();
}

void TLogRounds::EndWhenDone() {
    if (std::find(FPending.begin(), FPending.end(), true) != FPending.end())
        return;
    FOpen = false;
    if (std::any_of(FAnswers.begin(), FAnswers.end(),
                    [](const std::optional<TLiveBuf>& answer) { return answer.has_value(); }) &&
        OnRound)
        OnRound(FRequest, FAnswers);
    if (FMaxRate)
        Begin();
}
