// The options every stream socket of the base layer gets before it
// connects, shared by the socket manager and the long link.
#ifndef VI_VOS_VSI_VSOCKETFD_H
#define VI_VOS_VSI_VSOCKETFD_H

#include <fcntl.h>
#include <sys/socket.h>

namespace _tamsu_vi {

// Non-blocking (the socket threads wait on it themselves), closed across
// exec, and closed at once without lingering over unsent bytes.
inline void VPrepareStreamSocket(int fd) {
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    linger lg;
    lg.l_onoff = 0;
    lg.l_linger = 0;
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
}

}  // namespace _tamsu_vi

#endif  // VI_VOS_VSI_VSOCKETFD_H
