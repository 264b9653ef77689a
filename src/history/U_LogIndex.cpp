/*
 * Turns the event log's text lines into time-sorted event lists per service and answers status and
 * change queries from them. The worker in Run repeats Pass, which reads the bytes beyond FOffset,
 * has Parse split them into records and hands these to TState::Add, which also keeps the merged
 * list Changes. Start, Poke and CatchUp only set flags under FWakeMutex and wake the worker;
 * queries take FLock shared, and the worker takes it exclusively to change FState. The worker does
 * not hold both locks together. Replace ends an epoch, and handles from an earlier one are then
 * refused.
 */
#include "history/U_LogIndex.h"

#include "core/U_GenProc.h"
#include "history/U_CalcUpTimes.h"
#include "history/U_DateScan.h"
#include "history/U_LogLine.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>


namespace {
constexpr int64_t MsPerDay = 86400000;
// Also the grain at which a long reading notices a quit or restart, since Pass checks for them
// once per chunk.
constexpr qsizetype ReadBytes = 1 << 20;
constexpr int TailBytes = 64;
// Dates the regional parser reads only slowly go through it one thread at a time.
std::mutex SlowDateMutex;

// The numbers must stay within 0 to 3, because an event keeps its status in two bits. -1 makes
// Parse count the line as bad.
int StatusFromText(TByteSpan s) {
    if (s.Equals("DOWN")) return 0;
    if (s.Equals("LATE")) return 1;
    if (s.Equals("UP")) return 2;
    if (s.Equals("UNKNOWN")) return 3;
    return -1;
}

// Undoes the packing ms * 4 + status: ms 1000 with UP (2) is stored as 4002, and 4002 >> 2 is
// 1000, 4002 & 3 is 2. Packed values therefore sort by time first.
inline int64_t EvMs(int64_t e) { return e >> 2; }
inline int EvStatus(int64_t e) { return int(e & 3); }

// Makes room for more elements, growing by an eighth: the index's vectors hold a few bytes per
// service each, and doubling would leave up to half of them unused for good.
template <class V> void Room(V& v, size_t more) {
    // A full vector of capacity 800 that needs one more element gets 800 + 100 + 1 + 64 = 965.
    if (v.size() + more <= v.capacity()) return;
    v.reserve(v.capacity() + v.capacity() / 8 + more + 64);
}

void SortedInsert(std::vector<int64_t>& v, int64_t ms) {
    Room(v, 1);
    v.insert(std::upper_bound(v.begin(), v.end(), ms), ms);
}
// Removes one entry only: several services may have changed at the same millisecond, and the
// others' entries must stay.
void SortedErase(std::vector<int64_t>& v, int64_t ms) {
    const auto it = std::lower_bound(v.begin(), v.end(), ms);
    if (it != v.end() && *it == ms) v.erase(it);
}
} // namespace

QByteArray LogIndexKey(const TLogService& service) { return LogServiceKey(service); }

// Rounds to the nearest millisecond, so that a moment returned by FromMs comes back as the same
// number. Cutting off instead could land a millisecond early, and NextChange would then find the
// same change again. Half a day, 0.5, is 43200000.
int64_t TLogIndex::ToMs(TDateTime value) { return int64_t(std::llround(value * double(MsPerDay))); }
TDateTime TLogIndex::FromMs(int64_t ms) { return double(ms) / double(MsPerDay); }

// The thread starts in the body, when every member is constructed; FThread is declared before
// FReading, FOffset and FTail, which the worker uses at once.
TLogIndex::TLogIndex(QObject* parent) : QObject(parent) { FThread = std::thread([this] { Run(); }); }

// The join must come before the members go, as the worker uses them until Run returns. A reading
// in progress ends at its next chunk.
TLogIndex::~TLogIndex() {
    {
        std::lock_guard<std::mutex> l(FWakeMutex);
        FQuit = true;
    }
    FWake.notify_all();
    if (FThread.joinable()) FThread.join();
}

// Only leaves a request; the worker acts on it. A name already followed counts as a poke, while a
// new one sets FRestart, which also breaks off a reading of the old file.
void TLogIndex::Start(const QString& fileName) {
    {
        std::lock_guard<std::mutex> l(FWakeMutex);
        if (fileName == FFileName && !FRestart) {
            FPoked = true;
        } else {
            FFileName = fileName;
            FRestart = true;
            FReady = false;
        }
    }
    FWake.notify_all();
}

// The thread lives on: with an empty name Run empties the state and Pass returns at once, so a
// later Start can use the same worker.
void TLogIndex::Stop() { Start(QString()); }

