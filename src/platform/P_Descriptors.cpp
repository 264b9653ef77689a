#include "platform/P_Descriptors.h"

#include <cerrno>
#include <sys/resource.h>
#include <unistd.h>

namespace Descriptors {
int Admit(int fd) {
    if (fd < 0) return fd;
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return fd;
    // Descriptors are handed out lowest first, so a number this high means few are left.
    if (rlim_t(fd) + rlim_t(Reserve) < limit.rlim_cur) return fd;
    ::close(fd);
    errno = EMFILE;
    return -1;
}
} // namespace Descriptors
