#pragma once
// Reading the log at the byte level: lines, tab-separated fields, the record type and the text
// decoding of what older versions wrote in the ANSI code page. The up-time readers, the clean-up
// and the report pass all split the log with these, so they agree on what a line and a field are.
#include <QFile>
#include <QString>
#include <cstdint>
#include <vector>

// One span of bytes inside a line; not owning.
struct TByteSpan {
    const char* Data = nullptr;
    qsizetype Size = 0;
    bool operator==(const TByteSpan& o) const;
    bool Equals(const char* text) const; // against a NUL-terminated ASCII text
};

// Log text decoding: valid UTF-8 sequences as UTF-8, every other byte as Windows-1252.
QString DecodeLogText(const char* data, qsizetype size);
inline QString DecodeLogText(TByteSpan s) { return DecodeLogText(s.Data, s.Size); }
// Whether the bytes are plain ASCII or valid UTF-8 throughout (then they compare as they are).
bool IsCleanUtf8(const char* data, qsizetype size);

// The end of the line that starts at data: the position of its LF, or size when it has none.
// The line's text excludes one CR standing before the LF.
qsizetype LineLength(const char* data, qsizetype size, qsizetype& next);

// The fields of one line counted from 1, with the rules of GetSubString: a field beyond the last
// is empty. Only the first MaxFields fields are found.
class TLogFields {
public:
    static constexpr int MaxFields = 10;
    void Split(const char* data, qsizetype size);
    // The same from the positions of the line's first tabs (at most MaxFields, in order).
    // ascii: the caller saw no byte above 127 in the line.
    void SetTabs(const char* data, qsizetype size, const qsizetype* tabs, int found, bool ascii = false);
    bool KnownAscii() const { return FAscii; }
    TByteSpan Field(int n) const; // n from 1; n <= 0 gives field 1
    int Count() const { return FCount; }
    // Fields from..to with their separating tabs, as one span, when the line holds all of them.
    bool Range(int from, int to, TByteSpan& span) const;

private:
    const char* FData = nullptr;
    qsizetype FSize = 0;
    int FCount = 0;
    bool FAscii = false;
    qsizetype FStart[MaxFields + 1] = {};
    qsizetype FEnd[MaxFields + 1] = {};
};

// The record type of field 1 as an integer: an optional sign and decimal digits that fit in 32
// bits, nothing else.
bool ParseRecType(TByteSpan field, int32_t& value);
bool ParseRecType(const QString& field, int32_t& value);

// Reads a log file line by line through one large buffer, without a copy per line.
class TLogLineReader {
public:
    explicit TLogLineReader(qsizetype bufferSize = 1 << 20);
    bool Open(const QString& fileName);
    // The next line; false at the end of the file (or after a read error).
    bool Next(const char*& data, qsizetype& size);
    void Close();
    bool IsOpen() const { return FFile.isOpen(); }

private:
    bool Fill();
    QFile FFile;
    std::vector<char> FBuf;
    qsizetype FBegin = 0, FEnd = 0;
    bool FEof = false;
};