QString TLogIndex::FileName() const {
    std::lock_guard<std::mutex> l(FWakeMutex);
    return FFileName;
}

void TLogIndex::Poke() {
    {
        std::lock_guard<std::mutex> l(FWakeMutex);
        FPoked = true;
    }
    FWake.notify_all();
}

// Takes a ticket and waits until a pass that began after it has finished. If ticket 5 is drawn
// during a pass serving 4, that pass completes only 4; FPoked is still set, so the next pass
// follows at once and completes 5.
bool TLogIndex::CatchUp(int timeoutMs) {
    std::unique_lock<std::mutex> l(FWakeMutex);
    const uint64_t wanted = ++FRequested;
    FPoked = true;
    FWake.notify_all();
    return FDone.wait_for(l, std::chrono::milliseconds(timeoutMs), [&] { return FCompleted >= wanted; });
}

void TLogIndex::Run() {
    std::unique_lock<std::mutex> l(FWakeMutex);
    while (!FQuit) {
        // Taken together with the flags before unlocking: whatever is asked during the pass stays
        // pending for the next round.
        const uint64_t serving = FRequested;
        const bool restart = FRestart;
        FRestart = false;
        FPoked = false;
        const QString name = FFileName;
        l.unlock();
        // The old file's records must not answer for the new one, so the state is emptied before
        // the first pass over it.
        if (restart || name != FReading) {
            FReading = name;
            FOffset = 0;
            FTail.clear();
            std::unique_lock<std::shared_mutex> w(FLock);
            Replace(TState());
        }
        Pass();
        l.lock();
        // A Start during the pass asks for another one at once.
        if (FRestart) continue;
        // Reached only when no restart is pending, so CatchUp does not return on a pass that was
        // broken off for another file.
        FCompleted = std::max(FCompleted, serving);
        FDone.notify_all();
        FWake.wait_for(l, std::chrono::milliseconds(PollMs), [&] { return FQuit || FPoked || FRestart; });
    }
}

// The caller holds FLock exclusively. Service numbers begin again at 0 in the new state, hence the
// new epoch.
void TLogIndex::Replace(TState&& state) {
    FState = std::move(state);
    ++FEpoch;
    ++FGeneration;
}

// FCap tells which union member is in use: 1 means FOne, anything else FHeap. The source goes back
// to an empty inline list, so that its destructor does not free the array taken over here.
TLogIndex::TEvents::TEvents(TEvents&& o) noexcept : FOne(o.FOne), FSize(o.FSize), FCap(o.FCap) {
    if (FCap != 1) FHeap = o.FHeap;
    o.FCap = 1;
    o.FSize = 0;
}

TLogIndex::TEvents& TLogIndex::TEvents::operator=(TEvents&& o) noexcept {
    if (this == &o) return *this;
    if (FCap != 1) delete[] FHeap;
    FSize = o.FSize;
    FCap = o.FCap;
    if (FCap != 1)
        FHeap = o.FHeap;
    else
        FOne = o.FOne;
    o.FCap = 1;
    o.FSize = 0;
    return *this;
}

TLogIndex::TEvents::~TEvents() {
    if (FCap != 1) delete[] FHeap;
}

// Capacity goes 1, 4, 8, 16 and so on. The caller passes the sorted place, with at no greater than
// the size.
void TLogIndex::TEvents::insert(size_t at, int64_t e) {
    if (FSize == FCap) {
        const uint32_t cap = FCap < 4 ? 4 : FCap * 2;
        auto* heap = new int64_t[cap];
        // Must run before FHeap and FCap are set: FHeap shares its storage with FOne, and begin()
        // and end() still go by the old FCap.
        std::copy(begin(), end(), heap);
        if (FCap != 1) delete[] FHeap;
        FHeap = heap;
        FCap = cap;
    }
    int64_t* d = FCap == 1 ? &FOne : FHeap;
    // Source and target overlap, so the tail moves up from its last element.
    std::copy_backward(d + at, d + FSize, d + FSize + 1);
    d[at] = e;
    ++FSize;
}

// The mask works as a remainder only because the table size is a power of two, 16 doubled by Grow.
size_t TLogIndex::TKeys::SlotOf(const char* data, qsizetype size) const {
    return qHashBits(data, size_t(size)) & (FSlots.size() - 1);
}

