#include "core/PosixFiles.h"

#include <cstdint>
#include <cstring>
#include <string>

#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace {

HANDLE OsHandle(int fd) {
    return reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
}

int ErrnoOf(DWORD error) {
    switch (error) {
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
        return EACCES;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        return ENOENT;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return ENOSPC;
    case ERROR_INVALID_HANDLE:
    case ERROR_INVALID_FUNCTION:
        return EINVAL; // a console or a pipe: nothing kept to flush
    case ERROR_HANDLE_EOF:
        return 0;
    default:
        return EIO;
    }
}

} // namespace

ssize_t pread(int fd, void* buf, std::size_t count, off_t offset) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(static_cast<std::uint64_t>(offset) & 0xFFFFFFFF);
    at.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(offset) >> 32);
    DWORD read = 0;
    if (!::ReadFile(OsHandle(fd), buf, static_cast<DWORD>(count), &read, &at)) {
        const DWORD error = ::GetLastError();
        if (error == ERROR_HANDLE_EOF)
            return 0;
        errno = ErrnoOf(error);
        return -1;
    }
    return static_cast<ssize_t>(read);
}

// A pipe, a console or a device such as NUL keeps nothing to flush, and Windows refuses the
// flush there ("access denied" for NUL): EINVAL, as Linux reports for them.
int fdatasync(int fd) {
    if (::GetFileType(OsHandle(fd)) != FILE_TYPE_DISK) {
        errno = EINVAL;
        return -1;
    }
    if (::FlushFileBuffers(OsHandle(fd)))
        return 0;
    errno = ErrnoOf(::GetLastError());
    return -1;
}

int fsync(int fd) {
    return fdatasync(fd);
}

// Windows keeps no mode bits but read-only, which a file written here never has.
int fchmod(int, mode_t) {
    return 0;
}

bool SymbolicLinkTarget(const char*, std::string&) {
    return false;
}

bool OwnedByProgramsUser(const struct stat&) {
    return true;
}

int RenameReplacing(const char* from, const char* to) {
    if (::MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return 0;
    return ErrnoOf(::GetLastError());
}

bool IdentifyFile(int fd, TFileIdentity& identity) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(OsHandle(fd), &info)) {
        errno = ErrnoOf(::GetLastError());
        return false;
    }
    identity = {info.dwVolumeSerialNumber,
                (std::uint64_t(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
    return true;
}

// Windows' null device is NUL in every folder, in any case, with or without the device
// prefix.
bool IsNullDevice(const char* path) {
    std::string name(path);
    if (name.rfind("\\\\.\\", 0) == 0)
        name.erase(0, 4);
    return ::_stricmp(name.c_str(), "NUL") == 0;
}

int OpenNullDevice() {
    return ::open("NUL", O_WRONLY | O_CLOEXEC);
}
