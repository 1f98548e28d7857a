// The hand-over to the main thread, its errors, Close while data streams in, a device
// that hangs up, and many open/close cycles.
#include "SerialTestSupport.h"
#include "serial/VaComm.h"
#include "tools/ControllerEmulator.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <fstream>
#include <gtest/gtest.h>
#include <thread>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

constexpr int kPort = 151;

class ScriptedThread : public TVaThread {
public:
    explicit ScriptedThread(std::function<void(ScriptedThread&)> script)
        : FScript(std::move(script)) {}
    ~ScriptedThread() override { WaitFor(); }
    using TVaThread::Synchronize;

protected:
    void Execute() override { FScript(*this); }

private:
    std::function<void(ScriptedThread&)> FScript;
};

bool OnMainThread() {
    return QThread::currentThread() == QCoreApplication::instance()->thread();
}

// Waits (without running the event loop) until count hand-overs are queued.
bool WaitForPending(std::size_t count = 1, std::chrono::milliseconds timeout = 2s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (TVaHandOver::Instance().PendingCount() < count) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(100us);
    }
    return true;
}

// Delivers the hand-over's posted events of one type, returning the error one raised.
// Without the program's top-level report, this is where such an error surfaces.
std::string DeliverCatching(QEvent::Type type, std::chrono::milliseconds timeout = 2s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        try {
            QCoreApplication::sendPostedEvents(&TVaHandOver::Instance(), type);
        } catch (const std::exception& e) {
            return e.what();
        }
        std::this_thread::sleep_for(1ms);
    }
    return "(nothing raised)";
}

TEST(HandOver, RunsOnTheMainThreadWhileTheWorkerWaits) {
    std::atomic<bool> ranOnMain = false;
    std::atomic<bool> workerGoesOn = false;
    ScriptedThread thread([&](ScriptedThread& self) {
        self.Synchronize([&] {
            std::this_thread::sleep_for(20ms);
            ranOnMain = OnMainThread();
        });
        workerGoesOn = true;
    });
    thread.Start();
    EXPECT_TRUE(RunEventsUntil([&] { return workerGoesOn.load(); }));
    EXPECT_TRUE(ranOnMain);
}

TEST(HandOver, AThreadWaitRunsHandOversButNoTimerTick) {
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start(0);
    RunEventsUntil([&] { return ticks > 0; });
    int handed = 0;
    ScriptedThread thread([&](ScriptedThread& self) {
        for (int i = 0; i < 3; ++i)
            self.Synchronize([&] { ++handed; });
    });
    const int ticksBefore = ticks;
    thread.Start();
    thread.WaitFor();
    EXPECT_EQ(handed, 3);
    EXPECT_EQ(ticks, ticksBefore);
}

TEST(HandOver, AnErrorFromTheEventLoopReleasesTheWorkerThenReachesTheCaller) {
    std::atomic<bool> released = false;
    ScriptedThread thread([&](ScriptedThread& self) {
        self.Synchronize([] { throw EVaCommError("from the loop"); });
        released = true;
    });
    thread.Start();
    EXPECT_EQ(DeliverCatching(TVaHandOver::WakeEventType()), "from the loop");
    thread.WaitFor();
    EXPECT_TRUE(released);
}

TEST(HandOver, AnErrorInsideAThreadWaitIsRaisedLaterFromTheEventLoop) {
    ScriptedThread thread([](ScriptedThread& self) {
        self.Synchronize([] { throw EVaCommError("during the wait"); });
    });
    thread.Start();
    ASSERT_TRUE(WaitForPending());
    EXPECT_NO_THROW(thread.WaitFor());
    EXPECT_EQ(DeliverCatching(TVaHandOver::ReraiseEventType()), "during the wait");
}

TEST(HandOver, WithoutSyncWorkRunsOnTheWorkerAndErrorsStillReachTheLoop) {
    std::atomic<bool> ranOnMain = true;
    ScriptedThread thread([&](ScriptedThread& self) {
        self.Synchronize([&] { ranOnMain = OnMainThread(); });
        self.Synchronize([] { throw EVaCommError("on the worker"); });
    });
    thread.SetSync(false);
    thread.Start();
    thread.WaitFor();
    EXPECT_FALSE(ranOnMain);
    EXPECT_EQ(DeliverCatching(TVaHandOver::ReraiseEventType()), "on the worker");
}

