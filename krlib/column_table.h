// The column table of a statement: what the driver described for each result column (name,
// native type, value type and width, storage size) and where the column lives in the row
// buffer, plus the application buffer krBindCol gave it. Built from DBDESCRIBECOL on first
// need; the column information functions (krNumCols, krColName, ...) read it.
#pragma once

#include <cstdint>

#include "kr_types.h"

namespace krlib {

// Longest column name the table keeps (a driver's longer names are cut to this).
constexpr int16_t kMaxColumnName = 48;

// ColumnEntry::flags: the column's values are moved in pieces of 1000 bytes.
constexpr uint16_t kColumnLong = 0x01;

struct ColumnEntry {
    uint16_t flags = 0;
    char name[kMaxColumnName + 1] = {};
    uint32_t slotOffset = 0;  // offset of the column's slot in the row buffer
    uint32_t slotLength = 0;  // length of the slot's data area (1000 for a long column)
    int16_t dbType = 0;       // the driver's native type code
    int16_t valueType = 0;    // BCV_* code
    uint32_t valueWidth = 0;  // width descriptor
    // BCVMAXLEN(valueType, valueWidth, 1), lowered by krBindCol to the application's buffer
    // size when that is smaller.
    int32_t storageSize = 0;
    void* appBuffer = nullptr;     // krBindCol's buffer
    int32_t* appLength = nullptr;  // krBindCol's length variable
    int32_t appSize = 0;           // the buffer size the application gave krBindCol
};

// Value types whose slots keep one byte for a terminator: text, long text and dates.
inline bool IsTextLike(int16_t valueType) {
    return valueType == BCV_CHAR || valueType == BCV_VARCHAR || valueType == BCV_DATE;
}

// buildColumnTable: describes every column of statement through DBDESCRIBECOL. False with
// the error recorded in entry: 4127 for a statement that returns no rows, -3, or the
// driver's result (its messages collected; a negative result recorded as it is).
// Installed as the handle table's column-table builder.
bool BuildColumnTable(int entry, KRHANDLE statement);

// The column information functions. Invalid handle or column: krErr's value (4101, 4103,
// 4105); krColPrecision, krColScale, krColDateStart and krColDateEnd on a column of another
// type record 4104 and give 0.
int16_t NumCols(KRHANDLE statement);
const char* ColName(KRHANDLE statement, int16_t column);  // null on error
int16_t ColNameBuf(KRHANDLE statement, char* buffer, int16_t column);
int16_t ColType(KRHANDLE statement, int16_t column);
int16_t ColDbType(KRHANDLE statement, int16_t column);
int32_t ColWidth(KRHANDLE statement, int16_t column);
int16_t ColPrecision(KRHANDLE statement, int16_t column);
int16_t ColScale(KRHANDLE statement, int16_t column);
int16_t ColDateStart(KRHANDLE statement, int16_t column);
int16_t ColDateEnd(KRHANDLE statement, int16_t column);

}  // namespace krlib
