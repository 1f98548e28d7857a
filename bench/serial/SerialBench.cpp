// The port component beside QSerialPort on one pseudo-terminal pair, in one run:
// (a) time from a byte written at the far end to the received-character handler running
//     on the main thread (median and 99th percentile);
// (b) throughput of byte-by-byte writes to the far end;
// (c) after the far end hung up: how soon the port closed itself, whether the main thread
//     ever stalled, and the CPU used.
// Each ratio comes from trials of the two ports in turn, each at least 100 ms long.
//   serial_bench [--pairs N]   N pairs of trials for each ratio (default 15)
#include "bench/PairedTrials.h"
#include "serial/VaComm.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QSerialPort>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <random>
#include <semaphore>
#include <stdexcept>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// A latency trial: about 250 ms at the writer's gaps of 20 to 300 us.
constexpr int kLatencyBytes = 1000;
constexpr int kWarmUpBytes = 100;
// Doubled until a write trial lasts long enough.
constexpr int kFirstWriteBytes = 200000;

double MicrosecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

// The far end: the master of a pseudo-terminal pair.
struct FarEnd {
    FarEnd() {
        master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        char name[128];
        if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0 ||
            ::ptsname_r(master, name, sizeof name) != 0)
            throw std::runtime_error("no pseudo-terminal");
        slave = name;
    }
    ~FarEnd() { HangUp(); }
    void HangUp() {
        if (master >= 0)
            ::close(master);
        master = -1;
    }
    int master = -1;
    std::string slave;
};

// What the measurements need of a port.
class BenchPort {
public:
    virtual ~BenchPort() = default;
    virtual const char* Name() const = 0;
    virtual void Open(const std::string& path) = 0;
    virtual void Close() = 0;
    virtual void OnReceived(std::function<void()> handler) = 0;
    virtual void TakeReceived() = 0;
    virtual void PutByte(std::uint8_t b) = 0;
};

class OurPort : public BenchPort {
public:
    const char* Name() const override { return "TVaComm"; }
    void Open(const std::string& path) override {
        FComm.SetDeviceName(path);
        FComm.SetBaudrate(br19200);
        FComm.Open();
    }
    void Close() override { FComm.Close(); }
    void OnReceived(std::function<void()> handler) override {
        FComm.OnRxChar = [handler](QObject*, std::uint32_t) { handler(); };
    }
    void TakeReceived() override { FComm.ReadText(); }
    void PutByte(std::uint8_t b) override { FComm.WriteChar(b); }
    TVaComm& Comm() { return FComm; }

private:
    TVaComm FComm;
};

class QtPort : public BenchPort {
public:
    const char* Name() const override { return "QSerialPort"; }
    void Open(const std::string& path) override {
        FPort.setPortName(QString::fromStdString(path));
        if (!FPort.open(QIODevice::ReadWrite))
            throw std::runtime_error("QSerialPort: " + FPort.errorString().toStdString());
        FPort.setBaudRate(19200);
        FPort.setDataBits(QSerialPort::Data8);
        FPort.setParity(QSerialPort::NoParity);
        FPort.setStopBits(QSerialPort::OneStop);
        FPort.setFlowControl(QSerialPort::NoFlowControl);
    }
    void Close() override { FPort.close(); }
    void OnReceived(std::function<void()> handler) override {
        QObject::disconnect(&FPort, &QSerialPort::readyRead, nullptr, nullptr);
        QObject::connect(&FPort, &QSerialPort::readyRead, handler);
    }
    void TakeReceived() override { FPort.readAll(); }
    void PutByte(std::uint8_t b) override { FPort.putChar(static_cast<char>(b)); }

private:
    QSerialPort FPort;
};

struct Latency {
    double median;
    double p99;
};

Latency Summarize(std::vector<double> samples) {
    std::sort(samples.begin(), samples.end());
    return {samples[samples.size() / 2], samples[samples.size() * 99 / 100]};
}