bool TLogIndex::TKeys::Equals(int id, const char* data, qsizetype size) const {
    const uint32_t from = FStart[size_t(id)], to = FStart[size_t(id) + 1];
    return qsizetype(to - from) == size && std::memcmp(FBytes.data() + from, data, size_t(size)) == 0;
}

int TLogIndex::TKeys::Find(const char* data, qsizetype size) const {
    if (FSlots.empty()) return -1;
    const size_t mask = FSlots.size() - 1;
    // Linear probing that ends at a free slot; Add keeps at least half of them free, so there is
    // one to meet.
    for (size_t s = SlotOf(data, size);; s = (s + 1) & mask) {
        const int id = FSlots[s];
        if (id < 0) return -1;
        if (Equals(id, data, size)) return id;
    }
}

// The key must not be present, as no check is made here. Its bytes and end offset go in first,
// because Grow places the new key from them along with the old ones. With 16 slots the ninth key
// (18 > 16) makes the table grow to 32.
int TLogIndex::TKeys::Add(const char* data, qsizetype size) {
    const int id = Count();
    Room(FBytes, size_t(size));
    FBytes.insert(FBytes.end(), data, data + size);
    Room(FStart, 1);
    FStart.push_back(uint32_t(FBytes.size()));
    // At most half the slots in use keeps the probe runs short.
    if (size_t(id + 1) * 2 > FSlots.size())
        Grow();
    else {
        const size_t mask = FSlots.size() - 1;
        size_t s = SlotOf(data, size);
        while (FSlots[s] >= 0) s = (s + 1) & mask;
        FSlots[s] = id;
    }
    return id;
}

void TLogIndex::TKeys::Grow() {
    // A slot depends on the table size, so the numbers are placed anew rather than copied; the
    // numbers themselves do not change.
    FSlots.assign(std::max<size_t>(16, FSlots.size() * 2), -1);
    const size_t mask = FSlots.size() - 1;
    for (int id = 0; id < Count(); ++id) {
        const uint32_t from = FStart[size_t(id)];
        size_t s = SlotOf(FBytes.data() + from, qsizetype(FStart[size_t(id) + 1] - from));
        while (FSlots[s] >= 0) s = (s + 1) & mask;
        FSlots[s] = id;
    }
}

void TLogIndex::TKeys::Shrink() {
    FBytes.shrink_to_fit();
    FStart.shrink_to_fit();
}

void TLogIndex::TState::Shrink() {
    Ids.Shrink();
    Services.shrink_to_fit();
    Changes.shrink_to_fit();
}

// Inserts one record and keeps Changes equal to the moments where a service's status differs from
// its previous one. A key's number is also its index in Services, so both grow together.
void TLogIndex::TState::Add(const QByteArray& key, int64_t ms, int status) {
    int id = Ids.Find(key.constData(), key.size());
    if (id < 0) {
        id = Ids.Add(key.constData(), key.size()); // the key may point into the read buffer: copied
        Room(Services, 1);
        Services.emplace_back();
    }
    TEvents& ev = Services[size_t(id)].Events;
    const int64_t e = ms * 4 + status;
    // Records arrive in file order, which is time order but for the midnight stamps that are
    // written a few seconds after their moment; those go to their place.
    size_t p = ev.size();
    if (!ev.empty() && EvMs(ev.back()) > ms)
        p = size_t(std::upper_bound(ev.begin(), ev.end(), ms, [](int64_t v, int64_t x) { return v < EvMs(x); }) -
                   ev.begin());
    // Before the first record a service is UNKNOWN (3), so a first record that says UNKNOWN is no
    // change.
    const auto statusBefore = [&](size_t i) { return i == 0 ? 3 : EvStatus(ev[i - 1]); };
    // The event at p gets a new predecessor, so its own change is withdrawn here and entered again
    // below if it still differs. With UP at 100 and 300, a DOWN put in at 200 adds changes at 200
    // and 300.
    if (p < ev.size() && EvStatus(ev[p]) != statusBefore(p)) SortedErase(Changes, EvMs(ev[p]));
    ev.insert(p, e);
    if (status != statusBefore(p)) {
        if (Changes.empty() || Changes.back() <= ms) {
            Room(Changes, 1);
            Changes.push_back(ms);
        }
        else
            SortedInsert(Changes, ms);
    }
    if (p + 1 < ev.size() && EvStatus(ev[p + 1]) != status) SortedInsert(Changes, EvMs(ev[p + 1]));
    FirstMs = std::min(FirstMs, ms);
    LastMs = std::max(LastMs, ms);
    ++Records;
}

