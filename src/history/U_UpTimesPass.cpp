/*
 * Reads a log file once and sums, for each requested service, the time spent in each status within
 * a period. Run gives each distinct service key a slot, then moves through the file in windows; a
 * pool of reader threads parses the chunks of one window into one set of results while the calling
 * thread adds up the other set. Chunk results are applied strictly in file order, because each
 * slot's state (latest time, last status) depends on the record before. Only the calling thread
 * touches the slots; the readers share just the finished key table, the context and the stop flag.
 * After the last window each service's period is closed with an end status and its totals, remarks
 * and error lines are collected.
 */
#include "history/U_UpTimesPass.h"

#include "core/U_GenProc.h"
#include "history/U_CalcUpTimes.h"
#include "history/U_DateScan.h"
#include "history/U_LogLine.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {
// Status texts as small codes: the four names, the empty text, and any other text (kept aside).
enum : uint8_t { cDown = 0, cLate = 1, cUp = 2, cUnknown = 3, cEmpty = 4, cOther = 5 };

// The size is checked before the bytes, so memcmp stays within the text and an empty span's
// pointer is not touched. The match is exact in case: "up" becomes cOther, and its text is then
// carried beside the event.
uint8_t StatusCode(TByteSpan s) {
    switch (s.Size) {
    case 0: return cEmpty;
    case 2: return std::memcmp(s.Data, "UP", 2) == 0 ? cUp : cOther;
    case 4:
        if (std::memcmp(s.Data, "DOWN", 4) == 0) return cDown;
        if (std::memcmp(s.Data, "LATE", 4) == 0) return cLate;
        return cOther;
    case 7: return std::memcmp(s.Data, "UNKNOWN", 7) == 0 ? cUnknown : cOther;
    default: return cOther;
    }
}

uint8_t StatusCode(const QString& s) {
    const QByteArray b = s.toUtf8();
    const uint8_t c = StatusCode(TByteSpan{b.constData(), b.size()});
    return c;
}

// Takes eight bytes at a time through memcpy, which allows any alignment, then the rest padded
// with zeros: 19 bytes make two full words and a tail of three. The length goes into the seed, so
// keys that differ only in trailing zero bytes start from different values.
uint64_t HashBytes(const char* p, qsizetype n) {
    uint64_t h = 0x9E3779B97F4A7C15ull ^ uint64_t(n);
    while (n >= 8) {
        uint64_t w;
        std::memcpy(&w, p, 8);
        h = (h ^ w) * 0xff51afd7ed558ccdull;
        h ^= h >> 32;
        p += 8;
        n -= 8;
    }
    uint64_t w = 0;
    if (n > 0) std::memcpy(&w, p, size_t(n));
    h = (h ^ w) * 0xc4ceb9fe1a85ec53ull;
    h ^= h >> 29;
    return h;
}

// The distinct service keys of the pass, found by the bytes of a line's fields 3 to 7.
class TKeyTable {
public:
    // Returns the key's slot number. A key added twice gets the same number, and numbers stay
    // valid when the table grows, because Keys is only appended to.
    int Add(const QByteArray& key) {
        const int found = Find({key.constData(), key.size()});
        if (found >= 0) return found;
        Keys.push_back(key);
        Hashes.push_back(HashBytes(key.constData(), key.size()));
        Rebuild();
        return int(Keys.size()) - 1;
    }
    // Changes nothing, so the reader threads may call it at the same time, provided every Add is
    // done before they start. Probing goes to the next cell until the key or a free cell turns up;
    // Rebuild keeps at least half the cells free, so the loop ends.
    int Find(TByteSpan key) const {
        if (Table.empty()) return -1;
        const uint64_t h = HashBytes(key.Data, key.Size);
        for (size_t i = size_t(h) & Mask;; i = (i + 1) & Mask) {
            const int32_t e = Table[i];
            if (e < 0) return -1;
            const QByteArray& k = Keys[size_t(e)];
            if (Hashes[size_t(e)] == h && k.size() == key.Size &&
                (key.Size == 0 || std::memcmp(k.constData(), key.Data, size_t(key.Size)) == 0))
                return e;
        }
    }
    size_t Size() const { return Keys.size(); }

private:
    // Keeps the capacity a power of two, which Mask relies on, and at least twice the key count.
    // Eight keys fit in 16 cells; the ninth needs 18, so the table becomes 32 and every key is
    // placed again. While the capacity stays the same only the newest key is inserted.
    void Rebuild() {
        size_t cap = 16;
        while (cap < Keys.size() * 2) cap *= 2;
        if (cap == Table.size()) {
            Insert(Keys.size() - 1);
            return;
        }
        Table.assign(cap, -1);
        Mask = cap - 1;
        for (size_t e = 0; e < Keys.size(); ++e) Insert(e);
    }
    void Insert(size_t e) {
        size_t i = size_t(Hashes[e]) & Mask;
        while (Table[i] >= 0) i = (i + 1) & Mask;
        Table[i] = int32_t(e);
    }
    std::vector<QByteArray> Keys;
    std::vector<uint64_t> Hashes;
    std::vector<int32_t> Table;
    size_t Mask = 0;
};

