#pragma once
// Rows on their way to the broker: taken from the logging thread without ever waiting on
// the network, handed to the publishing thread. The queue is bounded: while the broker is
// gone, the oldest rows give way to new ones, and are counted.
#include "logger/MqttMessages.h"

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <utility>

class TMqttQueue {
public:
    explicit TMqttQueue(std::size_t capacity) : FCapacity(capacity < 1 ? 1 : capacity) {}

    void Push(TMqttRow row) {
        {
            std::lock_guard lock(FMutex);
            if (FRows.size() >= FCapacity) {
                FRows.pop_front();
                ++FDropped;
            }
            FRows.emplace_back(++FLastId, std::move(row));
        }
        FWake.notify_one();
    }

    // The oldest row and its number, left in the queue until it has been published.
    std::optional<std::pair<std::uint64_t, TMqttRow>> Front() const {
        std::lock_guard lock(FMutex);
        if (FRows.empty())
            return std::nullopt;
        return FRows.front();
    }

    // Takes the row away once it has been published, unless it gave way meanwhile.
    void PopPublished(std::uint64_t id) {
        std::lock_guard lock(FMutex);
        if (!FRows.empty() && FRows.front().first == id)
            FRows.pop_front();
    }

    // Rows that will never be published (the run ends with the broker away).
    void DropAll() {
        std::lock_guard lock(FMutex);
        FDropped += int(FRows.size());
        FRows.clear();
    }

    // Waits until a Wake() comes (or, with forRows, a row is there), or until `until`.
    void WaitUntil(std::chrono::steady_clock::time_point until, bool forRows) {
        std::unique_lock lock(FMutex);
        FWake.wait_until(lock, until, [&] { return (forRows && !FRows.empty()) || FWoken; });
        FWoken = false;
    }

    void Wake() {
        {
            std::lock_guard lock(FMutex);
            FWoken = true;
        }
        FWake.notify_one();
    }

    int Dropped() const {
        std::lock_guard lock(FMutex);
        return FDropped;
    }

private:
    const std::size_t FCapacity;
    mutable std::mutex FMutex;
    std::condition_variable FWake;
    std::deque<std::pair<std::uint64_t, TMqttRow>> FRows;
    std::uint64_t FLastId = 0;
    bool FWoken = false;
    int FDropped = 0;
};

// At most one row per 1/rate seconds reaches the broker. Rows fall into slots of that length
// counted from the first; the first row of a slot passes. With the poll rate equal to the
// publish rate every round passes even when its timing wavers by up to half a period.
class TMqttRateGate {
public:
    using Clock = std::chrono::steady_clock;

    explicit TMqttRateGate(double rate) : FPeriod(1.0 / rate) {}

    bool Pass(Clock::time_point now) {
        if (!FStarted) {
            FStarted = true;
            FOrigin = now;
            FSlot = 0;
            return true;
        }
        const long long slot =
            std::llround(std::chrono::duration<double>(now - FOrigin).count() / FPeriod);
        if (slot <= FSlot)
            return false;
        FSlot = slot;
        return true;
    }

private:
    double FPeriod;
    bool FStarted = false;
    Clock::time_point FOrigin{};
    long long FSlot = 0;
};
