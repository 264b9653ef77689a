/*
 * Compares the device and inode given in JOURNAL_STREAM with those of the open descriptor, and
 * returns a priority prefix only when they match, so output sent to a terminal or a file stays
 * plain.
 */
#include "platform/P_Journal.h"

#include <cstdlib>
#include <sys/stat.h>

namespace Journal {
namespace {
// Takes exactly two decimal numbers joined by a colon: "8:123" is device 8, inode 123, while "8:",
// ":5" and "8:5x" give false.
bool SameAsJournalStream(int fd) {
    const char* named = std::getenv("JOURNAL_STREAM");
    if (!named || !*named) return false;
    char* end = nullptr;
    const unsigned long long device = std::strtoull(named, &end, 10);
    if (end == named || *end != ':') return false;
    const char* inodeText = end + 1;
    const unsigned long long inode = std::strtoull(inodeText, &end, 10);
    if (end == inodeText || *end != '\0') return false;
    struct stat st {};
    return ::fstat(fd, &st) == 0 && static_cast<unsigned long long>(st.st_dev) == device &&
           static_cast<unsigned long long>(st.st_ino) == inode;
}
} // namespace

bool IsJournal(std::FILE* stream) {
    // Both answers are fixed at the first call, so redirecting stdout or stderr later goes
    // unnoticed; other streams are checked afresh.
    static const bool out = SameAsJournalStream(fileno(stdout));
    static const bool err = SameAsJournalStream(fileno(stderr));
    if (stream == stdout) return out;
    if (stream == stderr) return err;
    return stream && SameAsJournalStream(fileno(stream));
}

const char* Prefix(std::FILE* stream, TPriority priority) {
    static const char* const prefixes[] = {"<0>", "<1>", "<2>", "<3>", "<4>", "<5>", "<6>", "<7>"};
    return IsJournal(stream) && priority >= 0 && priority <= 7 ? prefixes[priority] : "";
}
} // namespace Journal