// One record of a wanted service inside the period. It holds codes instead of strings, so an
// ordinary record allocates no text.
struct TEvent {
    double Time;
    int32_t Type;
    uint32_t Slot;
    uint32_t Extra; // first of this record's texts in the chunk's text list (for cOther)
    uint8_t Old, New;
};

// Messages are kept by slot and handed out per service at the end of Run, since the readers meet
// them in file order with the services mixed.
struct TChunkBug {
    uint32_t Slot;
    bool Date; // a date-time, else a record type
    QString Message;
};

struct TChunkOut {
    std::vector<TEvent> Events;
    std::vector<QString> Texts;
    std::vector<TChunkBug> Bugs;
    qint64 Lines = 0;
    bool Failed = false;
};

// Shared by all readers and not changed while they run. FileSize is the size taken once at the
// start, so lines appended during the pass are not read.
struct TReaderContext {
    const TKeyTable* Keys;
    TDateTime Start, End;
    qint64 FileSize;
    const std::atomic<bool>* Stop;
};

// A read may return fewer bytes than asked, so it repeats until the range is full. Reaching the
// end of the file early, as when the file has shrunk, counts as failure.
bool ReadAt(QFile& f, qint64 pos, char* dst, qint64 len) {
    if (!f.seek(pos)) return false;
    qint64 got = 0;
    while (got < len) {
        const qint64 r = f.read(dst + got, len - got);
        if (r <= 0) return false;
        got += r;
    }
    return true;
}

// Parses one chunk per window for one thread. Each reader has its own file handle, buffer and
// field state, so seeking in one does not disturb another. The context is held by reference and
// must outlive the reader.
class TChunkReader {
public:
    TChunkReader(const TReaderContext& ctx, const TLogDateReader& scanner) : Ctx(ctx), Scanner(scanner) {}

    bool Open(const QString& name) {
        File.setFileName(name);
        return File.open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }

