// Fetching: krFetchNext, krFetchPrev, krFetchRandom and krFetchNumRecs move a statement to a
// row of its result; krFetchLogClose closes the fetch log between fetches.
//
// A row comes from one of three sources:
//   - the fetch log, for a row already logged (the log is kept when random access was
//     asked of a driver that cannot scroll, or on request);
//   - the driver by absolute row number, when it fetches that way and no log is kept;
//   - the driver forward, row after row, from the last row it delivered up to the target
//     (each row written to the log when one is kept).
// The first fetch builds the row buffer (and binds it) and creates the log. The count of
// rows becomes known when the driver answers "no further row" (-5); no other failure fixes
// it, so that a fetch after a cancel or an error asks the driver again.
#pragma once

#include <cstdint>

#include "kr_types.h"

namespace krlib {

// Results of the fetch functions: 0 a row was fetched; -5 no further row (or a row number
// out of range); else krErr's value: 4101/4105, 4112, 4125, 4127, -3, the fetch log's file
// messages, or the driver's error kind (2 cancelled, 4 for the dBASE driver, ...).
int16_t FetchNext(KRHANDLE statement);
int16_t FetchPrev(KRHANDLE statement);
int16_t FetchRandom(KRHANDLE statement, int32_t row);

// krFetchNumRecs: the number of rows of the result; -1 on error. The current row is kept:
// afterwards the statement stands on it again (values and bound buffers hold it). A
// statement that has neither a fetch log nor a driver fetching by row number cannot come
// back after counting: refused with 4125 unless the count is already known.
int32_t FetchNumRecs(KRHANDLE statement);

// krFetchLogClose: 0; 4101/4105; or the message of a failed close.
int16_t FetchLogClose(KRHANDLE statement);

}  // namespace krlib
