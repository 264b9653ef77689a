/*
 * Fills two hash tables, one per address family, in which an echo reply's requesters are found.
 * TEchoTarget::FromText turns an address text into the binary key; Add enlarges the family's table
 * when it gets too full, then puts the entry into the first empty slot from its home on. A
 * negative Value marks an empty slot and ends a probe, so a table must never fill up completely.
 */
#include "monitor/U_ReplyIndex.h"

#include "platform/P_Socket.h"

#include <QLatin1StringView>
#include <algorithm>

bool TEchoTarget::FromText(const QString& text, TEchoTarget& target) {
    if (text.isEmpty() || text.size() >= AddressTextSize) return false;
    char written[AddressTextSize];
    int length;
    target = TEchoTarget();
    if (text.contains(QLatin1Char(':'))) {
        TInetAddr a;
        if (!Sock::ParseAddress(text, a)) return false;
        target.V6 = true;
        std::memcpy(target.V6Bytes, a.Address6, 16);
        length = Sock::FormatAddress6(target.V6Bytes, written);
    } else {
        // As inet_addr reads it; the text must then be the one the reply's source gives.
        target.V4 = Sock::InetAddr(text);
        length = Sock::FormatAddress(target.V4, written);
    }
    return QLatin1StringView(written, length) == text;
}

void TReplyIndex::Clear() {
    FSlots4.clear();
    FSlots4.shrink_to_fit();
    FSlots6.clear();
    FSlots6.shrink_to_fit();
    FCount4 = FCount6 = 0;
}

// Discards the table's content, so callers swap the old entries out first and place them again.
template <class TSlot> void TReplyIndex::Grow(std::vector<TSlot>& table, size_t wanted) {
    // Three quarters full at most: linear probing stays short.
    const size_t size = std::max<size_t>(16, wanted + wanted / 3 + 1);
    TSlot empty{};
    empty.Value = -1;
    table.assign(size, empty);
}

// Sizes the IPv4 table only; the IPv6 one grows in Add.
void TReplyIndex::Reserve(size_t n) {
    if (n + n / 3 + 1 <= FSlots4.size()) return;
    std::vector<TSlot4> old;
    old.swap(FSlots4);
    Grow(FSlots4, n);
    for (const TSlot4& s : old)
        if (s.Value >= 0) Place4(s);
}

void TReplyIndex::Place4(const TSlot4& s) {
    size_t i = Home(Hash4(s.Sequence, s.Address), FSlots4.size());
    while (FSlots4[i].Value >= 0) i = Next(i, FSlots4.size());
    FSlots4[i] = s;
}

void TReplyIndex::Place6(const TSlot6& s) {
    size_t i = Home(Hash6(s.Sequence, s.Address), FSlots6.size());
    while (FSlots6[i].Value >= 0) i = Next(i, FSlots6.size());
    FSlots6[i] = s;
}

void TReplyIndex::Add(uint16_t sequence, const TEchoTarget& target, int32_t value) {
    // A negative value would read as an empty slot and cut probes short.
    if (value < 0) return;
    if (!target.V6) {
        // Room for 64 gives 86 slots; the 65th entry (260 > 258) asks for 130.
        if ((FCount4 + 1) * 4 > FSlots4.size() * 3) Reserve(std::max<size_t>(64, 2 * (FCount4 + 1)));
        TSlot4 s{};
        s.Address = target.V4;
        s.Value = value;
        s.Sequence = sequence;
        Place4(s);
        ++FCount4;
        return;
    }
    if ((FCount6 + 1) * 4 > FSlots6.size() * 3) {
        std::vector<TSlot6> old;
        old.swap(FSlots6);
        Grow(FSlots6, std::max<size_t>(16, 2 * (FCount6 + 1)));
        for (const TSlot6& o : old)
            if (o.Value >= 0) Place6(o);
    }
    TSlot6 s{};
    std::memcpy(s.Address, target.V6Bytes, 16);
    s.Value = value;
    s.Sequence = sequence;
    Place6(s);
    ++FCount6;
}
