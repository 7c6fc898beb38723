// Laying out and binding the row buffer.
#include "krlib/row_buffer.h"

#include <new>

#include "krlib/application_table.h"
#include "krlib/handle_table.h"
#include "krlib/statement.h"

namespace krlib {

namespace {

// Turns a statement's column table into a slot layout and, where possible, binds the slots to the
// driver. DeclaredRowSize and BuildRowBuffer share the same slot sizes, so a row accepted when
// fetch options are set is measured as it is later laid out. The build ends in one of three ways
// unless an error stops it: no row buffer for a row that is too large, a buffer without bindings
// when there are long columns, or a buffer with every column bound.
constexpr size_t kLongBufferSize = kLongPiece + 1;

// One slot of the layout: its data length and whether the column is long.
struct SlotShape {
    int64_t dataLength;
    bool isLong;
};

SlotShape ShapeOf(const ColumnEntry& column, bool bound) {
    // The storage size of text includes its terminator, which SlotBytes adds for every slot. Text
    // with storage size 1001 has 1000 data bytes and stays an ordinary column; 1002 makes it long
    // unless the statement is bound.
    int64_t length = column.storageSize - (IsTextLike(column.valueType) ? 1 : 0);
    if (length < 0) {
        length = 0;
    }
    if (!bound && length > kLongPiece) {
        return {kLongSlotData, true};
    }
    return {length, false};
}

// The slot's length, data and terminator bytes.
int64_t SlotBytes(const SlotShape& shape) {
    return 4 + shape.dataLength + 1;
}

int64_t Aligned(int64_t offset) {
    // Rounds up to a multiple of 4: 15 becomes 16, and 16 stays.
    return (offset + 3) & ~int64_t{3};
}

}  // namespace

int64_t DeclaredRowSize(KRHANDLE statement) {
    const HandleRecord& record = Handle(statement);
    const bool bound = (record.state & kStateBound) != 0;
    int64_t size = 0;
    for (const ColumnEntry& column : record.columnTable) {
        size += SlotBytes(ShapeOf(column, bound));
    }
    return size;
}

bool BuildRowBuffer(int entry, KRHANDLE statement) {
    HandleRecord& record = Handle(statement);
    if (record.columnTable.empty() && !BuildColumnTable(entry, statement)) {
        return false;
    }
    const bool bound = (record.state & kStateBound) != 0;
    int64_t declared = 0;
    int64_t offset = 0;
    for (ColumnEntry& column : record.columnTable) {
        const SlotShape shape = ShapeOf(column, bound);
        column.flags = 0;
        // For a long column this is the piece length of 1000, not the 8 bytes its data area takes
        // in the row.
        column.slotLength = static_cast<uint32_t>(shape.isLong ? kLongPiece : shape.dataLength);
        if (shape.isLong) {
            column.flags = kColumnLong;
            record.kind |= kKindLongColumns;
            if (record.longBuffer.empty()) {
                record.longBuffer.assign(kLongBufferSize, 0);
            }
        }
        // Two sums run side by side: declared leaves out the padding and is held against the
        // limit, offset includes it and places the slots. Text of storage size 11 and then a
        // 4-byte number give 15 + 9 = 24 declared, but offsets 0 and 16 and a row size of 28.
        declared += SlotBytes(shape);
        // Past the limit only the placing stops; the loop goes on, so that the remaining columns
        // still get their flags and slotLength.
        if (declared <= kMaxRowSize) {
            column.slotOffset = static_cast<uint32_t>(offset);
            offset = Aligned(offset + SlotBytes(shape));
        }
    }
    if (declared > kMaxRowSize) {
        // Each value of such a row is read on its own, into the loose slot.
        record.kind |= kKindRowTooLarge;
        record.rowSize = 0;
        return true;
    }
    record.rowSize = static_cast<uint32_t>(offset);
    record.rowBuffer.Allocate(record.rowSize);
    // A single long column turns off binding for the whole row, short columns included.
    if ((record.kind & kKindLongColumns) != 0) {
        return true;  // values are fetched column by column with DBGETDATA
    }
    const StatementDriver driver = DriverOf(record);
    for (int16_t column = 1; column <= record.columnCount; ++column) {
        const ColumnEntry& described = record.columnTable[static_cast<size_t>(column - 1)];
        int32_t* length = record.rowBuffer.Length(described.slotOffset);
        *length = static_cast<int32_t>(described.slotLength);
        // The driver receives addresses inside the row buffer, so the buffer must be allocated
        // before this loop; allocating or clearing it later can leave them dangling.
        const int16_t result = driver.procs.bindCol(
            driver.statement, column, 0, record.rowBuffer.Data(described.slotOffset), length, 1);
        if (result != 0) {
            CollectStatementErrors(entry, record, result);
            return false;
        }
    }
    return true;
}

}  // namespace krlib
