#pragma once
// Forcing written bytes to the disk: a log record that the program reports as written must
// survive a crash or a power cut right after.
class QFile;

namespace FileSync {
// Flushes the file's buffers and waits until the system has the bytes on the disk; false when
// either step fails.
bool FlushToDisk(QFile& file);
} // namespace FileSync
