/*
 * Reads a log file line by line and takes each line apart with as little copying as possible.
 * TLogLineReader hands out each line as a pointer into its own buffer, TLogFields notes where the
 * tabs of that line are, and the spans it returns point at those same bytes. Lines, fields and
 * spans therefore hold only until the reader is asked for another line. DecodeLogText and
 * ParseRecType turn the bytes into text and numbers that outlast it.
 */
#include "history/U_LogLine.h"

#include <cstring>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {
// Indexed by the byte less 0x80. Bytes from 0xA0 up need no entry, because DecodeLogText takes
// them as their own code points.
const char16_t Cp1252High[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Length of the valid UTF-8 sequence at p (1 to 4), or 0 when the bytes there are not one.
int Utf8SequenceLength(const unsigned char* p, qsizetype left) {
    // Read before left is looked at, so a caller must have at least one byte to offer.
    const unsigned char c = p[0];
    if (c < 0x80) return 1;
    int n;
    uint32_t cp;
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
        cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        cp = c & 0x07;
    } else {
        return 0;
    }
    if (left < n) return 0;
    for (int i = 1; i < n; ++i) {
        if ((p[i] & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (p[i] & 0x3F);
    }
    // Refuses values written longer than needed, values past the last code point, and surrogates.
    // E0 80 AF, for example, yields 0x2F, which is below 0x800.
    if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return n;
}

bool AllAscii(const char* data, qsizetype size) {
    qsizetype i = 0;
    for (; i + 8 <= size; i += 8) {
        uint64_t w;
        // Copied rather than read through a cast pointer, since data + i may not be aligned for a
        // uint64_t.
        std::memcpy(&w, data + i, 8);
        if (w & 0x8080808080808080ull) return false;
    }
    for (; i < size; ++i)
        if (static_cast<unsigned char>(data[i]) >= 0x80) return false;
    return true;
}
} // namespace

bool TByteSpan::operator==(const TByteSpan& o) const {
    return Size == o.Size && (Size == 0 || std::memcmp(Data, o.Data, size_t(Size)) == 0);
}

bool TByteSpan::Equals(const char* text) const {
    const size_t n = std::strlen(text);
    return size_t(Size) == n && (n == 0 || std::memcmp(Data, text, n) == 0);
}

// Encodings may be mixed within one text: each valid UTF-8 sequence is decoded as such, and any
// other byte stands for one character. C3 A9 gives U+00E9, and so does a lone E9 at the end.
QString DecodeLogText(const char* data, qsizetype size) {
    if (AllAscii(data, size)) return QString::fromLatin1(data, size);
    QString out;
    // Enough for the whole result, as no sequence gives more UTF-16 units than it has bytes.
    out.reserve(size);
    const auto* p = reinterpret_cast<const unsigned char*>(data);
    for (qsizetype i = 0; i < size;) {
        const int n = Utf8SequenceLength(p + i, size - i);
        if (n == 1) {
            out += QChar(p[i]);
        } else if (n > 1) {
            out += QString::fromUtf8(data + i, n);
        } else {
            const unsigned char c = p[i];
            out += QChar(c >= 0x80 && c < 0xA0 ? Cp1252High[c - 0x80] : char16_t(c));
        }
        i += n > 0 ? n : 1;
    }
    return out;
}

bool IsCleanUtf8(const char* data, qsizetype size) {
    if (AllAscii(data, size)) return true;
    const auto* p = reinterpret_cast<const unsigned char*>(data);
    for (qsizetype i = 0; i < size;) {
        const int n = Utf8SequenceLength(p + i, size - i);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

// Returns the length without the line end and sets next to the offset of the following line:
// "ab\r\n" gives 2 and 4. A CR is dropped only before an LF, so an unended last line keeps its
// own.
qsizetype LineLength(const char* data, qsizetype size, qsizetype& next) {
    const void* lf = size > 0 ? std::memchr(data, '\n', size_t(size)) : nullptr;
    qsizetype end = lf ? static_cast<const char*>(lf) - data : size;
    next = lf ? end + 1 : size;
    if (lf && end > 0 && data[end - 1] == '\r') --end;
    return end;
}

void TLogFields::Split(const char* data, qsizetype size) {
    FData = data;
    FSize = size;
    // The first MaxFields tabs end the fields; a line has about ten, so they are found sixteen
    // bytes at a time rather than by a search per field.
    qsizetype tabs[MaxFields];
    int found = 0;
    qsizetype i = 0;
#ifdef __SSE2__
    const __m128i tab = _mm_set1_epi8('\t');
    for (; i + 16 <= size && found < MaxFields; i += 16) {
        unsigned mask = unsigned(
            _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i)), tab)));
        // Each set bit is a tab, lowest first: with i at 16, bits 2 and 5 record offsets 18 and
        // 21.
        while (mask && found < MaxFields) {
            tabs[found++] = i + __builtin_ctz(mask);
            mask &= mask - 1;
        }
    }
