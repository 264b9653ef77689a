/*
 * Keeps a row of turnaround values in little memory by creating cells in chunks, as columns are
 * written, and using one, two or four bytes per cell. FLength limits the columns that can be
 * written, FCapacity counts those that have a cell and never exceeds FLength, and FWidth is the
 * cell size. Set calls Grow and Widen as needed before Store, which itself checks nothing. The
 * width never shrinks while cells remain.
 */
#include "model/U_Turnarounds.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

namespace {
// The narrowest cell width that holds value.
int WidthFor(int value) {
    // The highest pattern of the narrow widths, 255 or 65535, is reserved for -1, so 254 fits one
    // byte but 255 needs two.
    if (value >= -1 && value <= 254) return 1;
    if (value >= -1 && value <= 65534) return 2;
    return 4;
}

uint8_t* Allocate(size_t bytes) {
    auto* p = static_cast<uint8_t*>(std::malloc(bytes));
    if (!p) throw std::bad_alloc();
    return p;
}
} // namespace

TTurnarounds::~TTurnarounds() { std::free(FCells); }

TTurnarounds::TTurnarounds(const TTurnarounds& other)
    : FLength(other.FLength), FCapacity(other.FCapacity), FWidth(other.FWidth) {
    if (FCapacity) {
        FCells = Allocate(size_t(FCapacity) * FWidth);
        std::memcpy(FCells, other.FCells, size_t(FCapacity) * FWidth);
    }
}

TTurnarounds& TTurnarounds::operator=(const TTurnarounds& other) {
    if (this != &other) {
        // Copying into a temporary first leaves this row unchanged if the allocation fails.
        TTurnarounds copy(other);
        *this = std::move(copy);
    }
    return *this;
}

TTurnarounds::TTurnarounds(TTurnarounds&& other) noexcept
    : FCells(other.FCells), FLength(other.FLength), FCapacity(other.FCapacity), FWidth(other.FWidth) {
    other.FCells = nullptr;
    other.FLength = 0;
    other.FCapacity = 0;
    other.FWidth = 1;
}

TTurnarounds& TTurnarounds::operator=(TTurnarounds&& other) noexcept {
    if (this != &other) {
        std::free(FCells);
        FCells = std::exchange(other.FCells, nullptr);
        FLength = std::exchange(other.FLength, 0);
        FCapacity = other.FCapacity;
        FWidth = other.FWidth;
        other.FCapacity = 0;
        other.FWidth = 1;
    }
    return *this;
}

void TTurnarounds::Assign(int length) {
    std::free(FCells);
    FCells = nullptr;
    FCapacity = 0;
    FWidth = 1;
    FLength = std::clamp(length, 0, MaxLength);
}

void TTurnarounds::Resize(int length) {
    FLength = std::clamp(length, 0, MaxLength);
    if (FCapacity > uint32_t(FLength)) Shrink(FLength);
}

void TTurnarounds::Shrink(int count) {
    if (count <= 0) {
        std::free(FCells);
        FCells = nullptr;
        FCapacity = 0;
        FWidth = 1;
        return;
    }
    // If realloc fails, the old block stays valid and is merely larger than FCapacity says.
    if (auto* p = static_cast<uint8_t*>(std::realloc(FCells, size_t(count) * FWidth))) FCells = p;
    FCapacity = uint32_t(count);
}

void TTurnarounds::Grow(int column) {
    // Rounds up to whole chunks, cut to the row's length: a column equal to ChunkColumns asks for
    // two chunks.
    const int64_t wanted = (int64_t(column) / ChunkColumns + 1) * ChunkColumns;
    const uint32_t capacity = uint32_t(std::min<int64_t>(wanted, FLength));
    if (capacity <= FCapacity) return;
    auto* p = static_cast<uint8_t*>(std::realloc(FCells, size_t(capacity) * FWidth));
    if (!p) throw std::bad_alloc();
    // realloc leaves the added cells undefined, and a column not yet written must read 0.
    std::memset(p + size_t(FCapacity) * FWidth, 0, size_t(capacity - FCapacity) * FWidth);
    FCells = p;
    FCapacity = capacity;
}

void TTurnarounds::Widen(int width) {
    if (width <= int(FWidth)) return;
    uint8_t* cells = FCapacity ? Allocate(size_t(FCapacity) * width) : nullptr;
    for (uint32_t i = 0; i < FCapacity; ++i) {
        // At still reads with the old width, so FWidth changes only after the loop. Copying by
        // value turns a one-byte 0xFF into 0xFFFF, keeping it -1 and not 255.
        const int v = At(int(i));
        if (width == 2)
            reinterpret_cast<uint16_t*>(cells)[i] = v < 0 ? uint16_t(0xFFFF) : uint16_t(v);
        else
            reinterpret_cast<int32_t*>(cells)[i] = v;
    }
    std::free(FCells);
    FCells = cells;
    FWidth = uint32_t(width);
}

void TTurnarounds::Store(int column, int value) {
    switch (FWidth) {
    case 1: FCells[column] = value < 0 ? uint8_t(0xFF) : uint8_t(value); break;
    case 2: reinterpret_cast<uint16_t*>(FCells)[column] = value < 0 ? uint16_t(0xFFFF) : uint16_t(value); break;
    default: reinterpret_cast<int32_t*>(FCells)[column] = value; break;
    }
}

// Ignores a column outside the row and stores anything below -1 as -1. Writing 300 to a row of
// one-byte cells first widens all its cells to two bytes.
void TTurnarounds::Set(int column, int value) {
    if (column < 0 || column >= FLength) return;
    value = std::max(value, -1);
    if (uint32_t(column) >= FCapacity) {
        // A column without a cell reads 0 already.
        if (value == 0) return;
        Grow(column);
    }
    Widen(WidthFor(value));
    Store(column, value);
}

void TTurnarounds::ShiftLeft(int shift, int last) {
    if (shift <= 0) return;
    last = std::min(last, FLength - 1 - shift);
    if (last < 0) return;
    // Cells exist for [0, FCapacity): those up to last take the cell shift places on, or 0 where
    // that column has none; columns up to last without a cell read 0 already.
    const int stored = int(FCapacity);
    // With length 10, 6 cells, shift 2 and last 8, last becomes 7, end 6 and moved 4: cells 0 to 3
    // take the values of 2 to 5, and cells 4 and 5 become 0.
    const int end = std::min(last + 1, stored); // cells to write: [0, end)
    const int moved = std::clamp(stored - shift, 0, end);
    // Source and target overlap when shift is smaller than moved, which memmove allows and memcpy
    // does not.
    if (moved > 0) std::memmove(FCells, FCells + size_t(shift) * FWidth, size_t(moved) * FWidth);
    if (end > moved) std::memset(FCells + size_t(moved) * FWidth, 0, size_t(end - moved) * FWidth);
}
