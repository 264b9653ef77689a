#pragma once
// The per-class registries of the model: every model class keeps one record of class variables
// that lists its live instances in creation order and remembers the selected one. An object's
// position in its class's list is its number wherever objects are referred to by number (the
// model file, discovery tags, ICMP sequence numbers).
#include <algorithm>
#include <cstdint>
#include <vector>

// The untyped face of a class list, as a class-wide operation reaches it from any instance.
class TRootListBase {
public:
    virtual ~TRootListBase() = default;
    virtual int Count() const = 0;
};

// A list of object references in creation order, without behaviour of its own.
template <class T> class TRootList : public TRootListBase {
public:
    int Count() const override { return int(Items.size()); }
    T* operator[](int index) const { return Items[size_t(index)]; }
    T* At(int index) const { return index >= 0 && index < Count() ? Items[size_t(index)] : nullptr; }
    int IndexOf(const T* object) const {
        auto it = std::find(Items.begin(), Items.end(), object);
        return it == Items.end() ? -1 : int(it - Items.begin());
    }
    bool Contains(const T* object) const { return IndexOf(object) >= 0; }
    void Add(T* object) {
        Items.push_back(object);
        ++Changes;
    }
    // Removes the last occurrence; lists are short-lived at their ends (last created, first freed).
    void Remove(const T* object) {
        auto it = std::find(Items.rbegin(), Items.rend(), object);
        if (it != Items.rend()) Items.erase(std::next(it).base());
        ++Changes;
    }
    void Move(int from, int to) {
        if (from < 0 || from >= Count() || to < 0 || to >= Count() || from == to) return;
        T* o = Items[size_t(from)];
        Items.erase(Items.begin() + from);
        Items.insert(Items.begin() + to, o);
        ++Changes;
    }
    void Clear() {
        Items.clear();
        ++Changes;
    }
    // Counts every change of the list, so a walk spread over several turns of the event loop
    // can tell that the indices it holds no longer mean the same objects.
    uint64_t Changes = 0;
    // A copy to walk while the list may change underneath (destruction loops).
    std::vector<T*> Snapshot() const { return Items; }
    typename std::vector<T*>::const_iterator begin() const { return Items.begin(); }
    typename std::vector<T*>::const_iterator end() const { return Items.end(); }

private:
    std::vector<T*> Items;
};

// The class-variables record: the live instances of one class.
template <class T> class TRootCv {
public:
    TRootList<T> List;
};

// The record of a class that also has a selected instance.
template <class T> class TClassVar : public TRootCv<T> {
public:
    T* Selected = nullptr;
};