class StreamTest : public ::testing::Test {
protected:
    void SetUp() override { home.Alias(kPort, pty.SlavePath()); }

    void Open() {
        comm.SetPortNum(kPort);
        comm.SetBaudrate(br19200);
        comm.Open();
    }

    TempConfigHome home;
    PtyPair pty;
    TVaComm comm;
};

TEST_F(StreamTest, AnOnRxCharErrorReachesTheLoopAndDeliveryGoesOn) {
    std::string received;
    comm.OnRxChar = [&](QObject*, std::uint32_t) {
        received += comm.ReadText();
        if (received == "x")
            throw EVaCommError("handler failed");
    };
    Open();
    pty.Write("x");
    EXPECT_EQ(DeliverCatching(TVaHandOver::WakeEventType()), "handler failed");
    pty.Write("y");
    EXPECT_TRUE(RunEventsUntil([&] { return received == "xy"; }));
}

TEST_F(StreamTest, AnOnOpenErrorDoesNotLeaveOpen) {
    comm.OnOpen = [](QObject*) { throw EVaCommError("open handler"); };
    EXPECT_NO_THROW(Open());
    EXPECT_TRUE(comm.Active());
    EXPECT_EQ(DeliverCatching(TVaHandOver::ReraiseEventType()), "open handler");
}

TEST_F(StreamTest, AnOnRxCharErrorDuringCloseIsRaisedAfterIt) {
    comm.OnRxChar = [](QObject*, std::uint32_t) { throw EVaCommError("while closing"); };
    Open();
    pty.Write("x");
    ASSERT_TRUE(WaitForPending());
    EXPECT_NO_THROW(comm.Close());
    EXPECT_FALSE(comm.Active());
    EXPECT_EQ(DeliverCatching(TVaHandOver::ReraiseEventType()), "while closing");
}

// Whoever finds the line gone first (the event thread, the write thread, or a direct
// write on the main thread), the port closes itself from the main thread, once, and can
// be opened again when a device is back.
TEST(HangUp, ThePortClosesItselfOnceWhoeverFindsTheLineGone) {
    struct Case {
        const char* name;
        TVaCommEvents events;
        bool direct;
    };
    const Case cases[] = {{"event thread", {ceRxChar, ceError}, false},
                          {"write thread", {}, false},
                          {"direct write", {}, true}};
    TempConfigHome home;
    for (const Case& c : cases) {
        PtyPair pty;
        home.Alias(kPort, pty.SlavePath());
        TVaComm comm;
        comm.SetPortNum(kPort);
        comm.SetMonitorEvents(c.events);
        comm.SetDirectWrite(c.direct);
        std::vector<std::string> calls;
        comm.OnClose = [&](QObject*) {
            calls.push_back(comm.Active() ? "Close, active" : "Close");
        };
        comm.OnHangUp = [&](QObject*) { calls.push_back("HangUp"); };
        const int threads = ThreadCount();
        comm.Open();
        pty.HangUp();

        // A poll request every 100 ms keeps meeting the dead line.
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            for (std::uint8_t b : {0xC0, 0x04, 0x26, 0x15})
                comm.WriteChar(b);
        });
        poll.start(100);
        std::vector<std::string> errors;
        EXPECT_TRUE(RunEventsCollecting(errors, [&] { return !comm.Active(); })) << c.name;
        RunEventsCollecting(
            errors, [] { return false; }, 300ms);
        poll.stop();
        EXPECT_EQ(calls, (std::vector<std::string>{"Close", "HangUp"})) << c.name;
        EXPECT_EQ(errors,
                  std::vector<std::string>{"Device disconnected (" + home.AliasPath(kPort) + ")."})
            << c.name;
        EXPECT_EQ(ThreadCount(), threads) << c.name;
        EXPECT_FALSE(comm.WriteChar('x')) << c.name;

        PtyPair back;
        home.Alias(kPort, back.SlavePath());
        comm.Open();
        comm.WriteText("ok");
        EXPECT_EQ(back.Read(2, 2s), "ok") << c.name;
    }
}

