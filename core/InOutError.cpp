/*
 * Maps an errno code to an EInOutError holding the code and a message, grouping related codes; an
 * unlisted code gets "I/O error" and its number, and ELOOP is mapped only where it is defined.
 */
#include "core/InOutError.h"

#include "core/PosixFiles.h"

#include <cerrno>

EInOutError EInOutError::FromErrno(int error) {
    switch (error) {
    case EACCES:
    case EPERM:
    case EROFS:
        return EInOutError(error, "File access denied");
    case ENOSPC:
    case EDQUOT:
        return EInOutError(error, "Disk full");
    case ENOENT:
    case ENOTDIR:
        return EInOutError(error, "File not found");
#ifdef ELOOP
    case ELOOP:
        return EInOutError(error, "Symbolic link not followed");
#endif
    default:
        return EInOutError(error, "I/O error " + std::to_string(error));
    }
}
