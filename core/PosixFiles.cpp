#include "core/PosixFiles.h"

#include <cerrno>
#include <cstdio>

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
