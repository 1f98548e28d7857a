// Ratios that hold on a busy machine: trials of two kinds taken in turn (A, B, A, B, ...),
// each long enough for the clock to measure it well, so that load from elsewhere falls on
// both alike; the figure is the median of the ratios pair by pair, with its spread.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <time.h>
#include <vector>

namespace bench {

// Trials shorter than this are lengthened: a ratio of two few-millisecond runs swings with
// every scheduling hiccup.
constexpr double ShortestTrialMs = 100;
constexpr int DefaultPairs = 15;

using Clock = std::chrono::steady_clock;

inline double MsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// What a trial measured, in milliseconds: the time its ratio is taken of (the wall clock's,
// or the CPU's where the machine's load would swamp the wall clock) and the wall clock's,
// over `units` of work (steps, draws) when the two kinds of trial do different amounts.
struct Cost {
    double ms = 0;
    double wallMs = 0;
    int units = 1;
};

// CPU time of the process or of the calling thread (CLOCK_PROCESS_CPUTIME_ID,
// CLOCK_THREAD_CPUTIME_ID): what the work itself took, whatever the waits for a core.
inline double CpuMs(clockid_t clock) {
    timespec t{};
    ::clock_gettime(clock, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// Times a piece of work by the calling thread's CPU and by the wall clock.
template <typename Work> Cost TimeOnThread(Work&& work, int units = 1) {
    const double cpu = CpuMs(CLOCK_THREAD_CPUTIME_ID);
    const Clock::time_point start = Clock::now();
    work();
    const double wall = MsSince(start);
    return {CpuMs(CLOCK_THREAD_CPUTIME_ID) - cpu, wall, units};
}

struct Ratio {
    double median = 0, q1 = 0, q3 = 0, min = 0, max = 0;
    int pairs = 0;
    double shortestMs = 0; // the shortest trial of either kind
};

// The value at fraction p of the sorted samples, between neighbours.
inline double Quantile(const std::vector<double>& sorted, double p) {
    const double at = p * double(sorted.size() - 1);
    const auto low = std::size_t(at);
    const std::size_t high = std::min(low + 1, sorted.size() - 1);
    return sorted[low] + (at - double(low)) * (sorted[high] - sorted[low]);
}

inline Ratio Summarize(std::vector<double> ratios, double shortestMs) {
    Ratio r;
    if (ratios.empty())
        return r;
    std::sort(ratios.begin(), ratios.end());
    r.median = Quantile(ratios, 0.5);
    r.q1 = Quantile(ratios, 0.25);
    r.q3 = Quantile(ratios, 0.75);
    r.min = ratios.front();
    r.max = ratios.back();
    r.pairs = int(ratios.size());
    r.shortestMs = shortestMs;
    return r;
}

// One line that scripts/bench reads by its key:
//   ratio KEY: median M, quartiles Q1-Q3, range MIN-MAX, N pairs, trials >= T ms (NOTE)
inline void Print(const char* key, const Ratio& r, const char* note) {
    std::printf("  ratio %s: median %.3f, quartiles %.3f-%.3f, range %.3f-%.3f, %d pairs, "
                "trials >= %.0f ms (%s)\n",
                key, r.median, r.q1, r.q3, r.min, r.max, r.pairs, r.shortestMs, note);
    std::fflush(stdout);
}

using Trial = std::function<Cost(int amount)>;

// The amount of work, doubled from start, at which the trial measures at least twice the
// shortest trial's time: on a loaded machine the same work can later take a third less.
inline int Lengthen(const Trial& trial, int start) {
    int amount = std::max(1, start);
    while (trial(amount).ms < ShortestTrialMs * 2)
        amount *= 2;
    return amount;
}

using Pairs = std::vector<std::pair<Cost, Cost>>;

// Pairs of trials, a then b, each after one of its kind not counted (caches, first
// allocation).
inline Pairs Alternate(int pairs, const std::function<Cost()>& a, const std::function<Cost()>& b) {
    a();
    b();
    Pairs costs;
    for (int i = 0; i < pairs; ++i) {
        const Cost ca = a();
        costs.emplace_back(ca, b());
    }
    return costs;
}

// a's time over b's, pair by pair, of the measured times or of the wall clock's.
inline Ratio RatioOf(const Pairs& costs, bool wall = false) {
    std::vector<double> ratios;
    double shortest = 1e300;
    for (const auto& [a, b] : costs) {
        ratios.push_back(wall ? (a.wallMs / a.units) / (b.wallMs / b.units)
                              : (a.ms / a.units) / (b.ms / b.units));
        shortest = std::min({shortest, wall ? a.wallMs : a.ms, wall ? b.wallMs : b.ms});
    }
    return Summarize(std::move(ratios), shortest);
}

// The total of one side's measured times, or of its wall-clock times.
inline double TotalMs(const Pairs& costs, bool first, bool wall = false) {
    double total = 0;
    for (const auto& [a, b] : costs) {
        const Cost& c = first ? a : b;
        total += wall ? c.wallMs : c.ms;
    }
    return total;
}

} // namespace bench