    // Every line that starts in [a, b).
    void Parse(qint64 a, qint64 b, TChunkOut& out) {
        // Clearing keeps the vectors' memory, so a result set used again for a later window seldom
        // has to allocate.
        out.Events.clear();
        out.Texts.clear();
        out.Bugs.clear();
        out.Lines = 0;
        out.Failed = false;
        // In the last window a worker's range may be empty or start past the file's end: with
        // chunks of 1 MiB, four threads and a 10 MiB file, the last window starts at 8 and workers
        // 2 and 3 get [10, 10) and [11, 10).
        if (a >= b) return;
        // The byte before the chunk is read too, to tell whether a line starts exactly at a. With
        // a = 100 and an LF at 99, the search finds it at buffer position 0, p becomes 1 and the
        // line at 100 is taken here. Without that byte the line would be lost, as the chunk before
        // stops at its own end.
        const qint64 base = a > 0 ? a - 1 : 0;
        qint64 filled = b - base;
        Reserve(filled);
        if (!ReadAt(File, base, Buf.get(), filled)) {
            out.Failed = true;
            return;
        }
        qint64 p = 0;
        if (a > 0) {
            const void* lf = std::memchr(Buf.get(), '\n', size_t(filled));
            if (!lf) return; // a line that started in an earlier chunk covers this one
            p = static_cast<const char*>(lf) - Buf.get() + 1;
        }
        // The first line start found lies at or past b, so it belongs to a later chunk.
        if (base + p >= b) return;
        // One walk over the bytes finds both the line ends and the tabs of each line.
        qint64 lineStart = p, pos = p;
        qint64 extend = 4096;
        qsizetype tabs[TLogFields::MaxFields];
        int found = 0;
        bool high = false; // a byte of the line above 127: its text may need decoding
        // Hands the finished line to Line and resets the per-line state. Returns false when the
        // pass should stop; the flag is looked at once every 65536 lines to keep the loop cheap. A
        // chunk cut short this way is not added up, because Run tests the same flag after waiting.
        const auto endLine = [&](qint64 lf, bool hasLf = true) {
            qint64 end = lf;
            if (hasLf && end > lineStart && Buf[size_t(end - 1)] == '\r') --end;
            int n = found;
            while (n > 0 && tabs[n - 1] >= end - lineStart) --n; // a tab cannot stand past the line's text
            Fields.SetTabs(Buf.get() + lineStart, end - lineStart, tabs, n, !high);
            Line(out);
            lineStart = lf + 1;
            found = 0;
            high = false;
            return (++out.Lines & 0xFFFF) != 0 || !Ctx.Stop || !Ctx.Stop->load(std::memory_order_relaxed);
        };
        for (;;) {
            if (pos >= filled) {
                if (base + filled >= Ctx.FileSize) {
                    // A file that ends with LF has lineStart equal to filled here, so no empty
                    // extra line is counted.
                    if (lineStart < filled) endLine(filled, false); // the last line has no LF
                    return;
                }
                // The line that crosses the chunk's end: read on in small steps, larger ones only
                // for a really long line.
                const qint64 more = std::min<qint64>(extend, Ctx.FileSize - (base + filled));
                // The steps double: 4096 bytes, then 8192, then 16384, so a very long line needs
                // few reads. The scan goes on at pos and does not look again at bytes already
                // seen.
                extend *= 2;
                Reserve(filled + more);
                if (!ReadAt(File, base + filled, Buf.get() + filled, more)) {
                    out.Failed = true;
                    return;
                }
                filled += more;
            }
            // Taken afresh each round, because Reserve may just have replaced the buffer. The line
            // start and the tabs are kept as offsets and survive that.
            const char* buf = Buf.get();
#ifdef __SSE2__
            // Sixteen bytes at once: each mask has one bit per byte, for LF, for LF or tab, and
            // for bytes of 0x80 and above. Fewer than sixteen remaining bytes go through the
            // single-byte path below, which must give the same result.
            if (pos + 16 <= filled) {
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(buf + pos));
                const unsigned lfMask = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8('\n'))));
                unsigned all = lfMask | unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8('\t'))));
                const unsigned hi = unsigned(_mm_movemask_epi8(v));
                unsigned from = 0; // first bit of the block that belongs to the current line
                while (all) {
                    const int bit = __builtin_ctz(all);
                    // Clears the lowest set bit, so the separators are visited from left to right.
                    all &= all - 1;
                    const qint64 x = pos + bit;
                    if (x < lineStart) continue;
                    if (lfMask & (1u << bit)) {
                        // Looks only at the bytes of the current line within the block, bits from
                        // to bit - 1. With from = 3 and bit = 7 those are bits 3 to 6; a high byte
                        // at bit 9 belongs to the next line and must not mark this one.
                        if (hi & ((1u << bit) - 1) & ~((1u << from) - 1)) high = true;
                        // A line that starts before b is finished even when it runs past b; the
                        // next one, starting at b or later, is left to the following chunk.
                        if (!endLine(x) || base + lineStart >= b) return;
                        from = unsigned(bit) + 1;
                    } else if (found < TLogFields::MaxFields) {
                        tabs[found++] = x - lineStart;
                    }
                }
                // The block's remaining bytes belong to a line still open, so the mark must carry
                // over into the next block.
                if (from < 16 && (hi & ~((1u << from) - 1))) high = true;
                pos += 16;
                continue;
            }
