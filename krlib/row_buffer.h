// The row buffer of a statement: one slot per column, in column order. A slot is a 32-bit
// length/indicator (the value's length, -1 cut, -2 NULL, as the driver writes it) followed
// by the data area and one byte for a terminator. Slots start on 4-byte boundaries, so that
// the driver is handed an aligned int32_t for each length. A long column's data area holds
// 8 bytes: the value's offset in the fetch log's long-value file and its total length (-2
// for NULL); its pieces pass through the statement's 1000-byte long buffer.
//
//   offset  size          contents
//   0       4             int32 length/indicator
//   4       slotLength    data (8 for a long column)
//   4 + n   1             terminator
//   ...     0-3           padding to the next multiple of 4
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "kr_types.h"

namespace krlib {

// Longest row that fits a row buffer, counted as the slots' length, data and terminator
// bytes without their padding (above it the statement reads each value on its own).
constexpr int64_t kMaxRowSize = 65535;
// Columns whose values are longer than this are long columns in an unbound statement.
constexpr uint32_t kLongPiece = 1000;
constexpr uint32_t kLongSlotData = 8;

// Aligned storage for one row.
class RowBuffer {
public:
    void Allocate(size_t size) { words_.assign((size + 3) / 4, 0); }

    void Clear() { words_ = {}; }

    bool empty() const { return words_.empty(); }

    uint8_t* bytes() { return reinterpret_cast<uint8_t*>(words_.data()); }

    size_t size() const { return words_.size() * 4; }

    // The slot's length/indicator at offset. Requires: offset is a slot offset.
    int32_t* Length(uint32_t offset) { return reinterpret_cast<int32_t*>(bytes() + offset); }

    uint8_t* Data(uint32_t offset) { return bytes() + offset + 4; }

private:
    std::vector<uint32_t> words_;
};

// The size of statement's row in its buffer's layout, its long columns taken as 8 bytes
// (steps of buildRowBuffer without allocating): the sum of length, data and terminator
// bytes of every slot. Requires: the column table exists.
int64_t DeclaredRowSize(KRHANDLE statement);

// buildRowBuffer: lays out the slots (a column above 1000 bytes in a statement the
// application did not bind becomes a long column, kind 0x20, with the 1000-byte long
// buffer); a row above 65535 bytes sets kind 0x04 and leaves the statement without a row
// buffer (true). Otherwise allocates the buffer and, without long columns, binds every
// column to its slot with DBBINDCOL. False with the error recorded (-3, the driver's).
// Builds the column table first when absent.
bool BuildRowBuffer(int entry, KRHANDLE statement);

}  // namespace krlib
