#pragma once
// A monitored service's turnaround history: one value per history column (0 sent without an
// outcome yet, -1 timeout, > 0 the turnaround in ms, any 32-bit value). It has a length, the
// column count plus one, from the moment it is made; reading a column at or past the length, or
// one never written, gives 0. Memory is spent only on the columns up to the highest one written
// (the session's column advances from 0), grown in chunks of ChunkColumns, and each cell is
// one, two or four bytes wide: as wide as the largest value held needs. Most services answer in
// well under a quarter of a second, so a full day of columns usually costs 1.4 KB, not 5.8 KB.
#include <cstddef>
#include <cstdint>

class TTurnarounds {
public:
    // Cells are added this many at a time as higher columns are written.
    static constexpr int ChunkColumns = 64;

    TTurnarounds() = default;
    ~TTurnarounds();
    TTurnarounds(const TTurnarounds& other);
    TTurnarounds& operator=(const TTurnarounds& other);
    TTurnarounds(TTurnarounds&& other) noexcept;
    TTurnarounds& operator=(TTurnarounds&& other) noexcept;

    // The value of a column; 0 outside [0, size()) and for columns never written.
    int At(int column) const {
        if (column < 0 || uint32_t(column) >= FCapacity) return 0;
        switch (FWidth) {
        case 1: {
            const uint8_t c = FCells[column];
            return c == 0xFF ? -1 : int(c);
        }
        case 2: {
            const uint16_t c = reinterpret_cast<const uint16_t*>(FCells)[column];
            return c == 0xFFFF ? -1 : int(c);
        }
        default: return reinterpret_cast<const int32_t*>(FCells)[column];
        }
    }
    int operator[](size_t column) const { return column < size_t(FLength) ? At(int(column)) : 0; }
    // The length: the history's column count plus one once made, 0 before.
    size_t size() const { return size_t(FLength); }
    bool empty() const { return FLength == 0; }

    // Makes the history length columns long, every column 0 (drops what it held).
    void Assign(int length);
    // Changes the length; columns past a shorter length are dropped, new ones read 0.
    void Resize(int length);
    // Writes one column; values below -1 are stored as -1. A column outside [0, size()) is left
    // alone.
    void Set(int column, int value);
    // For each column i from 0 to last whose column i + shift is below size(): i takes the value
    // of column i + shift. The other columns keep theirs.
    void ShiftLeft(int shift, int last);

    // What the history holds in memory: the columns with cells, their width in bytes.
    int StoredColumns() const { return int(FCapacity); }
    int CellBytes() const { return FWidth; }

private:
    // Widens every cell to width bytes (2 or 4).
    void Widen(int width);
    // Cells for every column up to column at least (a whole number of chunks, capped by the
    // length); the new cells read 0.
    void Grow(int column);
    // Keeps cells only for the first count columns.
    void Shrink(int count);
    void Store(int column, int value);

    // The most columns a history holds (a length above is cut to it).
    static constexpr int MaxLength = (1 << 28) - 1;

    uint8_t* FCells = nullptr; // FCapacity cells of FWidth bytes each; malloc'ed
    int32_t FLength = 0;
    uint32_t FCapacity : 29 = 0;
    // Cell width: 1 (0..254, 255 = -1), 2 (0..65534, 65535 = -1) or 4 (the value itself).
    uint32_t FWidth : 3 = 1;
};
// Every monitored service has one: its size counts as much as its cells.
static_assert(sizeof(TTurnarounds) == 16);
