#pragma once
// Several controllers polled in step: a round sends a request on every port at once, at
// each slot of the rate (or, at the lines' limit, as soon as the last round has ended), and
// ends when every port's exchange of it has ended. A port whose line settles after an
// answer given up, or is gone, sits the round out. An open round keeps the lines for the
// slots that go by meanwhile, as one port's open exchange does.
#include "logger/LogExchange.h"

#include <QTimer>
#include <optional>
#include <vector>

class TLogRounds {
public:
    using Clock = TLogClock;

    // The ports' exchanges, set to poll in step.
    TLogRounds(std::vector<TLogExchange*> exchanges, const TLogOptions& options);

    // A round with at least one valid answer: its request time, and each port's answer.
    std::function<void(Clock::time_point request, const std::vector<std::optional<TLiveBuf>>&)>
        OnRound;

    void Start();
    void Stop();
    // A port's valid answer, and its exchange of the round ended for another reason: the
    // line went. A port back, or settled, may take part again.
    void Answer(std::size_t port, const TLiveBuf& answer);
    void Ended(std::size_t port);
    void Free();

private:
    void Tick();
    void Begin();
    void EndWhenDone();

    std::vector<TLogExchange*> FExchanges;
    double FRate;
    bool FMaxRate;
    QTimer FTimer; // the next slot at a fixed rate
    TPollSlots FSlots;
    bool FRunning = false;
    bool FOpen = false; // a round waits for exchanges to end
    Clock::time_point FRequest;
    std::vector<bool> FPending;
    std::vector<std::optional<TLiveBuf>> FAnswers;
};