#endif
            const char c = buf[pos];
            if (static_cast<unsigned char>(c) >= 0x80) high = true;
            if (c == '\n') {
                if (!endLine(pos) || base + lineStart >= b) return;
            } else if (c == '\t' && found < TLogFields::MaxFields) {
                tabs[found++] = pos - lineStart;
            }
            ++pos;
        }
    }

private:
    // Room for size bytes; what the buffer held stays.
    void Reserve(qint64 size) {
        // The buffer only grows and is used again for every window, so after the first ones a new
        // allocation is needed only for an unusually long line.
        if (size <= Capacity) return;
        std::unique_ptr<char[]> grown(new char[size_t(size)]);
        if (Buf) std::memcpy(grown.get(), Buf.get(), size_t(Capacity));
        Buf = std::move(grown);
        Capacity = size;
    }

    // The checks run from key to date to record type. Lines of other services leave before their
    // date is parsed, so they cause no messages, though they still count in Lines; a bad record
    // type is reported only for a line inside the period.
    void Line(TChunkOut& out) {
        const TByteSpan key = LogLineKey(Fields, Scratch);
        const int slot = Ctx.Keys->Find(key);
        if (slot < 0) return;
        const TByteSpan dateText = Fields.Field(2);
        TDateTime time = 0;
        if (!Scanner.Read(dateText.Data, dateText.Size, time)) {
            time = 0;
            out.Bugs.push_back({uint32_t(slot), true, DateConvertMessage(DecodeLogText(dateText))});
        }
        // Both ends of the period are included. An unreadable date stands as 0 here, which falls
        // before any Start above zero.
        if (time < Ctx.Start || time > Ctx.End) return;
        int32_t recType = 0;
        const TByteSpan typeText = Fields.Field(1);
        if (!ParseRecType(typeText, recType)) {
            out.Bugs.push_back({uint32_t(slot), false, RecTypeConvertMessage(DecodeLogText(typeText))});
            return;
        }
        const TByteSpan oldText = Fields.Field(8), newText = Fields.Field(9);
        // Extra is the size of Texts before this record adds to it, and the old text goes in
        // before the new. With five texts present and both statuses cOther, the old is at 5 and
        // the new at 6; if only the new one is cOther, it is at 5. The code that adds up the
        // events relies on this order.
        TEvent e{time, recType, uint32_t(slot), uint32_t(out.Texts.size()), StatusCode(oldText), StatusCode(newText)};
        if (e.Old == cOther) out.Texts.push_back(DecodeLogText(oldText));
        if (e.New == cOther) out.Texts.push_back(DecodeLogText(newText));
        out.Events.push_back(e);
    }

    const TReaderContext& Ctx;
    TLogDateReader Scanner;
    QFile File;
    std::unique_ptr<char[]> Buf;
    qint64 Capacity = 0;
    TLogFields Fields;
    QByteArray Scratch;
};

