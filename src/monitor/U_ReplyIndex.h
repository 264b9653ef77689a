#pragma once
// Which requester an echo reply belongs to, found in constant time. A requester is filed under
// the 16-bit sequence its requests carry and the binary address they go to; a reply is looked up
// by its sequence and source. With more than 65,536 monitored services several share a
// sequence, and only the address tells them apart: the index finds the few that also share the
// address without visiting the others.
#include <QString>
#include <cstdint>
#include <cstring>
#include <vector>

// The binary address of either family, as a reply's source arrives.
struct TEchoTarget {
    bool V6 = false;
    uint32_t V4 = 0; // network byte order
    uint8_t V6Bytes[16] = {};

    // The address a requester's text names, when the text is exactly the form a reply's source
    // is written in (dotted, or RFC 5952). Any other text (leading zeros, upper case, no address)
    // never matches a reply, so it is not filed: false.
    static bool FromText(const QString& text, TEchoTarget& target);
    static TEchoTarget Of4(uint32_t address) {
        TEchoTarget t;
        t.V4 = address;
        return t;
    }
    static TEchoTarget Of6(const uint8_t* address) {
        TEchoTarget t;
        t.V6 = true;
        std::memcpy(t.V6Bytes, address, 16);
        return t;
    }
    bool operator==(const TEchoTarget& o) const {
        return V6 == o.V6 && (V6 ? std::memcmp(V6Bytes, o.V6Bytes, 16) == 0 : V4 == o.V4);
    }
};

// A multimap (sequence, address) -> requester number (>= 0), open addressing with linear probing
// over flat slots: no allocation per entry, a lookup touches one or two cache lines. Entries are
// only added; a change that moves requesters clears it and files them again.
class TReplyIndex {
public:
    void Clear();
    // Room for n entries without growing.
    void Reserve(size_t n);
    void Add(uint16_t sequence, const TEchoTarget& target, int32_t value);
    size_t Size() const { return FCount4 + FCount6; }
    // Calls f(value) for every entry filed under (sequence, target).
    template <class F> void Find(uint16_t sequence, const TEchoTarget& target, F&& f) const {
        if (!target.V6) {
            if (FSlots4.empty()) return;
            for (size_t i = Home(Hash4(sequence, target.V4), FSlots4.size());; i = Next(i, FSlots4.size())) {
                const TSlot4& s = FSlots4[i];
                if (s.Value < 0) return;
                if (s.Address == target.V4 && s.Sequence == sequence) f(s.Value);
            }
        }
        if (FSlots6.empty()) return;
        for (size_t i = Home(Hash6(sequence, target.V6Bytes), FSlots6.size());; i = Next(i, FSlots6.size())) {
            const TSlot6& s = FSlots6[i];
            if (s.Value < 0) return;
            if (s.Sequence == sequence && std::memcmp(s.Address, target.V6Bytes, 16) == 0) f(s.Value);
        }
    }

private:
    struct TSlot4 {
        uint32_t Address;
        int32_t Value; // -1: empty
        uint16_t Sequence;
    };
    struct TSlot6 {
        uint8_t Address[16];
        int32_t Value;
        uint16_t Sequence;
    };
    static uint64_t Mix(uint64_t k) {
        k ^= k >> 33;
        k *= 0xFF51AFD7ED558CCDull;
        k ^= k >> 33;
        k *= 0xC4CEB9FE1A85EC53ull;
        k ^= k >> 33;
        return k;
    }
    static uint64_t Hash4(uint16_t sequence, uint32_t address) { return Mix((uint64_t(sequence) << 32) | address); }
    static uint64_t Hash6(uint16_t sequence, const uint8_t* address) {
        uint64_t a, b;
        std::memcpy(&a, address, 8);
        std::memcpy(&b, address + 8, 8);
        return Mix(a ^ Mix(b ^ sequence));
    }
    // The slot a hash starts at, over a table of any size (no power of two needed, so the
    // table stays near its fill limit of three quarters).
    __extension__ typedef unsigned __int128 TWide;
    static size_t Home(uint64_t hash, size_t size) { return size_t(TWide(hash) * size >> 64); }
    static size_t Next(size_t i, size_t size) { return i + 1 == size ? 0 : i + 1; }
    template <class TSlot> static void Grow(std::vector<TSlot>& table, size_t wanted);
    void Place4(const TSlot4& s);
    void Place6(const TSlot6& s);

    std::vector<TSlot4> FSlots4;
    std::vector<TSlot6> FSlots6;
    size_t FCount4 = 0;
    size_t FCount6 = 0;
};
