#pragma once
// uego-log's exchanges with the controller: a live-data request at each slot of the rate (or
// the next as soon as an answer is whole), the answer read when it can be whole and given
// up at its deadline, a quiet line waited for after an answer given up, and the answers
// rejected counted by what was wrong with them.
#include "link/LinkState.h"
#include "logger/AnswerWatch.h"
#include "logger/LogOptions.h"
#include "serial/VaComm.h"

#include <QTimer>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using TLogClock = std::chrono::steady_clock;

// A timer's interval for a span: whole milliseconds rounded up, none when it is over.
int CeilMilliseconds(TLogClock::duration d);

// The byte-times of a live-data request and its whole answer on the controller's line
// (19200 bit/s, ten bits a byte): no whole answer can be there sooner.
extern const TLogClock::duration LiveAnswerTime;

// When an answer is read and when it is given up. It must begin within the answer timeout
// of its request; one that began in time, with no frame that failed its check, has an
// answer's byte-times more for the rest.
struct TAnswerTimes {
    TLogClock::time_point Request;
    TLogClock::time_point Deadline;

    TAnswerTimes(TLogClock::time_point request, std::chrono::milliseconds timeout)
        : Request(request), Deadline(request + timeout) {}
    // The first read: when a whole answer can have come, or the deadline when that is sooner.
    TLogClock::time_point FirstRead() const;
    bool StillArriving(TLogClock::time_point now, bool begun, bool badChecksum) const;
    // The next look at an answer still arriving, besides reading what comes.
    TLogClock::time_point NextCheck(TLogClock::time_point now) const;
};

// Requests go out at fixed slots from the start, so the rate does not drift; slots missed
// while the program was held up are skipped, not made up in a burst.
struct TPollSlots {
    TLogClock::time_point Start;
    double Rate = 10; // slots a second
    long long Slot = 0;
    // The next slot's time: the one after the last, or `now`'s own when the program was held
    // up past that.
    TLogClock::time_point Next(TLogClock::time_point now);
};

class TLogExchange {
public:
    using Clock = TLogClock;

    // Sets the port up for the controller, read when answers can be whole and written at once.
    TLogExchange(TVaComm& port, const TLogOptions& options);
    ~TLogExchange();

    // A valid answer: the live frame, and when it completed.
    std::function<void(const TLiveBuf& answer, Clock::time_point at)> OnAnswer;
    // No valid answer for a while (said once), with the answers rejected meanwhile.
    std::function<void(std::chrono::seconds after, int rejected)> OnSilent;
    // Valid answers again after a silence, this long after the last one.
    std::function<void(double seconds)> OnValidAgain;
    // A request that could not be written: the driver's output queue stays full.
    std::function<void()> OnStuck;
    // The rate asked for is more than the line carries (said once).
    std::function<void(double carried)> OnLineLimit;

    // In step with other ports: a request only when Request asks for it, and each
    // exchange's end said through OnEnded. Set before Start.
    void PollInStep() { FInStep = true; }
    // The exchange of the last Request ended: a valid answer, or one given up.
    std::function<void()> OnEnded;
    // The line settled after an answer given up: a request may go out again.
    std::function<void()> OnFree;
    // A request now, unless an exchange is still open, the line settles or it is gone:
    // true when the request went out.
    bool Request();
    // A slot went by while this port's exchange was still open.
    void Overran() { FOverran = true; }

    // Polling from now on, at the rate or the line's limit.
    void Start();
    // No request, no read and no report from now on; the answer watch stays until Drop.
    void Stop();
    // Stop, and the answer watch gone, as before the port closes (its descriptor goes with it).
    void Drop();

    int RejectedChecksum() const { return FRejectedChecksum; }
    int RejectedIncomplete() const { return FRejectedIncomplete; } // late, cut short, wrong length
    int Rejected() const { return FRejectedChecksum + FRejectedIncomplete; }
    // Silent a while, with requests stuck in the port's output queue: a line that went away
    // without the port noticing.
    bool Stuck(Clock::time_point now) const;
    Clock::time_point LastValid() const { return FLastValid; }
    // An exchange was given up and the line is let settle before the next request.
    bool Settling() const { return FListening; }

private:
    void PollTick();
    void SendRequest();
    void WaitForAnswer(Clock::time_point at);
    void ReadAnswer();
    bool CollectAnswer(Clock::time_point now);
    bool TakeAnswer();
    void WatchPort(bool on);
    void AnswerDone(Clock::time_point now);
    bool GiveUpAnswer();
    void ListenForLateRest();
    void EndListening();
    void MeasureTurnaround(Clock::duration exchange);
    void ValidAnswer(Clock::time_point now);
    void ReportSilence();

    TVaComm& FPort;
    double FRate;
    bool FMaxRate;
    std::chrono::milliseconds FAnswerTimeout;
    TLiveBuf FLiveBuf;
    std::string FAnswer;       // what came since the request
    TAnswerWatch FAnswerWatch; // the rest of an answer as it arrives
    QTimer FPollTimer;         // the next request at the chosen rate
    QTimer FExchangeTimer;     // reads the answer when it can be whole, and gives it up
    QTimer FSilenceTimer;      // some seconds after the last valid answer: the controller is silent

    bool FInStep = false;
    bool FRunning = false;
    bool FExchangeOpen = false;
    TPollSlots FSlots;
    TAnswerTimes FTimes{Clock::time_point(), std::chrono::milliseconds(0)};
    Clock::time_point FLastReceived;
    bool FBadChecksum = false; // a frame of this exchange failed its check
    bool FListening = false;   // after an answer given up: waiting for the line to be quiet
    bool FLateCounted = false; // the answer given up is counted already
    int FRejectedChecksum = 0;
    int FRejectedIncomplete = 0;
    bool FOverran = false; // an answer still coming kept the line past its slot
    bool FRateReported = false;
    std::vector<double> FTurnarounds; // recent exchanges, in seconds of the slots they kept
    Clock::time_point FLastValid;     // the last valid answer, or the start of polling
    int FRejectedAtValid = 0;         // answers rejected until then
    bool FSilenceReported = false;
};
