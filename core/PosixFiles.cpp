/*
 * Wraps POSIX calls for the file helpers: link targets, ownership, a replacing rename, file
 * identity by device and inode, and recognising the null device.
 */
#include "core/PosixFiles.h"

#include <cerrno>
#include <cstdio>

bool SymbolicLinkTarget(const char* path, std::string& target) {
    struct stat info {};
    if (::lstat(path, &info) != 0 || !S_ISLNK(info.st_mode))
        return false;
    // The buffer is one byte beyond st_size, or 256 bytes when st_size is 0; readlink writes no
    // terminator, so only its n bytes are kept.
    std::string text(std::size_t(info.st_size > 0 ? info.st_size : 255) + 1, '\0');
    const ssize_t n = ::readlink(path, text.data(), text.size());
    // A failed readlink still returns true, with an empty target.
    target = n < 0 ? std::string() : text.substr(0, std::size_t(n));
    return true;
}

bool OwnedByProgramsUser(const struct stat& info) {
    return info.st_uid == ::geteuid();
}

int RenameReplacing(const char* from, const char* to) {
    return std::rename(from, to) == 0 ? 0 : errno;
}

bool IdentifyFile(int fd, TFileIdentity& identity) {
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        return false;
    identity = {std::uint64_t(info.st_dev), std::uint64_t(info.st_ino)};
    return true;
}

bool IsNullDevice(const char* path) {
    struct stat target {};
    struct stat null {};
    return ::stat(path, &target) == 0 && ::stat("/dev/null", &null) == 0 &&
           S_ISCHR(target.st_mode) && target.st_rdev == null.st_rdev;
}

int OpenNullDevice() {
    return ::open("/dev/null", O_WRONLY | O_CLOEXEC);
}
