/*
 * Asks the kernel afresh on each call and keeps no state; a failed read gives 0 or an empty
 * string.
 */
#include "platform/P_SysInfo.h"

#include <QFile>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

namespace SysInfo {
int64_t UptimeMs() {
    timespec t{};
    if (clock_gettime(CLOCK_BOOTTIME, &t) != 0) return 0;
    return int64_t(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

int MaxOpenFiles() {
    rlimit r{};
    if (getrlimit(RLIMIT_NOFILE, &r) != 0) return 0;
    // RLIM_INFINITY and limits above INT32_MAX both become INT32_MAX, so the cast cannot turn a
    // large limit negative.
    return r.rlim_cur == RLIM_INFINITY || r.rlim_cur > rlim_t(INT32_MAX) ? INT32_MAX : int(r.rlim_cur);
}

uint32_t GroupId() { return uint32_t(getgid()); }

QString PingGroupRange() {
    QFile f(QStringLiteral("/proc/sys/net/ipv4/ping_group_range"));
    if (!f.open(QIODevice::ReadOnly)) return QString();
    // The kernel separates the two numbers with a tab.
    return QString::fromLatin1(f.readAll()).simplified();
}
} // namespace SysInfo