namespace {
// Writes chunks on a line whose far end does not read until the write queue holds less
// room than a chunk; false when it never fills.
bool FillWriteQueue(TVaComm& comm, const std::string& chunk) {
    const int full = comm.Buffers()->WriteSize() - int(chunk.size());
    for (int i = 0; i < 400 && comm.WriteBufUsed() <= full; ++i) {
        comm.WriteText(chunk);
        RunEventsFor(1ms);
    }
    return comm.WriteBufUsed() > full;
}
} // namespace

// A writer waiting for room in the queue when the line hangs up is let go: no "Output
// buffer is full" follows a second later.
TEST(HangUp, AWriterWaitingForRoomIsLetGo) {
    TempConfigHome home;
    PtyPair pty;
    home.Alias(kPort, pty.SlavePath());
    TVaComm comm;
    comm.SetPortNum(kPort);
    comm.Open();
    const std::string chunk(1024, 'q');
    ASSERT_TRUE(FillWriteQueue(comm, chunk)) << "the device never filled up";

    pty.HangUp();
    std::vector<std::string> errors;
    try {
        comm.WriteText(chunk); // taken if the write thread made room before it saw the end
    } catch (const EVaCommError& e) {
        errors.emplace_back(e.what());
    }
    EXPECT_TRUE(RunEventsCollecting(errors, [&] { return !comm.Active(); }));
    EXPECT_EQ(errors,
              std::vector<std::string>{"Device disconnected (" + home.AliasPath(kPort) + ")."});
}

// Whether the thread is asleep (waiting), as the kernel tells it.
bool Asleep(pid_t tid) {
    std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
    const std::string line((std::istreambuf_iterator<char>(stat)), {});
    const auto end = line.rfind(')'); // the name may hold spaces and parentheses
    return end != std::string::npos && end + 2 < line.size() && line[end + 2] == 'S';
}

// A writer already waiting for room when the line hangs up returns soon after, not when
// its write timeout runs out: an adapter pulled mid-write must not freeze the main thread
// for the whole timeout.
TEST(HangUp, AWriterWaitingForRoomReturnsSoonAfterTheHangUpNotAtItsTimeout) {
    TempConfigHome home;
    PtyPair pty;
    home.Alias(kPort, pty.SlavePath());
    TVaComm comm;
    comm.SetPortNum(kPort);
    comm.Buffers()->SetWriteTimeout(5000);
    comm.Open();
    const std::string chunk(1024, 'q');
    ASSERT_TRUE(FillWriteQueue(comm, chunk)) << "the device never filled up";

    // The far end hangs up once the main thread sleeps inside a write that finds no room.
    // The driver may still make room now and then (its buffers settle after the fill):
    // a write taken before the hang-up is followed by the next one.
    using Clock = std::chrono::steady_clock;
    const pid_t mainThread = ::gettid();
    std::atomic<bool> writing = false;
    std::atomic<bool> hungUp = false;
    Clock::time_point hungUpAt;
    std::thread farEnd([&] {
        while (!writing || !Asleep(mainThread))
            std::this_thread::sleep_for(1ms);
        hungUpAt = Clock::now();
        pty.HangUp();
        hungUp = true;
    });
    writing = true;
    std::vector<std::string> errors;
    try {
        for (int i = 0; i < 1000 && comm.WriteText(chunk) && !hungUp; ++i) {
        }
    } catch (const EVaCommError& e) {
        errors.emplace_back(e.what());
    }
    const Clock::time_point returnedAt = Clock::now();
    farEnd.join();
    const auto waitedMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(returnedAt - hungUpAt).count();
    EXPECT_LE(hungUpAt, returnedAt) << "no write was left waiting for the hang-up";
    EXPECT_LT(waitedMs, 1500) << "the write waited out its 5 s timeout after the hang-up";
    EXPECT_TRUE(RunEventsCollecting(errors, [&] { return !comm.Active(); }));
    EXPECT_EQ(errors,
              std::vector<std::string>{"Device disconnected (" + home.AliasPath(kPort) + ")."});
}