// Takes whole lines only and gives records either to direct or, when that is null, to out. Lines
// of other types are skipped uncounted; a type 1 or 2 line with an unknown status or unreadable
// date adds to bad.
bool TLogIndex::Parse(TDateTimeScanner& scanner, const char* data, qsizetype size, std::vector<TParsed>* out,
                      TState* direct, qint64& bad) {
    TLogFields fields;
    QByteArray scratch;
    qsizetype pos = 0;
    while (pos < size) {
        qsizetype next = 0;
        const qsizetype len = LineLength(data + pos, size - pos, next);
        const char* line = data + pos;
        pos += next;
        fields.Split(line, len);
        const TByteSpan type = fields.Field(1);
        const bool status = type.Equals("1");
        if (!status && !type.Equals("2")) continue;
        const int st = StatusFromText(fields.Field(9));
        const TByteSpan dateText = fields.Field(2);
        TDateTime at = 0;
        bool ok = st >= 0 && scanner.Scan(dateText.Data, dateText.Size, at);
        // Second try for dates the scanner declines; a line with an unknown status is already lost
        // and skips it.
        if (!ok && st >= 0) {
            std::lock_guard<std::mutex> lock(SlowDateMutex);
            ok = TryStrToDateTime(DecodeLogText(dateText), at);
        }
        if (!ok) {
            ++bad;
            continue;
        }
        // The key may lie in scratch, which the next line uses again. Add copies a new key at
        // once, so direct can take the raw bytes, while a record kept in out needs its own copy.
        const TByteSpan k = LogLineKey(fields, scratch);
        if (direct)
            direct->Add(QByteArray::fromRawData(k.Data, k.Size), ToMs(at), st);
        else
            out->push_back({QByteArray(k.Data, k.Size), ToMs(at), st});
    }
    return true;
}

void TLogIndex::Pass() {
    if (FReading.isEmpty()) {
        FReady = true;
        return;
    }
    QFile f(FReading);
    if (!f.open(QIODevice::ReadOnly)) {
        // No log yet: nothing to show, and the next look finds it when Sync has made it.
        if (FOffset > 0) {
            FOffset = 0;
            FTail.clear();
            std::unique_lock<std::shared_mutex> w(FLock);
            Replace(TState());
            emit Changed();
        }
        FReady = true;
        return;
    }
    const qint64 size = f.size();
    // A file shorter than what was read cannot be the same log grown longer.
    bool rebuild = size < FOffset;
    if (!rebuild && FOffset > 0) {
        // A log renamed away by the clean-up and made anew may have grown past the old length.
        const qint64 from = FOffset - FTail.size();
        // Compares the bytes just before the reading position: with FOffset 1000 and a 64-byte
        // tail, bytes 936 to 999 must still be the same.
        f.seek(from);
        if (f.read(FTail.size()) != FTail) rebuild = true;
    }
    if (rebuild) {
        FOffset = 0;
        FTail.clear();
    }
    if (size == FOffset && !rebuild) {
        FReady = true;
        return;
    }
    // The log readers' own date reading, made for each pass so that it follows the run's format.
    TDateTimeScanner scanner;
    // The first reading builds a state of its own, without holding the queries up.
    TState fresh;
    // Also true after a rebuild; queries then keep answering from the old state until the new one
    // is swapped in.
    const bool whole = FOffset == 0;
    f.seek(FOffset);
    QByteArray buf;
    QByteArray carry;
    bool changed = false;
    qint64 bad = 0;
    for (;;) {
        {
            std::lock_guard<std::mutex> l(FWakeMutex);
            // Leaving here drops fresh although FOffset has moved on. That does no harm, as Run
            // resets the position on a restart and ends on a quit.
            if (FQuit || FRestart) return;
        }
        QByteArray chunk = f.read(ReadBytes);
        if (chunk.isEmpty()) break;
        buf = carry + chunk;
        carry.clear();
        // Only whole lines: the rest of one being written waits for the next look.
        const qsizetype lastLf = buf.lastIndexOf('\n');
        if (lastLf < 0) {
            carry = buf;
            continue;
        }
        const qsizetype used = lastLf + 1;
        carry = buf.mid(used);
        if (whole) {
            Parse(scanner, buf.constData(), used, nullptr, &fresh, bad);
        } else {
            // Parsed before FLock is taken, so that queries wait only while the records are added.
            std::vector<TParsed> parsed;
            qint64 b = 0;
            Parse(scanner, buf.constData(), used, &parsed, nullptr, b);
            std::unique_lock<std::shared_mutex> w(FLock);
            for (const TParsed& p : parsed) FState.Add(p.Key, p.Ms, p.Status);
            FState.BadLines += b;
            ++FGeneration;
            changed = changed || !parsed.empty() || b > 0;
        }
        // Counts whole lines only. If 1000 bytes end with a 20-byte partial line, the offset moves
        // by 980, and a later pass reads those 20 again with the rest of the line.
        FOffset += used;
        const QByteArray seen = buf.left(used);
        // The old tail is joined on because a short append, say one 40-byte line, would not fill
        // the 64 bytes alone.
        FTail = QByteArray(FTail + seen).right(TailBytes);
    }
    if (whole) {
        fresh.BadLines = bad;
        // Done for a whole reading only; later batches keep the slack from Room for the next
        // records.
        fresh.Shrink();
        std::unique_lock<std::shared_mutex> w(FLock);
        Replace(std::move(fresh));
        changed = true;
    }
    // Set after the swap, so that Ready means the records can already be queried.
    FReady = true;
    if (changed) emit Changed();
}

