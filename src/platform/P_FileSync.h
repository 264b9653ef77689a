#pragma once
// Writing files so that what the program reports as written is on the disk, and a failure in
// the middle (a full disk, a crash) never leaves a half-written file where a whole one was.
#include <QByteArray>
#include <QString>

class QFile;

namespace FileSync {
// Flushes the file's buffers and waits until the system has the bytes on the disk; false when
// either step fails.
bool FlushToDisk(QFile& file);

// A complete new file: written under a temporary name beside the final one and renamed over
// it only after every byte was written and synced. Until Commit succeeds the old file is
// untouched; a failed or abandoned write leaves no temporary file behind.
class TNewFile {
public:
    TNewFile() = default;
    ~TNewFile();
    TNewFile(const TNewFile&) = delete;
    TNewFile& operator=(const TNewFile&) = delete;

    bool Open(const QString& name);
    // Writes all of the bytes (a short write is continued); after the first failure every
    // further call fails too and Commit refuses.
    bool Write(const char* data, qint64 size);
    bool Commit();
    void Discard();
    bool IsOpen() const { return FFd >= 0; }
    const QString& ErrorString() const { return FError; }

private:
    bool Fail(const char* what);
    int FFd = -1;
    QByteArray FTemp;
    QByteArray FFinal;
    QString FError;
    bool FFailed = false;
};

// A file opened for appending whole records: how many bytes of a write reached the file is
// known, so a record torn by a full disk can be cut away again.
class TAppendFile {
public:
    TAppendFile() = default;
    ~TAppendFile();
    TAppendFile(const TAppendFile&) = delete;
    TAppendFile& operator=(const TAppendFile&) = delete;

    bool Open(const QString& name);
    void Close();
    qint64 Size() const { return FSize; }
    // Appends the bytes; reached says how many of them are in the file afterwards, also when
    // the write failed part-way.
    bool Write(const char* data, qint64 size, qint64& reached);
    // Cuts the file back to size bytes.
    bool Truncate(qint64 size);
    // Cuts away a last line that has no line end (what a crash in the middle of a record
    // leaves); answers the bytes cut, or -1 when the file could not be read or cut.
    qint64 CutUnfinishedLine();
    bool Sync();
    const QString& ErrorString() const { return FError; }

private:
    bool Fail(const char* what);
    int FFd = -1;
    qint64 FSize = 0;
    QString FError;
};
} // namespace FileSync