// A handler may delete its own port, whichever way its event came: the program goes on,
// the port's threads end and its device is released, no later event of the dead port
// runs a handler, and another port opens the same line at once.
TEST(DeleteInHandler, APortDeletedByItsOwnHandlerIsReleasedAndTheLineOpensAgain) {
    enum class Via { EventThread, Either, WithoutHandOver, WriteThread };
    struct Case {
        const char* name;
        Via via;
        int rounds;
    };
    const Case cases[] = {
        {"OnRxChar handed over by the event thread", Via::EventThread, 1},
        {"OnRxChar from the main thread's watch or the event thread", Via::Either, 3},
        {"OnRxChar on the event thread, without the hand-over", Via::WithoutHandOver, 1},
        {"OnTxEmpty handed over by the write thread", Via::WriteThread, 1}};
    TempConfigHome home;
    PtyPair pty;
    home.Alias(kPort, pty.SlavePath());
    for (const Case& c : cases) {
        for (int round = 0; round < c.rounds; ++round) {
            // A port that waited inside its handler for its own threads would hang the round;
            // the guard's thread is there for both counts of threads.
            HangGuard guard(std::string("deleting the port in its handler (") + c.name + ")", 60s);
            const int threads = ThreadCount();
            const int descriptors = OpenDescriptorCount();
            auto* comm = new TVaComm;
            comm->SetPortNum(kPort);
            comm->SetSyncThreads(c.via != Via::WithoutHandOver);
            std::atomic<int> calls = 0;
            std::atomic<bool> deleted = false;
            // Whatever the handler needs afterwards is taken before the delete: the
            // handler itself belongs to the port.
            const auto deleteSender = [&](QObject* sender) {
                std::atomic<bool>* const done = &deleted;
                ++calls;
                delete static_cast<TVaComm*>(sender);
                *done = true;
            };
            if (c.via == Via::WriteThread)
                comm->OnTxEmpty = deleteSender;
            else
                comm->OnRxChar = [=](QObject* sender, std::uint32_t) { deleteSender(sender); };
            comm->Open();
            if (c.via == Via::WriteThread) {
                ASSERT_TRUE(comm->WriteChar('a'));
                EXPECT_EQ(pty.Read(1, 2s), "a");
            } else {
                pty.Write("xy");
            }
            if (c.via == Via::EventThread || c.via == Via::WriteThread) {
                ASSERT_TRUE(WaitForPending()) << c.name;
            }
            ASSERT_TRUE(RunEventsUntil([&] { return deleted.load(); })) << c.name;
            EXPECT_TRUE(RunEventsUntil([&] { return ThreadCount() == threads; }))
                << c.name << ": " << ThreadCount() - threads << " threads left";
            EXPECT_EQ(OpenDescriptorCount(), descriptors) << c.name;
            pty.Write("z");
            RunEventsFor(50ms);
            EXPECT_EQ(calls, 1) << c.name;

            TVaComm again;
            again.SetPortNum(kPort);
            again.Open();
            ASSERT_TRUE(again.WriteText("ok"));
            EXPECT_EQ(pty.Read(2, 2s), "ok") << c.name;
            again.PurgeRead();
            pty.Write("back");
            EXPECT_TRUE(RunEventsUntil([&] { return again.ReadBufUsed() == 4; })) << c.name;
            EXPECT_EQ(again.ReadText(), "back") << c.name;
        }
    }
}

// A far end that writes without pause until stopped.
class Streamer {
public:
    explicit Streamer(int fd)
        : FThread([this, fd] {
              const std::string frame(17, '\x55');
              while (!FStop) {
                  if (::write(fd, frame.data(), frame.size()) < 0)
                      std::this_thread::sleep_for(1ms);
                  std::this_thread::sleep_for(200us);
              }
          }) {}
    ~Streamer() {
        FStop = true;
        FThread.join();
    }

private:
    std::atomic<bool> FStop = false;
    std::thread FThread;
};