const TLogIndex::TService* TLogIndex::Find(const QByteArray& key) const {
    const int id = FState.Ids.Find(key.constData(), key.size());
    return id < 0 ? nullptr : &FState.Services[size_t(id)];
}

int TLogIndex::StatusOf(const TService& s, int64_t ms) {
    const auto& ev = s.Events;
    const auto it = std::upper_bound(ev.begin(), ev.end(), ms, [](int64_t x, int64_t v) { return x < EvMs(v); });
    return it == ev.begin() ? 3 : EvStatus(*(it - 1));
}

// Steps over records that repeat the status, such as midnight stamps. On false, change is left
// untouched.
bool TLogIndex::NextOf(const TService& s, int64_t ms, int64_t& change) {
    const auto& ev = s.Events;
    auto it = std::upper_bound(ev.begin(), ev.end(), ms, [](int64_t x, int64_t v) { return x < EvMs(v); });
    int st = it == ev.begin() ? 3 : EvStatus(*(it - 1));
    for (; it != ev.end(); ++it) {
        if (EvStatus(*it) != st) {
            change = EvMs(*it);
            return true;
        }
    }
    return false;
}

bool TLogIndex::PreviousOf(const TService& s, int64_t ms, int64_t& change) {
    const auto& ev = s.Events;
    // Events strictly before ms; the latest of them whose status differs from the one before it.
    auto end = std::lower_bound(ev.begin(), ev.end(), ms, [](int64_t v, int64_t x) { return EvMs(v) < x; });
    for (auto it = end; it != ev.begin();) {
        --it;
        const int before = it == ev.begin() ? 3 : EvStatus(*(it - 1));
        if (EvStatus(*it) != before) {
            change = EvMs(*it);
            return true;
        }
    }
    return false;
}

int TLogIndex::StatusAt(const QByteArray& key, TDateTime at) const {
    std::shared_lock<std::shared_mutex> r(FLock);
    const TService* s = Find(key);
    return s ? StatusOf(*s, ToMs(at)) : 3;
}

// One lock covers the whole list, so the statuses belong to the same state of the index.
std::vector<int> TLogIndex::StatusesAt(const std::vector<QByteArray>& keys, TDateTime at) const {
    std::vector<int> out;
    out.reserve(keys.size());
    const int64_t ms = ToMs(at);
    std::shared_lock<std::shared_mutex> r(FLock);
    for (const QByteArray& k : keys) {
        const TService* s = Find(k);
        out.push_back(s ? StatusOf(*s, ms) : 3);
    }
    return out;
}

bool TLogIndex::NextChange(TDateTime at, TDateTime& change) const {
    const int64_t ms = ToMs(at);
    std::shared_lock<std::shared_mutex> r(FLock);
    const auto& c = FState.Changes;
    // Skips every entry at this moment, including those of several services that changed together.
    const auto it = std::upper_bound(c.begin(), c.end(), ms);
    if (it == c.end()) return false;
    change = FromMs(*it);
    return true;
}

bool TLogIndex::PreviousChange(TDateTime at, TDateTime& change) const {
    const int64_t ms = ToMs(at);
    std::shared_lock<std::shared_mutex> r(FLock);
    const auto& c = FState.Changes;
    const auto it = std::lower_bound(c.begin(), c.end(), ms);
    if (it == c.begin()) return false;
    change = FromMs(*(it - 1));
    return true;
}