// Reader threads that live for one pass. Start hands each of them its chunk of a window and
// returns at once, so the records of one window are added up while the next is being read.
class TReaderPool {
public:
    TReaderPool(int threads, std::function<void(int worker, qint64 offset, int set)> job) : FJob(std::move(job)) {
        // The threads start in the constructor's body, when the mutex, conditions and counters
        // declared after FThreads already exist.
        for (int k = 0; k < threads; ++k) FThreads.emplace_back([this, k] { Loop(k); });
    }
    ~TReaderPool() {
        {
            std::unique_lock<std::mutex> lock(FMutex);
            // Work already handed out is finished before the threads are told to quit, so the
            // job's data must live until this destructor returns.
            FDone.wait(lock, [this] { return FPending == 0; });
            FQuit = true;
        }
        FWake.notify_all();
        for (std::thread& t : FThreads) t.join();
    }
    // Call only when the previous round is complete (after Wait), because it overwrites the
    // offset, the set and the pending count.
    void Start(qint64 offset, int set) {
        {
            std::lock_guard<std::mutex> lock(FMutex);
            FOffset = offset;
            FSet = set;
            FPending = int(FThreads.size());
            ++FGeneration;
        }
        FWake.notify_all();
    }
    void Wait() {
        std::unique_lock<std::mutex> lock(FMutex);
        FDone.wait(lock, [this] { return FPending == 0; });
    }

private:
    void Loop(int k) {
        uint64_t seen = 0;
        for (;;) {
            qint64 offset;
            int set;
            {
                std::unique_lock<std::mutex> lock(FMutex);
                // Comparing generations lets each worker take a round exactly once. A worker that
                // reaches this point after Start was called sees a new number and does not sleep
                // through the wake-up.
                FWake.wait(lock, [&] { return FQuit || FGeneration != seen; });
                if (FQuit) return;
                seen = FGeneration;
                offset = FOffset;
                set = FSet;
            }
            FJob(k, offset, set);
            // The job runs without the lock, so the workers parse side by side. Taking the lock
            // afterwards also makes their results visible to the thread that returns from Wait.
            std::lock_guard<std::mutex> lock(FMutex);
            if (--FPending == 0) FDone.notify_all();
        }
    }
    std::function<void(int, qint64, int)> FJob;
    std::vector<std::thread> FThreads;
    std::mutex FMutex;
    std::condition_variable FWake, FDone;
    uint64_t FGeneration = 0;
    qint64 FOffset = 0;
    int FSet = 0;
    int FPending = 0;
    bool FQuit = false;
};

// The running state of one service key, changed in file order only. LastNew starts as UNKNOWN, the
// status of the boundary at the period's start.
struct TSlot {
    bool Any = false;
    double LastTime = 0;
    uint8_t LastNew = cUnknown;
    QString LastNewText;
    double Up = 0, Down = 0, Late = 0, Unknown = 0;
    bool Inconsistent = false;

    // A stretch of time is credited to the old status of the record that ends it: with the last
    // record at 1.0 and a LATE to UP record at 1.25, Late grows by 0.25. Empty and other texts go
    // into no sum.
    void Credit(double d, uint8_t status) {
        switch (status) {
        case cUp: Up += d; break;
        case cDown: Down += d; break;
        case cLate: Late += d; break;
        case cUnknown: Unknown += d; break;
        default: break;
        }
    }
    // The chain of statuses: the old status of a record against the new one before it.
    void Follow(uint8_t old, const QString* oldText) {
        if (old != LastNew || (old == cOther && *oldText != LastNewText)) Inconsistent = true;
    }
};
} // namespace

