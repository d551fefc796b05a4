// Status codes that binder calls answer. Negative errno values, so a status
// read back from the wire is self-explanatory; 0 is success.
#ifndef VI_PLATFORM_UTILS_ERRORS_H
#define VI_PLATFORM_UTILS_ERRORS_H

#include <cerrno>
#include <cstdint>

namespace android {

typedef int32_t status_t;

enum {
    OK = 0,
    NO_ERROR = OK,
    UNKNOWN_ERROR = INT32_MIN,
    NO_MEMORY = -ENOMEM,
    INVALID_OPERATION = -ENOSYS,
    BAD_VALUE = -EINVAL,
    NAME_NOT_FOUND = -ENOENT,
    PERMISSION_DENIED = -EPERM,
    NO_INIT = -ENODEV,
    DEAD_OBJECT = -EPIPE,
    NOT_ENOUGH_DATA = -ENODATA,
    UNKNOWN_TRANSACTION = -EBADMSG,
};

}  // namespace android

#endif
