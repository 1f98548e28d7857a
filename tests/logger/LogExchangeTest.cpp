// The logger's exchanges alone: their timing rules on a clock of the test's own, and what
// becomes of each kind of reply on a pseudo-terminal whose far end the test plays.
#include "logger/LogExchange.h"
#include "link/LiveFrame.h"
#include "tests/support/FarEnd.h"
#include "tests/support/WaitUntil.h"

#include <gtest/gtest.h>
#include <vector>

using namespace std::chrono_literals;

namespace {

const TLogClock::time_point T0{1000s};
// The request's 4 bytes and the answer's 17 at 19200 bit/s, ten bits a byte.
constexpr auto Bytes = std::chrono::nanoseconds(10'937'493);

TEST(LogExchangeTimes, TheFirstReadComesWhenTheWholeAnswerCanBeThereOrAtTheDeadline) {
    EXPECT_EQ(TAnswerTimes(T0, 50ms).FirstRead(), T0 + Bytes);
    EXPECT_EQ(TAnswerTimes(T0, 5ms).FirstRead(), T0 + 5ms);
}

TEST(LogExchangeTimes, AnAnswerBegunInTimeWithNoBadFrameHasItsByteTimesMore) {
    const TAnswerTimes times(T0, 50ms);
    const TLogClock::time_point deadline = T0 + 50ms;
    struct Case {
        TLogClock::time_point now;
        bool begun, badChecksum, arriving;
    };
    const Case cases[] = {
        {T0 + 49ms, false, false, true},
        {deadline - 1ns, false, true, true},
        {deadline, false, false, false},
        {deadline, true, false, true},
        {deadline + Bytes - 1ns, true, false, true},
        {deadline + Bytes, true, false, false},
        {deadline, true, true, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(times.StillArriving(c.now, c.begun, c.badChecksum), c.arriving)
            << (c.now - T0).count() << " ns, begun " << c.begun << ", bad " << c.badChecksum;
    EXPECT_EQ(times.NextCheck(T0 + 11ms), deadline);
    EXPECT_EQ(times.NextCheck(deadline), deadline + Bytes);
}

TEST(LogExchangeSlots, SlotsKeepTheirPlaceAndThoseMissedAreSkipped) {
    TPollSlots tens{T0, 10};
    EXPECT_EQ(tens.Next(T0), T0 + 100ms);
    EXPECT_EQ(tens.Next(T0 + 100ms + 3ms), T0 + 200ms); // a late tick does not move the rate
    EXPECT_EQ(tens.Next(T0 + 730ms), T0 + 700ms);       // held up: the missed slot's at once,
    EXPECT_EQ(tens.Next(T0 + 731ms), T0 + 800ms);       // then the rate again, no burst
    TPollSlots quarter{T0, 4};
    EXPECT_EQ(quarter.Next(T0 + 1ms), T0 + 250ms);
}

const std::vector<std::uint8_t> Request{0xC0, 0x04, 0x26, 0x15};
// 1.000, 1.500, 65.535 and 0.001, warm, 12.55 V.
const std::vector<std::uint8_t> Good{0xC0, 0x11, 0x27, 0x03, 0xE8, 0x05, 0xDC, 0xFF, 0xFF,
                                     0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0xC8, 0x74};

std::vector<std::uint8_t> Changed(std::vector<std::uint8_t> bytes, std::size_t at,
                                  std::uint8_t value) {
    bytes[at] = value;
    return bytes;
}

// The exchange alone on COM<port>, its far end played by the test.
struct ExchangeRig {
    explicit ExchangeRig(int number) : far(number), exchange(port, Options()) {
        port.SetPortNum(number);
        port.Open();
        exchange.OnAnswer = [this](const TLiveBuf& answer, TLogClock::time_point) {
            answers.push_back(LiveLambdas(answer));
        };
    }
    ~ExchangeRig() {
        exchange.Drop();
        port.Close();
    }
    static TLogOptions Options() {
        TLogOptions options;
        options.Rate = 10;
        options.AnswerTimeoutMs = 50;
        return options;
    }
    FarEnd far;
    TVaComm port;
    TLogExchange exchange;
    std::vector<std::array<float, 4>> answers;
};

// Each reply to one request, and the next request once the exchange is over (after an answer
// given up, once the line has been quiet for the settling time).
TEST(LogExchange, EachReplyIsTakenOrCountedByWhatWasWrongWithIt) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> reply;
        int answers, badChecksum, incomplete;
    };
    const Case cases[] = {
        {"a good answer", Good, 1, 0, 0},
        {"junk, then a good answer",
         [] {
             std::vector<std::uint8_t> bytes{0x55, 0xC0, 0x03};
             bytes.insert(bytes.end(), Good.begin(), Good.end());
             return bytes;
         }(),
         1, 0, 0},
        {"no answer", {}, 0, 0, 0},
        {"an answer cut short", {Good.begin(), Good.begin() + 9}, 0, 0, 1},
        {"a bad checksum", Changed(Good, 16, 0x75), 0, 1, 0},
        {"a frame of the wrong length", Changed(Good, 1, 0x10), 0, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExchangeRig rig(71);
        rig.exchange.Start();
        ASSERT_EQ(rig.far.Receive(Request.size()), Request);
        if (!c.reply.empty())
            rig.far.Send(c.reply);
        ASSERT_EQ(rig.far.Receive(Request.size(), 10000), Request);
        EXPECT_EQ(int(rig.answers.size()), c.answers);
        if (!rig.answers.empty()) {
            EXPECT_FLOAT_EQ(rig.answers[0][0], 1.000f);
            EXPECT_FLOAT_EQ(rig.answers[0][1], 1.500f);
            EXPECT_FLOAT_EQ(rig.answers[0][2], 65.535f);
            EXPECT_FLOAT_EQ(rig.answers[0][3], 0.001f);
        }
        EXPECT_EQ(rig.exchange.RejectedChecksum(), c.badChecksum);
        EXPECT_EQ(rig.exchange.RejectedIncomplete(), c.incomplete);
    }
}

// An answer cut short at its deadline is counted when it is given up; its rest, coming while
// the line settles, is the same answer and is not counted again, nor taken for the next.
TEST(LogExchange, TheRestOfAnAnswerGivenUpIsNotCountedAgain) {
    ExchangeRig rig(72);
    rig.exchange.Start();
    ASSERT_EQ(rig.far.Receive(Request.size()), Request);
    rig.far.Send({Good.begin(), Good.begin() + 9});
    ASSERT_TRUE(WaitUntil([&] { return rig.exchange.RejectedIncomplete() > 0; }, 10000));
    rig.far.Send({Good.begin() + 9, Good.end()});
    ASSERT_EQ(rig.far.Receive(Request.size(), 10000), Request);
    EXPECT_EQ(rig.exchange.RejectedIncomplete(), 1);
    EXPECT_EQ(rig.exchange.RejectedChecksum(), 0);
    EXPECT_TRUE(rig.answers.empty());
}

// An answer that comes only after its exchange was given up is counted once, however many
// pieces it comes in while the line settles.
TEST(LogExchange, ALateAnswerInPiecesIsCountedOnce) {
    ExchangeRig rig(73);
    rig.exchange.Start();
    ASSERT_EQ(rig.far.Receive(Request.size()), Request);
    ASSERT_TRUE(WaitUntil([&] { return rig.exchange.Settling(); }, 10000));
    EXPECT_EQ(rig.exchange.RejectedIncomplete(), 0) << "nothing came: a silent exchange";
    rig.far.Send({Good.begin(), Good.begin() + 6});
    ASSERT_TRUE(WaitUntil([&] { return rig.exchange.RejectedIncomplete() > 0; }, 10000));
    rig.far.Send({Good.begin() + 6, Good.begin() + 12});
    rig.far.Send({Good.begin() + 12, Good.end()});
    ASSERT_EQ(rig.far.Receive(Request.size(), 10000), Request);
    EXPECT_EQ(rig.exchange.RejectedIncomplete(), 1);
    EXPECT_TRUE(rig.answers.empty());
}

// The silence line counts the answers rejected since the last valid one: those before it
// were followed by a valid answer, and a controller that then falls silent sent nothing
// wrong meanwhile.
TEST(LogExchange, TheSilenceCountsOnlyTheAnswersRejectedSinceTheLastValidOne) {
    const std::vector<std::uint8_t> bad = Changed(Good, 16, 0x75);
    struct Case {
        const char* name;
        std::vector<std::vector<std::uint8_t>> replies; // one to each request, then silence
        int rejected, silentRejected;
    };
    const Case cases[] = {
        {"a bad checksum, a valid answer, silence", {bad, Good}, 1, 0},
        {"a bad checksum, a valid answer, a bad checksum, silence", {bad, Good, bad}, 2, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExchangeRig rig(74);
        std::vector<int> silences;
        rig.exchange.OnSilent = [&](std::chrono::seconds, int rejected) {
            silences.push_back(rejected);
        };
        rig.exchange.Start();
        for (const std::vector<std::uint8_t>& reply : c.replies) {
            ASSERT_EQ(rig.far.Receive(Request.size(), 10000), Request);
            rig.far.Send(reply);
        }
        ASSERT_TRUE(WaitUntil(
            [&] { return rig.exchange.Rejected() == c.rejected && rig.answers.size() == 1; },
            10000));
        ASSERT_TRUE(WaitUntil([&] { return !silences.empty(); }, 30000)) << "no silence said";
        EXPECT_EQ(silences, std::vector<int>{c.silentRejected});
    }
}

} // namespace
