#include "platform/P_FileSync.h"

#include <QFile>
#include <unistd.h>

namespace FileSync {
bool FlushToDisk(QFile& file) {
    if (!file.flush()) return false;
    const int fd = file.handle();
    return fd >= 0 && ::fsync(fd) == 0;
}
} // namespace FileSync
