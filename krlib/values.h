// Value retrieval: getValue reads a column of the current row in the type the application
// asks for (text through a format mask, integers, floats, packed decimals), whole or, for
// text, in pieces; krValChar and its sisters, krValMultiChar(Buf) and krDataLen stand on it.
//
// Within a row, columns are read in ascending order, each once, except that a text column
// may be continued piece by piece until nothing is left (else 4106). A value is taken from
// its slot in the row buffer where the fetch put it, or read when asked for: with DBGETDATA
// (long columns without a fetch log, rows too large for a row buffer, columns the
// application bound without a fetch log) or from the fetch log's long-value file. Long
// values come in pieces of 1000 bytes.
//
// Warnings (krErr afterwards): -1 the value was cut or more pieces remain, -2 NULL.
#pragma once

#include <cstdint>

#include "kr_types.h"

namespace krlib {

const char* ValChar(KRHANDLE statement, int16_t column, const char* mask, uint16_t pieceLength);
int16_t ValCharBuf(
    KRHANDLE statement, char* buffer, int16_t column, const char* mask, uint16_t pieceLength);
const char* ValMultiChar(KRHANDLE statement,
                         int16_t firstColumn,
                         int16_t lastColumn,
                         const char* mask,
                         const char* dateMask,
                         const char* separator);
int16_t ValMultiCharBuf(KRHANDLE statement,
                        char* buffer,
                        int16_t firstColumn,
                        int16_t lastColumn,
                        const char* mask,
                        const char* dateMask,
                        const char* separator);
int16_t ValInt(KRHANDLE statement, int16_t column);
int32_t ValLong(KRHANDLE statement, int16_t column);
float ValFloat(KRHANDLE statement, int16_t column);
double ValDouble(KRHANDLE statement, int16_t column);
// Null on error and for a NULL value (krErr -2).
const uint8_t* ValDecimal(KRHANDLE statement, int16_t column, int16_t precision, int16_t scale);
int16_t ValDecimalBuf(
    KRHANDLE statement, uint8_t* buffer, int16_t column, int16_t precision, int16_t scale);
int32_t DataLen(KRHANDLE statement);

}  // namespace krlib
