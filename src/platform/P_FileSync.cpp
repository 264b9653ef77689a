/*
 * Puts bytes on the disk through raw descriptors, so that short writes and sync failures are seen
 * and reported. TNewFile goes Open, Write, Commit: the bytes gather in a temporary file that
 * Commit syncs and renames over the final name, while Discard, also run by the destructor, drops
 * it. TAppendFile works on an existing file and carries its size along in FSize, which Write,
 * Truncate and CutUnfinishedLine keep in step. Both share WriteAll and turn errno into the text
 * that ErrorString returns.
 */
#include "platform/P_FileSync.h"

#include <QFile>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
QString ErrnoText(const char* what, int error) {
    return QString::fromLatin1(what) + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(error));
}

// Writes all bytes, continuing after short writes; answers how many reached the file.
qint64 WriteAll(int fd, const char* data, qint64 size, int& error) {
    qint64 done = 0;
    error = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, size_t(size - done));
        if (n < 0) {
            // Interrupted before a byte was written, so the same range is tried again.
            if (errno == EINTR) continue;
            error = errno;
            break;
        }
        // Without this stop, a write that makes no progress would loop forever; it leaves no
        // errno, so EIO stands in.
        if (n == 0) {
            error = EIO;
            break;
        }
        done += n;
    }
    return done;
}

// The folder entry of a renamed file is on the disk only after the folder itself was synced.
void SyncFolderOf(const QByteArray& path) {
    const qsizetype slash = path.lastIndexOf('/');
    // "model.txt" gives ".", "/model.txt" gives "/", and "/data/model.txt" gives "/data".
    const QByteArray folder = slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : path.left(slash);
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Not reported: the rename is already done, so Commit still answers true.
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// Tells apart the temporary names within this process; the process id in the name does so between
// processes.
std::atomic<unsigned> TempCounter{0};
} // namespace