// One byte at a time from the far end, the next only after the handler has seen the
// last, at random small gaps so the main thread is asleep when a byte arrives. Returns the
// latencies in microseconds, the first few left out.
std::vector<double> MeasureLatency(BenchPort& port, FarEnd& far, int bytes, unsigned seed) {
    std::vector<double> round;
    round.reserve(static_cast<std::size_t>(bytes) + kWarmUpBytes);
    std::atomic<Clock::time_point> sentAt{};
    std::binary_semaphore seen{0};
    QEventLoop loop;
    port.OnReceived([&] {
        const double us = MicrosecondsSince(sentAt.load());
        port.TakeReceived();
        round.push_back(us);
        seen.release();
    });
    port.Open(far.slave);
    std::thread writer([&] {
        std::mt19937 random(seed);
        std::uniform_int_distribution<int> gap(20, 300);
        for (int i = 0; i < bytes + kWarmUpBytes; ++i) {
            std::this_thread::sleep_for(std::chrono::microseconds(gap(random)));
            const std::uint8_t b = static_cast<std::uint8_t>(i);
            sentAt = Clock::now();
            if (::write(far.master, &b, 1) != 1 || !seen.try_acquire_for(std::chrono::seconds(2)))
                break;
        }
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec();
    writer.join();
    port.Close();
    port.OnReceived([] {});
    if (round.size() < static_cast<std::size_t>(bytes) + kWarmUpBytes)
        throw std::runtime_error(std::string(port.Name()) + ": bytes went unreported");
    round.erase(round.begin(), round.begin() + kWarmUpBytes);
    return round;
}

// Bytes written one call each, burst bytes per event-loop turn (as a timer handler
// writes a frame), until the far end has read them all. Returns the CPU time the port
// took (the process's, less the far end's reader) and the wall-clock time: on a loaded
// machine the wall clock mostly measures the waits for a core.
bench::Cost MeasureWrites(BenchPort& port, FarEnd& far, int bytes, int burst) {
    port.Open(far.slave);
    QEventLoop loop;
    std::atomic<long> misplaced = 0;
    std::atomic<Clock::time_point> lastByteAt{};
    std::atomic<double> readerCpuMs = 0;
    std::thread reader([&] {
        const double cpuAtStart = bench::CpuMs(CLOCK_THREAD_CPUTIME_ID);
        long count = 0;
        std::uint8_t chunk[4096];
        while (count < bytes) {
            pollfd fd{far.master, POLLIN, 0};
            if (::poll(&fd, 1, 2000) <= 0)
                break;
            const ssize_t n = ::read(far.master, chunk, sizeof chunk);
            for (ssize_t i = 0; i < n; ++i, ++count)
                if (chunk[i] != static_cast<std::uint8_t>(count))
                    ++misplaced;
        }
        lastByteAt = Clock::now();
        readerCpuMs = bench::CpuMs(CLOCK_THREAD_CPUTIME_ID) - cpuAtStart;
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    int sent = 0;
    QTimer producer;
    QObject::connect(&producer, &QTimer::timeout, [&] {
        for (int i = 0; i < burst && sent < bytes; ++i, ++sent)
            port.PutByte(static_cast<std::uint8_t>(sent));
        if (sent == bytes)
            producer.stop();
    });
    const Clock::time_point start = Clock::now();
    const double cpuAtStart = bench::CpuMs(CLOCK_PROCESS_CPUTIME_ID);
    producer.start(0);
    loop.exec();
    reader.join();
    const double cpuMs = bench::CpuMs(CLOCK_PROCESS_CPUTIME_ID) - cpuAtStart - readerCpuMs;
    port.Close();
    if (misplaced > 0)
        throw std::runtime_error(std::string(port.Name()) + ": bytes out of place");
    return {cpuMs, std::chrono::duration<double, std::milli>(lastByteAt.load() - start).count()};
}

std::chrono::microseconds ProcessCpuTime() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return std::chrono::seconds(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           std::chrono::microseconds(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

struct HangUpFigures {
    double closedAfterMs = -1; // until the port had closed itself
    double longestGapMs = 0;   // between two 100 ms ticks
    double cpuMs = 0;          // of the whole process over the second
};

// One second after the far end hung up, while a timer keeps queueing a 4-byte request
// every 100 ms. The port's "disconnected" error reaches the loop here, where the
// program's error report would show it.
HangUpFigures MeasureHangUp(OurPort& port, FarEnd& far) {
    port.Open(far.slave);
    far.HangUp();
    HangUpFigures figures;
    Clock::time_point lastTick = Clock::now();
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        figures.longestGapMs = std::max(figures.longestGapMs, MicrosecondsSince(lastTick) / 1000);
        lastTick = Clock::now();
        for (std::uint8_t b : {0xC0, 0x04, 0x26, 0x15})
            port.PutByte(b);
    });
    poll.start(100);
    const Clock::time_point start = Clock::now();
    const auto before = ProcessCpuTime();
    while (Clock::now() - start < std::chrono::seconds(1)) {
        try {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        } catch (const EVaCommError&) {
        }
        if (figures.closedAfterMs < 0 && !port.Comm().Active())
            figures.closedAfterMs = MicrosecondsSince(start) / 1000;
    }
    figures.cpuMs = std::chrono::duration<double, std::milli>(ProcessCpuTime() - before).count();
    port.Close();
    return figures;
}

// Latency trials of the two ports in turn: the ratios of their medians and of their 99th
// percentiles pair by pair, and every sample of each port for its own figures.
void CompareLatency(OurPort& ours, QtPort& qt, FarEnd& far, int pairs) {
    std::vector<double> ourSamples, qtSamples, medianRatios, p99Ratios;
    double shortestMs = 1e300;
    unsigned seed = 0;
    auto trial = [&](BenchPort& port, std::vector<double>& all) {
        const Clock::time_point start = Clock::now();
        std::vector<double> samples = MeasureLatency(port, far, kLatencyBytes, ++seed);
        shortestMs = std::min(shortestMs, bench::MsSince(start));
        all.insert(all.end(), samples.begin(), samples.end());
        return Summarize(std::move(samples));
    };
    for (int i = 0; i < pairs; ++i) {
        const Latency a = trial(ours, ourSamples);
        const Latency b = trial(qt, qtSamples);
        medianRatios.push_back(a.median / b.median);
        p99Ratios.push_back(a.p99 / b.p99);
    }
    const Latency a = Summarize(ourSamples);
    const Latency b = Summarize(qtSamples);
    std::printf("(a) far-end byte -> handler on the main thread, %d pairs of %d bytes each\n",
                pairs, kLatencyBytes);
    std::printf("    %-12s median %7.1f us   p99 %7.1f us\n", ours.Name(), a.median, a.p99);
    std::printf("    %-12s median %7.1f us   p99 %7.1f us\n", qt.Name(), b.median, b.p99);
    bench::Print("latency-median", bench::Summarize(medianRatios, shortestMs),
                 "TVaComm/QSerialPort, below 1: faster");
    bench::Print("latency-p99", bench::Summarize(p99Ratios, shortestMs),
                 "TVaComm/QSerialPort, below 1: faster");
}

// Write trials of the two ports in turn, each long enough for both: the ratio of the
// peer's time to ours, above 1 when ours is faster, by the wall clock and by CPU time.
void CompareWrites(OurPort& ours, QtPort& qt, FarEnd& far, int burst, int pairs) {
    auto trial = [&](BenchPort& port) {
        return [&port, &far, burst](int bytes) { return MeasureWrites(port, far, bytes, burst); };
    };
    const int bytes = std::max(bench::Lengthen(trial(ours), kFirstWriteBytes),
                               bench::Lengthen(trial(qt), kFirstWriteBytes));
    const bench::Pairs costs = bench::Alternate(
        pairs, [&] { return trial(qt)(bytes); }, [&] { return trial(ours)(bytes); });
    std::printf("(b) byte-by-byte writes, %d pairs of %d bytes each, %d per event-loop turn\n",
                pairs, bytes, burst);
    for (bool first : {false, true})
        std::printf("    %-12s %10.0f bytes/s, %10.0f bytes per CPU second\n",
                    first ? qt.Name() : ours.Name(),
                    pairs * 1000.0 * bytes / bench::TotalMs(costs, first, true),
                    pairs * 1000.0 * bytes / bench::TotalMs(costs, first));
    const std::string key = "writes-" + std::to_string(burst);
    bench::Print(key.c_str(), bench::RatioOf(costs, true),
                 "QSerialPort time/TVaComm time, wall clock, above 1: faster");
    bench::Print((key + "-cpu").c_str(), bench::RatioOf(costs),
                 "the same by CPU time, which the write thread spends waiting awake for a run");
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    int pairs = bench::DefaultPairs;
    for (int i = 1; i + 1 < argc; ++i)
        if (!std::strcmp(argv[i], "--pairs"))
            pairs = std::max(1, std::atoi(argv[++i]));
    try {
        FarEnd far;
        OurPort ours;
        QtPort qt;
        std::printf("serial bench on %s (one pseudo-terminal pair)\n", far.slave.c_str());
        CompareLatency(ours, qt, far, pairs);
        for (int burst : {16, 1024})
            CompareWrites(ours, qt, far, burst, pairs);

        const HangUpFigures hangUp = MeasureHangUp(ours, far);
        std::printf("(c) after a hang-up, with a request every 100 ms: closed itself after "
                    "%.1f ms; largest gap between ticks %.1f ms; process CPU over 1 s %.1f ms\n",
                    hangUp.closedAfterMs, hangUp.longestGapMs, hangUp.cpuMs);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "serial_bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
