#pragma once
// The POSIX file calls that the data log, the whole-file save, the chart's reader and
// the logger make. Windows' C runtime has most of them; the rest are made here from
// Win32 calls (PosixFilesWin32.cpp): files open in binary mode and are not inherited,
// pread reads at an offset, fdatasync is FlushFileBuffers, a rename replaces its target,
// and the heap has no malloc_trim.
#include <cstdint>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#ifdef _WIN32
#include <cerrno>
#include <cstddef>
#include <io.h>

#define O_CLOEXEC (O_NOINHERIT | O_BINARY)
#define O_NONBLOCK 0
#define O_NOFOLLOW 0 // the C runtime's files are never symbolic links
#ifndef EDQUOT
#define EDQUOT 122 // no Windows call reports it
#endif
#ifndef S_ISSOCK
#define S_ISSOCK(mode) 0 // Windows' C runtime has no sockets among its files
#endif
#ifndef SIGPIPE
#define SIGPIPE 13 // Windows has no broken-pipe signal; a write fails with EPIPE
#endif

ssize_t pread(int fd, void* buf, std::size_t count, off_t offset);
int fdatasync(int fd);
int fsync(int fd);
int fchmod(int fd, mode_t mode);
inline int pipe2(int fds[2], int) {
    return ::_pipe(fds, 256, O_BINARY | O_NOINHERIT);
}
// The C library's heap on Windows keeps no pages to give back on request.
inline int malloc_trim(std::size_t) {
    return 0;
}
#endif

// Where the symbolic link at `path` points, as it is written; false for anything but a link
// (always on Windows, whose C runtime does not see links).
bool SymbolicLinkTarget(const char* path, std::string& target);
// The file is the program's own user's (always on Windows).
bool OwnedByProgramsUser(const struct stat& info);

// Renames from to to, replacing a file there (Windows' rename does not); 0 or errno.
int RenameReplacing(const char* from, const char* to);

// Which file an open descriptor is, whatever its name: the device and the inode on Linux,
// the volume and the file index on Windows (where fstat gives no inode). False when the
// descriptor cannot be asked.
struct TFileIdentity {
    std::uint64_t Device = 0;
    std::uint64_t Index = 0;
    bool operator==(const TFileIdentity&) const = default;
};
bool IdentifyFile(int fd, TFileIdentity& identity);

// The null device by any name (/dev/null on Linux, NUL on Windows), and a descriptor that
// writes to it.
bool IsNullDevice(const char* path);
int OpenNullDevice();