// Returns false with Error set, or with Stopped set when ended from outside; Results and Bugs are
// then empty, as they are filled only after the whole file has been read.
bool TUpTimesPass::Run() {
    Results.clear();
    Bugs.clear();
    Stopped = false;
    Error.clear();
    Lines = 0;
    UnreadableDates = 0;
    if (Span < 0) {
        Error = QStringLiteral("The period ends before it starts.");
        return false;
    }

    TKeyTable keys;
    std::vector<int> slotOf;
    slotOf.reserve(Services.size());
    // Services with the same key share a slot, so slotOf can hold a number twice and there may be
    // fewer slots than services.
    for (const TLogService& s : Services) slotOf.push_back(keys.Add(LogServiceKey(s)));
    std::vector<TSlot> slotStates(keys.Size());
    std::vector<std::vector<TPassBug>> slotBugs(keys.Size());
    std::vector<int> slotBugsLeftOut(keys.Size(), 0);
    std::vector<std::vector<TPassRecord>> slotRecords(KeepRecords ? keys.Size() : 0);
    // The four names shared by every record, so a million records do not hold a million copies.
    static const QString names[4] = {QStringLiteral("DOWN"), QStringLiteral("LATE"), QStringLiteral("UP"),
                                     QStringLiteral("UNKNOWN")};
    // The names array is indexed by code, so its order must follow the enum's first four values.
    // The position is used only for cOther; the empty code gives an empty string.
    const auto text = [&](uint8_t code, const TChunkOut& out, uint32_t at) {
        if (code <= cUnknown) return names[code];
        return code == cOther ? out.Texts[at] : QString();
    };

    // hardware_concurrency may return 0 when the number is not known; one thread is used then.
    int threads = Threads > 0 ? Threads : int(std::min(16u, std::max(1u, std::thread::hardware_concurrency())));
    const qint64 chunk = std::max<qint64>(ChunkBytes, 1);
    // No log yet (nothing was ever written) reads as an empty one.
    const bool exists = QFileInfo::exists(FileName);
    const qint64 fileSize = exists ? QFileInfo(FileName).size() : 0;
    if (exists) {
        QFile probe(FileName);
        if (!probe.open(QIODevice::ReadOnly)) {
            Error = QStringLiteral("Cannot open the log file ") + FileName;
            return false;
        }
    }
    // A file that fits in one chunk gives further readers nothing to do.
    if (fileSize <= chunk) threads = 1;

    const TReaderContext ctx{&keys, Start, End, fileSize, Stop};
    const TLogDateReader scanner(exists ? TLogFile::DeclaredDateFormat(FileName) : TDateTextFormat());
    std::vector<std::unique_ptr<TChunkReader>> readers;
    // Two sets of results: one being added up, one being filled by the readers.
    std::vector<TChunkOut> outs[2] = {std::vector<TChunkOut>(size_t(threads)), std::vector<TChunkOut>(size_t(threads))};
    for (int t = 0; t < threads; ++t) {
        readers.push_back(std::make_unique<TChunkReader>(ctx, scanner));
        if (exists && !readers.back()->Open(FileName)) {
            Error = QStringLiteral("Cannot open the log file ") + FileName;
            return false;
        }
    }

    // Adds one chunk's events to the slots. It must see the chunks in file order, since both the
    // time credited and the consistency check compare a record with the one before it.
    const auto apply = [&](const TChunkOut& out) {
        for (const TEvent& e : out.Events) {
            TSlot& s = slotStates[e.Slot];
            const QString* oldText = e.Old == cOther ? &out.Texts[e.Extra] : nullptr;
            const bool first = !s.Any;
            if (first) {
                s.Any = true;
                // The period's front boundary record (UNKNOWN) stands before a first record
                // that comes after the start.
                if (e.Time > Start) {
                    s.Credit(e.Time - Start, e.Old);
                    s.Follow(e.Old, oldText);
                }
            } else {
                // A record stamped before the one ahead of it in the file credits no time; the
                // reckoning goes on from the latest moment reached.
                if (e.Time > s.LastTime) s.Credit(e.Time - s.LastTime, e.Old);
                s.Follow(e.Old, oldText);
            }
            if (first || e.Time > s.LastTime) s.LastTime = e.Time;
            s.LastNew = e.New;
            if (e.New == cOther) s.LastNewText = out.Texts[e.Extra + (e.Old == cOther ? 1 : 0)];
            if (KeepRecords)
                slotRecords[e.Slot].push_back({e.Type, e.Time, text(e.Old, out, e.Extra),
                                               text(e.New, out, e.Extra + (e.Old == cOther ? 1 : 0))});
        }
        for (const TChunkBug& b : out.Bugs) {
            // Counts every unreadable date, including those whose message is dropped by the limit
            // below.
            if (b.Date) ++UnreadableDates;
            // With a limit of 200 and 250 bad lines, 200 messages are kept and the other 50 end up
            // in one closing line for the service.
            if (int(slotBugs[b.Slot].size()) < MaxBugsPerService)
                slotBugs[b.Slot].push_back(b.Date ? TPassBug{"TLogFile", "GetEventDateTime", b.Message}
                                                  : TPassBug{"TCalcUpTimes", "ReadEvents", b.Message});
            else
                ++slotBugsLeftOut[b.Slot];
        }
        Lines += out.Lines;
    };

    const qint64 window = chunk * threads;
    // Declared after the readers and result sets, so it is destroyed before them. On an early
    // return its destructor waits for the window still being read, while the objects that the job
    // refers to are alive.
    TReaderPool pool(threads, [&](int t, qint64 off, int set) {
        const qint64 a = off + chunk * t, b = std::min(a + chunk, fileSize);
        readers[size_t(t)]->Parse(a, b, outs[set][size_t(t)]); // an empty range leaves an empty result
    });
    int set = 0;
    if (fileSize > 0) pool.Start(0, set);
    for (qint64 off = 0; off < fileSize; off += window) {
        pool.Wait();
        if (Stop && Stop->load()) {
            Stopped = true;
            return false;
        }
        // The next window goes into the other set, so the readers do not write to the one being
        // added up below. The Wait at the top of the next round ends before that set is read.
        if (off + window < fileSize) pool.Start(off + window, set ^ 1);
        for (int t = 0; t < threads; ++t) {
            if (outs[set][size_t(t)].Failed) {
                Error = QStringLiteral("Cannot read the log file ") + FileName;
                return false;
            }
            apply(outs[set][size_t(t)]);
        }
        set ^= 1;
    }
    // The stop may have come while the last window was being added up.
    if (Stop && Stop->load()) {
        Stopped = true;
        return false;
    }

    // The remarks on missing time stamps depend on the period alone.
    const int64_t expected = int64_t(std::floor(Span + 0.0000001)) + 1;
    int64_t stampCount = 0;
    for (const QString& stamp : StartStamps) {
        TDateTime at = 0;
        if (TryStrToDateTime(stamp, at) && at >= Start && at <= End) ++stampCount;
    }
    const QString missing = stampCount != expected ? QStringLiteral("Missing timestamps.") : QString();
    const bool endIsMidnight = IsMidnight(End);

    Results.reserve(Services.size());
    for (size_t i = 0; i < Services.size(); ++i) {
        // A copy, because services that share a slot each close the period with their own status.
        TSlot s = slotStates[size_t(slotOf[i])];
        // Without any record the whole period counts as one stretch from Start, following the
        // UNKNOWN boundary.
        if (!s.Any) {
            s.LastTime = Start;
            s.LastNew = cUnknown;
        }
        // The time after the last record goes to UNKNOWN when the period ends at midnight, else to
        // the service's present status. A status that differs from the last one logged also marks
        // the log as inconsistent. A record exactly at End leaves nothing to close.
        if (s.LastTime < End) {
            const QString endText = endIsMidnight ? QStringLiteral("UNKNOWN") : StatusName(Services[i].Status);
            const uint8_t endCode = StatusCode(endText);
            s.Credit(End - s.LastTime, endCode);
            s.Follow(endCode, &endText);
        }
        TUpTimesTotals r;
        r.UpTime = s.Up;
        r.DownTime = s.Down;
        r.LateTime = s.Late;
        r.UnknownTime = s.Unknown;
        r.MissingStampsRemark = missing;
        if (s.Inconsistent) r.InconsistencyRemark = QStringLiteral("Logfile not consistent. ");
        if (KeepRecords) {
            // The last service of a slot takes its records; one named twice gets a copy before.
            const bool later = std::find(slotOf.begin() + qsizetype(i) + 1, slotOf.end(), slotOf[i]) != slotOf.end();
            if (later)
                r.Records = slotRecords[size_t(slotOf[i])];
            else
                r.Records = std::move(slotRecords[size_t(slotOf[i])]);
        }
        Results.push_back(r);
        const int slot = slotOf[i];
        // Grouped by service here, so the order follows Services and not the file. A service named
        // twice gets its lines twice.
        for (const TPassBug& b : slotBugs[size_t(slot)]) Bugs.push_back(b);
        if (slotBugsLeftOut[size_t(slot)] > 0)
            Bugs.push_back({"TCalcUpTimes", "ReadEvents",
                            QString::number(slotBugsLeftOut[size_t(slot)]) +
                                QStringLiteral(" more lines of this service could not be read")});
    }
    return true;
}
