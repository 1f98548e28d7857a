// Loaded into a program under test (LD_PRELOAD): each fdatasync and fsync it makes is
// noted, one line a call, in the file UEGO_SYNC_TRACE names: the call, the monotonic time
// in seconds and the size of the file synced. The call then goes to the kernel as usual.
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

void Note(const char* call, int fd) {
    const char* path = std::getenv("UEGO_SYNC_TRACE");
    if (!path)
        return;
    struct stat file {};
    const long long size = ::fstat(fd, &file) == 0 ? (long long)file.st_size : -1;
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    char line[128];
    const int n = std::snprintf(line, sizeof line, "%s %lld.%09ld %lld\n", call,
                                (long long)now.tv_sec, now.tv_nsec, size);
    // One write to a file opened for appending: lines of several threads never mix.
    const int out = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (out < 0)
        return;
    if (::write(out, line, std::size_t(n)) != n)
        std::perror("sync trace");
    ::close(out);
}

} // namespace

extern "C" int fdatasync(int fd) {
    Note("fdatasync", fd);
    return int(::syscall(SYS_fdatasync, fd));
}

extern "C" int fsync(int fd) {
    Note("fsync", fd);
    return int(::syscall(SYS_fsync, fd));
}