#endif
    for (; i < size && found < MaxFields; ++i)
        if (data[i] == '\t') tabs[found++] = i;
    SetTabs(data, size, tabs, found);
}

// The tabs must be in ascending order. Text after the last one becomes a further field while there
// is room, so "1\tab\t" gives "1", "ab" and an empty third field.
void TLogFields::SetTabs(const char* data, qsizetype size, const qsizetype* tabs, int found, bool ascii) {
    FData = data;
    FSize = size;
    FAscii = ascii;
    qsizetype from = 0;
    for (int k = 0; k < found; ++k) {
        FStart[k] = from;
        FEnd[k] = tabs[k];
        from = tabs[k] + 1;
    }
    FCount = found;
    if (found < MaxFields) {
        FStart[found] = from;
        FEnd[found] = size;
        FCount = found + 1;
    }
}

TByteSpan TLogFields::Field(int n) const {
    // Fields count from 1, and lower numbers mean the first. A number past the end gives an empty
    // span, just as an empty field does.
    if (n <= 0) n = 1;
    if (n > FCount) return {};
    return {FData + FStart[n - 1], FEnd[n - 1] - FStart[n - 1]};
}

// The span includes the tabs between the fields but not the one after the last. On false it is
// left unchanged.
bool TLogFields::Range(int from, int to, TByteSpan& span) const {
    if (from < 1 || to < from || to > FCount) return false;
    span = {FData + FStart[from - 1], FEnd[to - 1] - FStart[from - 1]};
    return true;
}

bool ParseRecType(TByteSpan field, int32_t& value) {
    qsizetype i = 0;
    bool negative = false;
    if (i < field.Size && (field.Data[i] == '-' || field.Data[i] == '+')) {
        negative = field.Data[i] == '-';
        ++i;
    }
    if (i == field.Size) return false;
    int64_t v = 0;
    for (; i < field.Size; ++i) {
        const char c = field.Data[i];
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
        // Lets 2147483648 through for the sake of its negative, and stops long digit runs before v
        // can overflow.
        if (v > int64_t(INT32_MAX) + 1) return false;
    }
    if (negative) v = -v;
    if (v > INT32_MAX || v < INT32_MIN) return false;
    value = int32_t(v);
    return true;
}

bool ParseRecType(const QString& field, int32_t& value) {
    for (QChar c : field)
        if (c.unicode() >= 0x80) return false;
    const QByteArray bytes = field.toLatin1();
    return ParseRecType(TByteSpan{bytes.constData(), bytes.size()}, value);
}

// The size must not be zero, because Fill grows the buffer by doubling.
TLogLineReader::TLogLineReader(qsizetype bufferSize) : FBuf(size_t(bufferSize > 16 ? bufferSize : 16)) {}

bool TLogLineReader::Open(const QString& fileName) {
    Close();
    FFile.setFileName(fileName);
    FBegin = FEnd = 0;
    FEof = false;
    return FFile.open(QIODevice::ReadOnly | QIODevice::Unbuffered);
}

void TLogLineReader::Close() {
    if (FFile.isOpen()) FFile.close();
    FBegin = FEnd = 0;
    FEof = true;
}

// Moves the unread bytes to the front and may reallocate, so pointers from Next die here. A read
// error counts as the end of the file.
bool TLogLineReader::Fill() {
    if (FEof) return false;
    if (FBegin > 0) {
        std::memmove(FBuf.data(), FBuf.data() + FBegin, size_t(FEnd - FBegin));
        FEnd -= FBegin;
        FBegin = 0;
    }
    if (FEnd == qsizetype(FBuf.size())) FBuf.resize(FBuf.size() * 2); // a line longer than the buffer
    const qint64 got = FFile.read(FBuf.data() + FEnd, qint64(FBuf.size()) - FEnd);
    if (got <= 0) {
        FEof = true;
        return false;
    }
    FEnd += qsizetype(got);
    return true;
}

bool TLogLineReader::Next(const char*& data, qsizetype& size) {
    if (!FFile.isOpen()) return false;
    // Counted from FBegin, so it stays right when Fill moves the bytes, and a long line is not
    // searched again from its start.
    qsizetype scanned = 0;
    for (;;) {
        const char* base = FBuf.data() + FBegin;
        const qsizetype avail = FEnd - FBegin;
        const void* lf = avail > scanned ? std::memchr(base + scanned, '\n', size_t(avail - scanned)) : nullptr;
        if (lf || (FEof && avail > 0)) {
            qsizetype next = 0;
            size = LineLength(base, avail, next);
            data = base;
            FBegin += next;
            return true;
        }
        if (FEof && avail == 0) return false;
        scanned = avail;
        // If the file ends with bytes still unread, the loop runs once more and returns them as
        // the last line.
        if (!Fill() && FEnd - FBegin == 0) return false;
    }
}
