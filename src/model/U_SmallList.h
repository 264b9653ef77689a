/*
 * Stores pointers in an inline array that shares its memory with the heap pointer, and FCap alone
 * tells which of the two is live: equal to N means inline, more means heap. Element access
 * therefore goes through Data(). The list owns its heap array but not the objects pointed to, and
 * removing elements keeps the capacity; clear() is what returns it to inline storage.
 */
#pragma once
// A list of pointers that keeps its first N in place and takes heap memory only beyond them: a
// connection has two ends and most interfaces one monitored service, and a vector would give
// each of them an allocation of its own. The part of std::vector's interface the model uses.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <type_traits>
#include <vector>

template <class T, uint32_t N> class TSmallList {
    static_assert(std::is_pointer_v<T>, "a list of pointers");
    static_assert(N >= 1);

public:
    using value_type = T;
    using iterator = T*;
    using const_iterator = const T*;

    TSmallList() = default;
    TSmallList(const TSmallList& o) { Assign(o.begin(), o.end()); }
    TSmallList& operator=(const TSmallList& o) {
        if (this != &o) {
            clear();
            Assign(o.begin(), o.end());
        }
        return *this;
    }
    ~TSmallList() { Free(); }

    T* begin() { return Data(); }
    T* end() { return Data() + FSize; }
    const T* begin() const { return Data(); }
    const T* end() const { return Data() + FSize; }
    size_t size() const { return FSize; }
    bool empty() const { return FSize == 0; }
    T& operator[](size_t i) { return Data()[i]; }
    T operator[](size_t i) const { return Data()[i]; }
    T at(size_t i) const {
        if (i >= FSize) throw std::out_of_range("TSmallList::at");
        return Data()[i];
    }
    T front() const { return Data()[0]; }
    T back() const { return Data()[FSize - 1]; }
    void push_back(T value) {
        // With N = 2 the third push raises the capacity from 2 to 4 and moves the list to the
        // heap. The value is passed by copy, so pushing an element of the list itself survives the
        // move.
        if (FSize == FCap) Reserve(FCap * 2);
        Data()[FSize++] = value;
    }
    void pop_back() { --FSize; }
    T* erase(const T* at) {
        T* d = Data();
        const size_t i = size_t(at - d);
        std::memmove(d + i, d + i + 1, (FSize - i - 1) * sizeof(T));
        --FSize;
        return d + i;
    }
    void clear() {
        Free();
        FSize = 0;
        // Data() would go on using the freed array if FCap kept its old value.
        FCap = N;
    }
    operator std::vector<T>() const { return std::vector<T>(begin(), end()); }
    friend bool operator==(const TSmallList& a, const TSmallList& b) { return std::equal(a.begin(), a.end(), b.begin(), b.end()); }
    friend bool operator==(const TSmallList& a, const std::vector<T>& b) { return std::equal(a.begin(), a.end(), b.begin(), b.end()); }
    friend size_t erase(TSmallList& list, T value) {
        T* d = list.Data();
        T* last = std::remove(d, d + list.FSize, value);
        const size_t removed = size_t(d + list.FSize - last);
        list.FSize -= uint32_t(removed);
        return removed;
    }

private:
    T* Data() { return FCap == N ? FInline : FHeap; }
    const T* Data() const { return FCap == N ? FInline : FHeap; }
    void Assign(const T* from, const T* to) {
        // Callers pass a new or just cleared list, so Reserve has no old elements to copy; up to N
        // elements stay inline.
        Reserve(uint32_t(to - from));
        std::copy(from, to, Data());
        FSize = uint32_t(to - from);
    }
    void Reserve(uint32_t cap) {
        if (cap <= FCap) return;
        T* heap = new T[cap];
        // The elements must be copied before FHeap is set, because that pointer overwrites the
        // start of FInline.
        std::copy(begin(), end(), heap);
        Free();
        FHeap = heap;
        FCap = cap;
    }
    void Free() {
        if (FCap != N) delete[] FHeap;
    }
    union {
        T FInline[N] = {};
        T* FHeap;
    };
    uint32_t FSize = 0, FCap = N;
};
