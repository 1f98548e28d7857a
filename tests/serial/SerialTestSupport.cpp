/*
 * Support for the serial tests. TempConfigHome points XDG_CONFIG_HOME at a new temporary folder
 * holding uego-interface/ports, where COMn symbolic links alias ports; it restores the variable
 * and removes the folder when it ends. PtyPair opens a pseudo-terminal, and the code under test
 * uses its slave path while the test reads and writes the master by polling. The RunEvents helpers
 * drive the Qt event loop until a condition holds or a deadline passes. Descriptor and thread
 * counts come from /proc, and HangGuard ends the process if a call does not return in time.
 */
#include "SerialTestSupport.h"

#include "serial/VaTypes.h"

#include <QCoreApplication>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <stdexcept>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

TempConfigHome::TempConfigHome() {
    // mkdtemp replaces the XXXXXX in place, so afterwards the array holds the path of the folder
    // it created.
    char pattern[] = "/tmp/uego-serial-test-XXXXXX";
    if (!::mkdtemp(pattern))
        throw std::runtime_error("mkdtemp failed");
    FDir = pattern;
    // The previous value is kept so that the destructor can restore it rather than unset it.
    if (const char* old = std::getenv("XDG_CONFIG_HOME")) {
        FHadOldValue = true;
        FOldValue = old;
    }
    ::setenv("XDG_CONFIG_HOME", FDir.c_str(), 1);
    fs::create_directories(FDir + "/uego-interface/ports");
}

TempConfigHome::~TempConfigHome() {
    if (FHadOldValue)
        ::setenv("XDG_CONFIG_HOME", FOldValue.c_str(), 1);
    else
        ::unsetenv("XDG_CONFIG_HOME");
    std::error_code ec;
    // The error_code overload keeps the destructor from throwing if removal fails.
    fs::remove_all(FDir, ec);
}

std::string TempConfigHome::AliasPath(int port) const {
    return FDir + "/uego-interface/ports/COM" + std::to_string(port);
}

void TempConfigHome::Alias(int port, const std::string& target) const {
    std::error_code ec;
    // create_symlink fails on an existing path, so any earlier alias is removed first; a missing
    // one is ignored through ec.
    fs::remove(AliasPath(port), ec);
    fs::create_symlink(target, AliasPath(port));
}

PtyPair::PtyPair() {
    // Non-blocking, so Write and Read below poll instead of blocking on the master.
    FMaster = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    char name[128];
    if (FMaster < 0 || ::grantpt(FMaster) != 0 || ::unlockpt(FMaster) != 0 ||
        ::ptsname_r(FMaster, name, sizeof name) != 0)
        throw std::runtime_error("pseudo-terminal not available");
    FSlavePath = name;
}

PtyPair::~PtyPair() {
    HangUp();
}

// Closing the master hangs up the slave side; setting -1 stops the destructor from closing it a
// second time.
void PtyPair::HangUp() {
    if (FMaster >= 0)
        ::close(FMaster);
    FMaster = -1;
}

void PtyPair::Write(const std::string& bytes) const {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(FMaster, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else {
            // When write takes nothing, it waits up to 10 ms for room and then tries again; there
            // is no deadline, so it returns only once every byte is written.
            pollfd fd{FMaster, POLLOUT, 0};
            ::poll(&fd, 1, 10);
        }
    }
}

std::string PtyPair::Read(std::size_t count, std::chrono::milliseconds timeout) const {
    std::string bytes;
    const auto deadline = Clock::now() + timeout;
    // May return fewer bytes than count at the deadline, and more than count, since each read
    // takes up to 4096 bytes.
    while (bytes.size() < count && Clock::now() < deadline) {
        pollfd fd{FMaster, POLLIN, 0};
        if (::poll(&fd, 1, 5) <= 0 || !(fd.revents & POLLIN))
            continue;
        char chunk[4096];
        const ssize_t n = ::read(FMaster, chunk, sizeof chunk);
        if (n > 0)
            bytes.append(chunk, static_cast<std::size_t>(n));
    }
    return bytes;
}

std::string PtyPair::ReadUntilQuiet(std::chrono::milliseconds quiet) const {
    std::string bytes;
    for (;;) {
        // Each Read lasts a whole quiet period unless 1 MiB arrives; the loop ends at the first
        // period that brings nothing.
        const std::string more = Read(1 << 20, quiet);
        if (more.empty())
            return bytes;
        bytes += more;
    }
}

bool RunEventsUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    // done is checked before the deadline, so a condition that already holds returns true at once.
    while (!done()) {
        if (Clock::now() > deadline)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

bool RunEventsCollecting(std::vector<std::string>& errors, const std::function<bool()>& done,
                         std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (!done()) {
        if (Clock::now() > deadline)
            return false;
        try {
            // An exception thrown out of an event handler is collected rather than ending the
            // test, and the loop keeps running.
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        } catch (const std::exception& e) {
            errors.emplace_back(e.what());
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

void RunEventsFor(std::chrono::milliseconds duration) {
    const auto end = Clock::now() + duration;
    // The extra second keeps the deadline from ending the wait before end is reached.
    RunEventsUntil([&] { return Clock::now() >= end; }, duration + std::chrono::seconds(1));
}

int OpenDescriptorCount() {
    int count = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd"))
        ++count;
    return count;
}

int ThreadCount() {
    // A sanitizer starts a thread of its own with the process's first new thread; start
    // one first so that it is in the count before any baseline is taken.
    static const bool warmedUp = [] {
        std::thread([] {}).join();
        return true;
    }();
    (void)warmedUp;
    int count = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/task"))
        ++count;
    return count;
}

double MillisecondsOf(const std::function<void()>& fn) {
    const auto start = Clock::now();
    fn();
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

HangGuard::HangGuard(std::string what, std::chrono::seconds limit) : FWhat(std::move(what)) {
    FWatch = std::thread([this, limit] {
        std::unique_lock lock(FMutex);
        // wait_for with a predicate returns true only if Done came within the limit. Otherwise
        // _Exit ends the process without unwinding, since the hung call cannot be interrupted.
        if (FChanged.wait_for(lock, limit, [this] { return FDone; }))
            return;
        std::fprintf(stderr, "Failure: %s did not return within %lld s: it hangs\n", FWhat.c_str(),
                     (long long)limit.count());
        std::fflush(stderr);
        std::_Exit(1);
    });
}

HangGuard::~HangGuard() {
    // Done wakes the watcher thread so that join returns at once instead of after the limit.
    Done();
    FWatch.join();
}

void HangGuard::Done() {
    std::lock_guard lock(FMutex);
    // Setting the flag under the mutex keeps the watcher from missing it between its check and its
    // wait.
    FDone = true;
    FChanged.notify_all();
}
