// The column table and the column information functions.
#include "krlib/column_table.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "krlib/application_table.h"
#include "krlib/guard.h"
#include "krlib/handle_table.h"
#include "krlib/messages.h"
#include "krlib/statement.h"
#include "krutil.h"

namespace krlib {

namespace {

constexpr int16_t kNameCapability = 12;
constexpr uint32_t kNameItem = 15;

// The column's entry after checkColumn (building the table when needed); null with the
// error recorded.
const ColumnEntry* CheckedColumn(KRHANDLE statement, int16_t column, int* entry) {
    *entry = CheckColumn(statement, false, column);
    // Entry number 0 means the check refused the call. The caller then has no entry to work with,
    // so it must stop here and not record anything under this number.
    if (*entry == 0) {
        return nullptr;
    }
    // Columns count from 1 and the vector from 0, so column 1 is columnTable[0]. The pointer leads
    // into the statement's own table and goes stale once BuildColumnTable replaces that table.
    return &Handle(statement).columnTable[static_cast<size_t>(column - 1)];
}

// A piece of the width descriptor of a column of type `type`; 0 with 4104 for others.
template <class Piece>
int16_t WidthPiece(KRHANDLE statement, int16_t column, int16_t type, Piece piece) {
    int entry = 0;
    const ColumnEntry* described = CheckedColumn(statement, column, &entry);
    if (described == nullptr) {
        // After a refusal entry is 0, so the code is read through CallerEntry, which finds the
        // task's own entry or falls back to entry 0.
        return Application(CallerEntry()).lastError;
    }
    // The same 32 bits are split differently for decimals and dates, so the type must match before
    // piece reads them. 0 can also be a real scale; the recorded error tells the two apart.
    if (described->valueType != type) {
        RecordError(entry, kMsgColumnInfoIrrelevant);
        return 0;
    }
    return piece(described->valueWidth);
}

}  // namespace

// Describes each column through the driver into a local vector and moves it into the record only
// after the last one succeeded. A failure halfway therefore leaves the record's table as it was,
// with the error recorded in entry.
bool BuildColumnTable(int entry, KRHANDLE statement) {
    HandleRecord& record = Handle(statement);
    // This also keeps a negative count from turning into a huge size in the cast below.
    if (record.columnCount <= 0) {
        RecordError(entry, kMsgNotSelect);
        return false;
    }
    std::vector<ColumnEntry> columns;
    try {
        columns.resize(static_cast<size_t>(record.columnCount));
    } catch (const std::bad_alloc&) {
        RecordError(entry, kOutOfMemory);
        return false;
    }
    const StatementDriver driver = DriverOf(record);
    // The name field holds 48 characters; a driver that names no maximum gets that room.
    const uint32_t longest =
        driver.procs.getCapability(driver.connection, kNameCapability, kNameItem);
    // The comparison is made on the unsigned 32-bit value before narrowing: 65546 cast first would
    // pass as 10. An answer of 0 or 200 gives 48, an answer of 10 stays 10.
    const int16_t room = longest == 0 || longest > static_cast<uint32_t>(kMaxColumnName)
                             ? kMaxColumnName
                             : static_cast<int16_t>(longest);
    for (int16_t column = 1; column <= record.columnCount; ++column) {
        ColumnEntry& described = columns[static_cast<size_t>(column - 1)];
        // Goes in as the room for the name and comes back as its length, so it is set anew for
        // each column; otherwise a short name would shrink the room of the next.
        int16_t nameLength = room;
        uint32_t dbWidth = 0;
        int16_t nullable = 0;
        const int16_t result = driver.procs.describeCol(
            driver.statement, column, described.name, &nameLength, &described.dbType, &dbWidth,
            &described.valueType, &described.valueWidth, &nullable);
        if (result != 0) {
            if (result > 0) {
                CollectStatementErrors(entry, record, result);
            } else {
                // RecordError loads a message for positive codes only, so a negative result brings
                // no message text with it.
                RecordError(entry, result);
            }
            return false;
        }
        // The reported length may lie outside the room: with room 48, a length of 60 ends the name
        // at index 48, and a negative one makes it empty.
        described.name[std::clamp<int16_t>(nameLength, 0, room)] = '\0';
        described.storageSize = BCVMAXLEN(described.valueType, described.valueWidth, 1);
    }
    record.columnTable = std::move(columns);
    return true;
}

// Needs only a valid statement handle: no column is described, and a count of 0 is returned as it
// is, not refused with kMsgNotSelect.
int16_t NumCols(KRHANDLE statement) {
    const int entry = CheckHandle(statement, kKindStatement);
    if (entry == 0) {
        return TaskCall::Refused();
    }
    return Handle(statement).columnCount;
}

// The name is copied to the task's return area, so the pointer outlives a rebuilt column table but
// not the task's next text result. Null also comes back when that copy finds no memory.
const char* ColName(KRHANDLE statement, int16_t column) {
    int entry = 0;
    const ColumnEntry* described = CheckedColumn(statement, column, &entry);
    if (described == nullptr) {
        return nullptr;
    }
    return SetReturnText(entry, described->name, std::strlen(described->name));
}

int16_t ColNameBuf(KRHANDLE statement, char* buffer, int16_t column) {
    int entry = 0;
    const ColumnEntry* described = CheckedColumn(statement, column, &entry);
    if (described == nullptr) {
        return TaskCall::Refused();
    }
    // No size is passed, so the buffer must hold the longest name and its terminator, 49 bytes.
    // With a null buffer the call only checks the column.
    if (buffer != nullptr) {
        std::memcpy(buffer, described->name, std::strlen(described->name) + 1);
    }
    return 0;
}

int16_t ColType(KRHANDLE statement, int16_t column) {
    int entry = 0;
    const ColumnEntry* described = CheckedColumn(statement, column, &entry);
    return described == nullptr ? TaskCall::Refused() : described->valueType;
}

int16_t ColDbType(KRHANDLE statement, int16_t column) {
    int entry = 0;
    const ColumnEntry* described = CheckedColumn(statement, column, &entry);
    return described == nullptr ? TaskCall::Refused() : described->dbType;
}

int32_t ColWidth(KRHANDLE statement, int16_t column) {
    int entry = 0;
    const ColumnEntry* described = CheckedColumn(statement, column, &entry);
    if (described == nullptr) {
        return TaskCall::Refused();
    }
    // The described width, not the size a krBindCol lowered.
    return BCVMAXLEN(described->valueType, described->valueWidth, 1);
}

int16_t ColPrecision(KRHANDLE statement, int16_t column) {
    // The precision is the low half of the width: 0x0002000A gives 10, and ColScale reads 2 from
    // the same value.
    return WidthPiece(statement, column, BCV_DECIMAL,
                      [](uint32_t width) { return static_cast<int16_t>(width & 0xFFFF); });
}

int16_t ColScale(KRHANDLE statement, int16_t column) {
    return WidthPiece(statement, column, BCV_DECIMAL, [](uint32_t width) {
        // The scale is the signed byte in bits 16 to 23. Going through int8_t keeps the sign:
        // 0x00FE000A gives -2, where a direct cast would give 254.
        return static_cast<int16_t>(static_cast<int8_t>((width >> 16) & 0xFF));
    });
}

int16_t ColDateStart(KRHANDLE statement, int16_t column) {
    // The start lies in the high half and the end in the low half: 0x00010003 gives 1 here and 3
    // in ColDateEnd.
    return WidthPiece(statement, column, BCV_DATE,
                      [](uint32_t width) { return static_cast<int16_t>(width >> 16); });
}

int16_t ColDateEnd(KRHANDLE statement, int16_t column) {
    return WidthPiece(statement, column, BCV_DATE,
                      [](uint32_t width) { return static_cast<int16_t>(width & 0xFFFF); });
}

}  // namespace krlib