namespace FileSync {
bool FlushToDisk(QFile& file) {
    if (!file.flush()) return false;
    const int fd = file.handle();
    return fd >= 0 && ::fsync(fd) == 0;
}

// ------------------------------------------------------------------------------------ TNewFile

TNewFile::~TNewFile() { Discard(); }

bool TNewFile::Fail(const char* what) {
    // Taken first, because later calls may change errno. Only the first failure's text is kept.
    const int error = errno;
    FFailed = true;
    if (FError.isEmpty()) FError = ErrnoText(what, error);
    return false;
}

bool TNewFile::Open(const QString& name) {
    Discard();
    FError.clear();
    FFailed = false;
    FFinal = QFile::encodeName(name);
    // O_EXCL refuses a name that already exists, and the next count is then tried, up to 100
    // times; another error ends the loop at once.
    for (int attempt = 0; attempt < 100 && FFd < 0; ++attempt) {
        FTemp = FFinal + ".tmp" + QByteArray::number(qint64(::getpid())) + '-' + QByteArray::number(TempCounter++);
        FFd = ::open(FTemp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (FFd < 0 && errno != EEXIST) break;
    }
    if (FFd < 0) {
        Fail("cannot create the temporary file");
        // No file of ours has this name, so a later Discard must not unlink it.
        FTemp.clear();
        return false;
    }
    // A regular file replaced keeps its permission bits, never a set-id bit; a new file, or one
    // that replaces a link, has what the umask leaves of 0666 (a link's target says nothing
    // about the file that takes the link's place).
    struct stat old = {};
    if (::lstat(FFinal.constData(), &old) == 0 && S_ISREG(old.st_mode)) ::fchmod(FFd, old.st_mode & 0777);
    return true;
}

bool TNewFile::Write(const char* data, qint64 size) {
    if (FFd < 0 || FFailed) return false;
    int error = 0;
    if (WriteAll(FFd, data, size, error) == size) return true;
    // Fail reads errno, so the error WriteAll saved is put back.
    errno = error;
    return Fail("write failed");
}

bool TNewFile::Commit() {
    if (FFd < 0) {
        if (FError.isEmpty()) FError = QStringLiteral("the file is not open");
        return false;
    }
    bool ok = !FFailed;
    if (ok && ::fsync(FFd) != 0) ok = Fail("cannot sync the file to the disk");
    // Closed even after an earlier failure, whose message then stays.
    if (::close(FFd) != 0 && ok) ok = Fail("cannot close the file");
    FFd = -1;
    if (ok && ::rename(FTemp.constData(), FFinal.constData()) != 0) ok = Fail("cannot rename the file");
    if (!ok) {
        ::unlink(FTemp.constData());
        FTemp.clear();
        return false;
    }
    // Forgotten once renamed, so that Discard has nothing to unlink.
    FTemp.clear();
    SyncFolderOf(FFinal);
    return true;
}

void TNewFile::Discard() {
    if (FFd >= 0) {
        ::close(FFd);
        FFd = -1;
    }
    if (!FTemp.isEmpty()) ::unlink(FTemp.constData());
    FTemp.clear();
}

// --------------------------------------------------------------------------------- TAppendFile

TAppendFile::~TAppendFile() { Close(); }

bool TAppendFile::Fail(const char* what) {
    FError = ErrnoText(what, errno);
    return false;
}

bool TAppendFile::Open(const QString& name) {
    Close();
    FError.clear();
    // Without O_CREAT a missing file is an error. Reading is needed by CutUnfinishedLine, and
    // O_APPEND makes writes land at the new end after a Truncate.
    FFd = ::open(QFile::encodeName(name).constData(), O_RDWR | O_APPEND | O_CLOEXEC);
    if (FFd < 0) return Fail("cannot open the file");
    struct stat st = {};
    if (::fstat(FFd, &st) != 0) {
        // Before Close, which may change errno.
        Fail("cannot read the file's size");
        Close();
        return false;
    }
    FSize = st.st_size;
    return true;
}

void TAppendFile::Close() {
    if (FFd >= 0) ::close(FFd);
    FFd = -1;
    FSize = 0;
}

bool TAppendFile::Write(const char* data, qint64 size, qint64& reached) {
    reached = 0;
    if (FFd < 0) return false;
    int error = 0;
    reached = WriteAll(FFd, data, size, error);
    // Counts a partial write too, so Size() minus reached is where the torn record began.
    FSize += reached;
    if (reached == size) return true;
    errno = error;
    return Fail("write failed");
}

bool TAppendFile::Truncate(qint64 size) {
    if (FFd < 0) return false;
    if (::ftruncate(FFd, off_t(size)) != 0) return Fail("cannot cut the file back");
    FSize = size;
    return true;
}

// Searches backwards for the last line end in blocks of up to 4096 bytes: a file of 10000 bytes is
// read from 5904, then 1808, then 0.
qint64 TAppendFile::CutUnfinishedLine() {
    if (FFd < 0) return -1;
    if (FSize == 0) return 0;
    char buf[4096];
    qint64 end = FSize;
    bool last = true;
    while (end > 0) {
        const qint64 from = end > qint64(sizeof buf) ? end - qint64(sizeof buf) : 0;
        const ssize_t n = ::pread(FFd, buf, size_t(end - from), off_t(from));
        if (n != ssize_t(end - from)) {
            if (n < 0) Fail("cannot read the file");
            else FError = QStringLiteral("cannot read the file");
            return -1;
        }
        // Tested only on the file's final byte; in earlier blocks a line end at the block's end is
        // where to cut.
        if (last && buf[n - 1] == '\n') return 0;
        last = false;
        for (ssize_t i = n - 1; i >= 0; --i)
            if (buf[i] == '\n') {
                // For "ab\ncd" the line end is at 2, so 3 bytes stay and 2 are cut.
                const qint64 keep = from + i + 1;
                const qint64 cut = FSize - keep;
                return Truncate(keep) ? cut : -1;
            }
        end = from;
    }
    // No line end anywhere: the whole file is one unfinished line.
    const qint64 cut = FSize;
    return Truncate(0) ? cut : -1;
}

bool TAppendFile::Sync() {
    if (FFd < 0) return false;
    if (::fsync(FFd) != 0) return Fail("cannot sync the file to the disk");
    return true;
}
} // namespace FileSync