TEST_F(StreamTest, StressOpenCloseWhileTheFarEndStreams) {
    if (qEnvironmentVariable("UEGO_STRESS") != "1")
        GTEST_SKIP() << "set UEGO_STRESS=1 to run (scripts/test --stress)";
    comm.SetPortNum(kPort);
    std::size_t received = 0;
    int events = 0;
    comm.OnRxChar = [&](QObject*, std::uint32_t) {
        ++events;
        received += comm.ReadText().size();
    };
    Streamer streamer(pty.Master());
    const int descriptors = OpenDescriptorCount();
    const int threads = ThreadCount();
    for (int cycle = 0; cycle < 200; ++cycle) {
        comm.Open();
        RunEventsFor(std::chrono::milliseconds(cycle % 5));
        comm.WriteChar(static_cast<std::uint8_t>(cycle));
        comm.Close();
    }
    EXPECT_EQ(OpenDescriptorCount(), descriptors);
    EXPECT_EQ(ThreadCount(), threads);
    EXPECT_GT(events, 0);
    EXPECT_GT(received, 0u);
}

class EmulatorTest : public ::testing::Test {
protected:
    EmulatorTest() {
        sim::EmulatorOptions options;
        options.port = kPort;
        options.warmupSeconds = 0;
        emulator = std::make_unique<sim::ControllerEmulator>(options);
    }

    TempConfigHome home;
    std::unique_ptr<sim::ControllerEmulator> emulator;
};

// Splits a stream of live data replies into frames and checks each one.
int GoodLiveFrames(const std::string& stream) {
    int good = 0;
    for (std::size_t at = 0; at + 17 <= stream.size(); at += 17) {
        const auto* frame = reinterpret_cast<const std::uint8_t*>(stream.data() + at);
        if (frame[0] == 0xC0 && sim::Checksum(frame, 16) == frame[16])
            ++good;
    }
    return good;
}

TEST_F(EmulatorTest, CloseWhileStreamingRunsThePendingHandOverAndNoTimerTick) {
    emulator->Start();
    TVaComm comm;
    comm.SetPortNum(kPort);
    comm.SetBaudrate(br19200);
    std::string received;
    int rxEvents = 0;
    comm.OnRxChar = [&](QObject*, std::uint32_t count) {
        EXPECT_GT(count, 0u);
        ++rxEvents;
        received += comm.ReadText();
    };
    comm.OnTxEmpty = [](QObject*) {}; // so that the write thread hands its report over
    comm.Open();
    const auto poll = [&] {
        for (std::uint8_t b : {0xC0, 0x04, 0x26, 0x15})
            comm.WriteChar(b);
    };
    QTimer pollTimer;
    QObject::connect(&pollTimer, &QTimer::timeout, poll);
    pollTimer.start(20);
    int ticks = 0;
    QTimer tickTimer;
    QObject::connect(&tickTimer, &QTimer::timeout, [&] { ++ticks; });
    tickTimer.start(0);

    EXPECT_TRUE(RunEventsUntil([&] { return received.size() >= 10 * 17; }));
    EXPECT_GE(GoodLiveFrames(received), 9);
    // Let the last poll's hand-overs finish, so the next request leaves at once.
    pollTimer.stop();
    RunEventsFor(50ms);

    bool pendingAtClose = false;
    int ticksDuringClose = -1;
    int rxDuringClose = -1;
    double closeMs = 0;
    QEventLoop loop;
    QTimer::singleShot(0, &loop, [&] {
        received.clear();
        // One request queued whole; then wait for the write thread's queue-empty report
        // and the reply's received-character event.
        comm.WriteText(std::string("\xC0\x04\x26\x15", 4));
        pendingAtClose = WaitForPending(2);
        const int ticksBefore = ticks;
        const int rxBefore = rxEvents;
        closeMs = MillisecondsOf([&] { comm.Close(); });
        ticksDuringClose = ticks - ticksBefore;
        rxDuringClose = rxEvents - rxBefore;
        loop.quit();
    });
    loop.exec();
    EXPECT_TRUE(pendingAtClose);
    EXPECT_EQ(ticksDuringClose, 0);
    EXPECT_EQ(rxDuringClose, 1) << "the pending hand-over ran inside Close";
    EXPECT_GE(closeMs, 300.0);
    EXPECT_FALSE(comm.Active());
    EXPECT_GT(emulator->LiveRequestCount(), 10u);
}

} // namespace
