#pragma once
// A small tmpfs of the test's own, mounted in a mount namespace that only this test process
// (and the programs it starts) sees, so a full disk can be made without touching the machine's.
// Needs root. The namespace ends with the process; the mount point is removed on destruction.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

class SmallDisk {
public:
    // Mounts a tmpfs of size bytes; Why says what failed.
    explicit SmallDisk(qint64 size) { Mount(size); }
    ~SmallDisk() {
        if (FillerFd >= 0) ::close(FillerFd);
        if (Mounted) ::umount2(QFile::encodeName(Path).constData(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool Ok() const { return Mounted; }
    QString Why;
    QString Path; // ends in "/"

private:
    void Mount(qint64 size) {
        static bool ownNamespace = false;
        if (!ownNamespace) {
            if (::unshare(CLONE_NEWNS) != 0) return Fail("unshare(CLONE_NEWNS)");
            // Mounts made here must not propagate back to the machine's namespace.
            if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return Fail("making / private");
            ownNamespace = true;
        }
        if (!Holder.isValid()) return Fail("temporary folder");
        Path = Holder.filePath(QStringLiteral("disk"));
        if (!QDir().mkpath(Path)) return Fail("mkdir");
        const QByteArray options = "size=" + QByteArray::number(size) + ",mode=0777";
        if (::mount("tmpfs", QFile::encodeName(Path).constData(), "tmpfs", 0, options.constData()) != 0)
            return Fail("mount tmpfs");
        Mounted = true;
        Path += QLatin1Char('/');
    }

public:
    qint64 FreeBytes() const {
        struct statvfs s = {};
        if (::statvfs(QFile::encodeName(Path).constData(), &s) != 0) return -1;
        return qint64(s.f_bavail) * qint64(s.f_frsize);
    }
    // Fills the disk with a file of its own until only about bytes stay free.
    bool FillLeaving(qint64 bytes) {
        if (FillerFd < 0)
            FillerFd = ::open(QFile::encodeName(Path + QStringLiteral(".filler")).constData(),
                              O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (FillerFd < 0) return false;
        static const QByteArray block(1 << 16, 'f');
        for (;;) {
            const ssize_t n = ::write(FillerFd, block.constData(), size_t(block.size()));
            if (n > 0) continue;
            if (n < 0 && errno == EINTR) continue;
            break;
        }
        const off_t size = ::lseek(FillerFd, 0, SEEK_END);
        return ::ftruncate(FillerFd, size > bytes ? size - bytes : 0) == 0 && FreeBytes() <= bytes + 4096;
    }
    // Gives the filler's space back.
    bool Free() { return FillerFd >= 0 && ::ftruncate(FillerFd, 0) == 0; }
    // The names in the disk's root besides the filler.
    QStringList Files() const {
        return QDir(Path).entryList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
    }

private:
    void Fail(const char* what) { Why = QString::fromLatin1(what) + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno)); }
    QTemporaryDir Holder;
    bool Mounted = false;
    int FillerFd = -1;
};
