#pragma once
// Lines a service prints reach the systemd journal through its standard output and error; a
// "<N>" in front of a line gives it its priority there (sd-daemon's prefixes), so that
// "journalctl -p err" finds the program's errors.
#include <cstdio>

namespace Journal {
enum TPriority { Err = 3, Warning = 4, Notice = 5, Info = 6, Debug = 7 };

// Whether stream is the journal's: JOURNAL_STREAM names the device and inode of the stream
// the service manager connected, and a stream redirected elsewhere is not it. Read once.
bool IsJournal(std::FILE* stream);

// "<N>" for a line of that priority on stream when stream is the journal's, else "".
const char* Prefix(std::FILE* stream, TPriority priority);
} // namespace Journal