// Changes does not say which service an entry belongs to, so each service is searched and the
// earliest change wins.
bool TLogIndex::NextChange(const std::vector<QByteArray>& keys, TDateTime at, TDateTime& change) const {
    const int64_t ms = ToMs(at);
    bool found = false;
    int64_t best = INT64_MAX;
    std::shared_lock<std::shared_mutex> r(FLock);
    for (const QByteArray& k : keys) {
        int64_t c;
        if (const TService* s = Find(k); s && NextOf(*s, ms, c) && c < best) {
            best = c;
            found = true;
        }
    }
    if (found) change = FromMs(best);
    return found;
}

bool TLogIndex::PreviousChange(const std::vector<QByteArray>& keys, TDateTime at, TDateTime& change) const {
    const int64_t ms = ToMs(at);
    bool found = false;
    int64_t best = INT64_MIN;
    std::shared_lock<std::shared_mutex> r(FLock);
    for (const QByteArray& k : keys) {
        int64_t c;
        if (const TService* s = Find(k); s && PreviousOf(*s, ms, c) && c > best) {
            best = c;
            found = true;
        }
    }
    if (found) change = FromMs(best);
    return found;
}

bool TLogIndex::StatusSinceAt(const QByteArray& key, TDateTime at, TDateTime& since) const {
    std::shared_lock<std::shared_mutex> r(FLock);
    const TService* s = Find(key);
    int64_t c;
    // PreviousOf looks strictly before its moment; one millisecond more lets a change exactly at
    // the asked time count.
    if (!s || !PreviousOf(*s, ToMs(at) + 1, c)) return false;
    since = FromMs(c);
    return true;
}

bool TLogIndex::Span(TDateTime& first, TDateTime& last) const {
    std::shared_lock<std::shared_mutex> r(FLock);
    // Without records FirstMs and LastMs still hold their extreme starting values, which are no
    // moments.
    if (FState.Records == 0) return false;
    first = FromMs(FState.FirstMs);
    last = FromMs(FState.LastMs);
    return true;
}

qint64 TLogIndex::Records() const {
    std::shared_lock<std::shared_mutex> r(FLock);
    return FState.Records;
}

qint64 TLogIndex::ServiceCount() const {
    std::shared_lock<std::shared_mutex> r(FLock);
    return qint64(FState.Services.size());
}

qint64 TLogIndex::BadLines() const {
    std::shared_lock<std::shared_mutex> r(FLock);
    return FState.BadLines;
}

std::vector<int> TLogIndex::Handles(const std::vector<QByteArray>& keys, uint64_t& epoch) const {
    std::vector<int> out;
    out.reserve(keys.size());
    std::shared_lock<std::shared_mutex> r(FLock);
    for (const QByteArray& k : keys) out.push_back(FState.Ids.Find(k.constData(), k.size()));
    // Read under the same lock as the numbers, so that the two belong together.
    epoch = FEpoch;
    return out;
}

bool TLogIndex::StatusesAt(const std::vector<int>& handles, uint64_t epoch, TDateTime at, std::vector<int>& statuses,
                           std::vector<int64_t>* since) const {
    const int64_t ms = ToMs(at);
    statuses.resize(handles.size());
    if (since) since->assign(handles.size(), INT64_MIN);
    std::shared_lock<std::shared_mutex> r(FLock);
    // On false, statuses has only been resized and must not be used. Within an epoch services are
    // only added, so a handle keeps meaning the same service.
    if (epoch != FEpoch) return false;
    const auto byMs = [](int64_t x, int64_t v) { return x < EvMs(v); };
    for (size_t i = 0; i < handles.size(); ++i) {
        statuses[i] = 3;
        const int h = handles[i];
        if (h < 0 || size_t(h) >= FState.Services.size()) continue;
        const auto& ev = FState.Services[size_t(h)].Events;
        auto it = std::upper_bound(ev.begin(), ev.end(), ms, byMs);
        if (it == ev.begin()) continue;
        statuses[i] = EvStatus(*(it - 1));
        if (!since) continue;
        // The change that began it: back over the records that repeat the status (time stamps).
        for (auto p = it - 1;; --p) {
            // With DOWN at 100 and 200 and a query at 250, the record at 200 repeats DOWN, and the
            // one at 100 follows UNKNOWN, so since is 100.
            const int before = p == ev.begin() ? 3 : EvStatus(*(p - 1));
            if (before != statuses[i]) {
                (*since)[i] = EvMs(*p);
                break;
            }
            // The list began with UNKNOWN, which no change started; since keeps INT64_MIN.
            if (p == ev.begin()) break;
        }
    }
    return true;
}
