// The fetch engine (fetchRows) and the fetch functions.
#include "krlib/fetch.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

#include "krlib/application_table.h"
#include "krlib/fetch_log.h"
#include "krlib/guard.h"
#include "krlib/handle_table.h"
#include "krlib/messages.h"
#include "krlib/row_buffer.h"
#include "krlib/statement.h"

namespace krlib {

namespace {

// Moves a statement to a row and delivers its values. The public functions for next, previous and
// numbered rows go through TracedFetch to FetchRows, which turns raised errors into codes around
// FetchInGuard. That function works out a target row and gets it from the fetch log, by one
// numbered driver fetch, or by fetching forward row by row, and then fills the bound columns. The
// position lives in the HandleRecord: currentRow, loggedRows and rowCount, where -1 means not yet
// known. The first fetch after an execution resets these and sets up the row buffer and log, so it
// must succeed before later fetches can build on them.
constexpr int16_t kFetchNext = 1;
constexpr int16_t kFetchToEnd = 3;
constexpr int16_t kFetchPrior = 4;
constexpr int16_t kFetchAbsolute = 5;
// Serves both as the driver's answer at the end of the rows and as the code returned when the
// target is known to be out of range.
constexpr int16_t kNoRow = -5;
constexpr int16_t kDriverFault = 3;

int16_t Fail(int entry, int16_t code) {
    RecordError(entry, code);
    return code;
}

// After a non-zero DBFETCH: the driver's messages, and the count of rows once the driver
// said there is no further row. krErr's value.
int16_t EndOfRows(int entry, HandleRecord& record, const StatementDriver& driver, int16_t code) {
    CollectStatementErrors(entry, record, code);
    if (code == kNoRow && record.rowCount < 0) {
        int32_t count = -1;
        // Only a driver that fetches by number is asked for its count; a negative answer falls
        // through to the rows seen so far.
        if ((record.state & kStateAbsoluteFetch) != 0) {
            count = driver.procs.count(driver.statement);
        }
        if (count < 0) {
            // With a log, currentRow may lie behind: with rows 1 to 3 logged and the application
            // back on row 1, an end met while fetching row 4 means 3 rows, not 1.
            count = (record.state & kStateFetchLog) != 0 ? record.loggedRows : record.currentRow;
        }
        record.rowCount = count;
    }
    // Returns the recorded error, not code, because a collected driver message may have put its
    // own kind in its place.
    return Application(entry).lastError;
}

// With the fetch log and long columns nothing is bound: every column of the driver's row is
// read into its slot, long values in pieces appended to the long-value file. 0 or the
// driver's failing result.
int16_t ReadDriverRow(HandleRecord& record, const StatementDriver& driver) {
    for (int16_t column = 1; column <= record.columnCount; ++column) {
        const ColumnEntry& described = record.columnTable[static_cast<size_t>(column - 1)];
        int32_t* length = record.rowBuffer.Length(described.slotOffset);
        uint8_t* data = record.rowBuffer.Data(described.slotOffset);
        if ((described.flags & kColumnLong) == 0) {
            *length = static_cast<int32_t>(described.slotLength);
            // length gives the slot's room on the way in and receives the value's length on the
            // way out.
            const int16_t result = driver.procs.getData(driver.statement, column, data, length);
            if (result != 0) {
                return result;
            }
            continue;
        }
        // Taken before any piece is appended, since the slot must store where the value begins in
        // the long-value file.
        const uint32_t start = record.longOffset;
        int64_t total = 0;
        for (;;) {
            // Set again for each piece, because getData overwrites it with the result.
            int32_t piece = static_cast<int32_t>(kLongPiece);
            const int16_t result =
                driver.procs.getData(driver.statement, column, record.longBuffer.data(), &piece);
            if (result != 0) {
                return result;
            }
            if (piece == -2) {
                total = -2;
                break;
            }
            // -2 was handled above, so -1 is the only negative length left. A length above
            // kLongPiece would make the append read past longBuffer.
            if (piece < -1 || piece > static_cast<int32_t>(kLongPiece)) {
                return kDriverFault;  // a length the driver may not give
            }
            // -1 means a full piece with more to follow. Two such answers and then 10 give a total
            // of 2 * kLongPiece + 10.
            const uint32_t count = piece == -1 ? kLongPiece : static_cast<uint32_t>(piece);
            fetch_log::AppendLong(record, record.longBuffer.data(), count);
            total += count;
            // The total is kept in 64 bits so that this test can see the excess before the length
            // is narrowed to the 4 signed bytes of the slot.
            if (total > std::numeric_limits<int32_t>::max()) {
                RaiseError(kMsgDiskFull, record.logNames[1]);
            }
            if (piece != -1) {
                break;
            }
        }
        const auto totalLength = static_cast<int32_t>(total);
        *length = totalLength == -2 ? -2 : static_cast<int32_t>(kLongSlotData);
        // A long column's slot holds no text, only the start offset in bytes 0 to 3 and the total
        // length in bytes 4 to 7.
        std::memcpy(data, &start, 4);
        std::memcpy(data + 4, &totalLength, 4);
    }
    return 0;
}

// Delivers the current row to the columns the application bound: from the row buffer when
// the fetch log is kept (the driver filled the buffers itself otherwise), then the
// terminator of each text value (also after a cut value and a NULL).
void DeliverBound(HandleRecord& record) {
    const bool logged = (record.state & kStateFetchLog) != 0;
    for (ColumnEntry& column : record.columnTable) {
        auto* buffer = static_cast<uint8_t*>(column.appBuffer);
        int32_t length = 0;
        int32_t room = 0;
        if (logged) {
            length = *record.rowBuffer.Length(column.slotOffset);
            *column.appLength = length;
            room = static_cast<int32_t>(column.slotLength);
            // With a room of 10, a length of 25 or -1 copies 10 bytes and -2 copies none.
            const int32_t count = length == -1 ? room : std::clamp(length, int32_t{0}, room);
            std::memcpy(buffer, record.rowBuffer.Data(column.slotOffset),
                        static_cast<size_t>(count));
        } else {
            length = *column.appLength;
            // One byte is kept for the terminator. An appSize of 0 gives room 0, and the test
            // below then writes nothing.
            room = std::max(column.appSize - 1, int32_t{0});
        }
        if (IsTextLike(column.valueType) && column.appSize > 0) {
            // For an appSize of 20, length 5 ends the text at index 5, length 30 or -1 at index
            // 19, and -2 at index 0.
            const int32_t end = length == -1 ? room : std::clamp(length, int32_t{0}, room);
            buffer[end] = '\0';
        }
    }
}

// fetchRows after the handle was checked: the steps inside the guard. 0, or krErr's value.
int16_t FetchInGuard(int entry, KRHANDLE handle, int16_t type, int32_t row, bool internal) {
    HandleRecord& record = Handle(handle);
    if (record.columnCount == 0) {
        return Fail(entry, kMsgNotSelect);
    }
    // Internal calls skip this test, so that rows can be counted, and the current one read again,
    // on a statement without random access.
    if ((type == kFetchPrior || type == kFetchAbsolute) && !internal &&
        (record.state & kStateRandomAccess) == 0) {
        return Fail(entry, kMsgNoRandomAccess);
    }
    const bool logged = (record.state & kStateFetchLog) != 0;
    const bool bound = (record.state & kStateBound) != 0;
    if ((record.state & kStateExecuted) != 0) {
        record.currentRow = 0;
        record.rowCount = -1;
        record.loggedRows = 0;
        record.longOffset = 0;
        if (bound && record.columnCursor != record.columnCount) {
            return Fail(entry, kMsgNotAllBound);
        }
        // Needed when there are no application buffers to fill, and also with a log, whose rows
        // pass through this buffer. Otherwise the driver writes straight to the bound columns.
        if ((!bound || logged) && !BuildRowBuffer(entry, handle)) {
            return Application(entry).lastError;
        }
        if (logged) {
            fetch_log::Create(record);
        }
        // Cleared only once all preparation has succeeded; after a failure above, the next fetch
        // starts from the beginning again.
        record.state &= static_cast<uint8_t>(~kStateExecuted);
    } else if (logged) {
        fetch_log::Reopen(record);
    }

    // 64 bits keep currentRow + 1 from overflowing before the range is checked.
    int64_t target = 0;
    switch (type) {
        case kFetchAbsolute:
            target = row;
            break;
        case kFetchToEnd:
            // No result is expected to reach this row, so the loop below runs until the driver
            // reports that there are no more.
            target = std::numeric_limits<int32_t>::max();
            break;
        case kFetchPrior:
            target = int64_t{record.currentRow} - 1;
            break;
        default:
            target = int64_t{record.currentRow} + 1;
            break;
    }
    // Previous from row 1 gives target 0, and next from row 10 of a known 10 gives 11; both fail
    // without a driver call, and currentRow stays where it was.
    if (target < 1 || (record.rowCount >= 0 && target > record.rowCount)) {
        return Fail(entry, kNoRow);
    }

    const StatementDriver driver = DriverOf(record);
    const bool absolute = (record.state & kStateAbsoluteFetch) != 0;
    int32_t found = 0;
    if (logged && target <= record.loggedRows) {
        fetch_log::ReadRow(record, static_cast<int32_t>(target));
        record.currentRow = static_cast<int32_t>(target);
    } else if (!logged && absolute && type != kFetchToEnd) {
        const int16_t result = driver.procs.fetch(driver.statement, kFetchAbsolute, 1,
                                                  static_cast<int32_t>(target), &found);
        if (result != 0) {
            return EndOfRows(entry, record, driver, result);
        }
        record.currentRow = static_cast<int32_t>(target);
    } else {
        const bool readColumns = logged && (record.kind & kKindLongColumns) != 0;
        // An earlier row was lost and this driver cannot return to it, so going on would store
        // later rows under wrong numbers. Rows already logged remain readable through the branch
        // above.
        if (logged && record.logBroken) {
            RaiseError(kMsgFileIo, record.logNames[0]);
        }
        // Continues after the last logged row, not the current one: with 3 rows logged and the
        // application on row 1, a request for row 6 fetches 4, 5 and 6. The 64-bit counter can
        // step past a target of the largest int32_t.
        for (int64_t next = int64_t{logged ? record.loggedRows : record.currentRow} + 1;
             next <= target; ++next) {
            const auto number = static_cast<int32_t>(next);
            int16_t result =
                driver.procs.fetch(driver.statement, absolute ? kFetchAbsolute : kFetchNext, 1,
                                   absolute ? number : 0, &found);
            if (result != 0) {
                return EndOfRows(entry, record, driver, result);
            }
            if (logged) {
                // A row that cannot be logged is lost to the log; a driver that fetches by
                // number is simply asked for it again, any other one cannot go back.
                try {
                    if (readColumns && (result = ReadDriverRow(record, driver)) != 0) {
                        CollectStatementErrors(entry, record, result);
                        record.logBroken = !absolute;
                        return Application(entry).lastError;
                    }
                    fetch_log::WriteRow(record, number);
                } catch (...) {
                    record.logBroken = !absolute;
                    throw;
                }
                // Raised only after the row is completely written, so a failed row is not counted
                // and a driver that fetches by number is asked for the same number next time.
                record.loggedRows = number;
            }
            record.currentRow = number;
        }
    }
    record.columnCursor = 0;
    if (bound) {
        DeliverBound(record);
    }
    return 0;
}

// fetchRows under its guard: a raise is recorded and fails the fetch; after any failure the
// statement has no current row.
int16_t FetchRows(int entry, KRHANDLE handle, int16_t type, int32_t row, bool internal) {
    HandleRecord& record = Handle(handle);
    // Cleared up front and set again on failure, so the flag always reflects the latest fetch.
    record.kind &= static_cast<uint8_t>(~kKindNoCurrentRow);
    int16_t result = 0;
    try {
        result = FetchInGuard(entry, handle, type, row, internal);
    } catch (const KrError& error) {
        result = Fail(entry, error.code);
    } catch (const std::bad_alloc&) {
        result = Fail(entry, kOutOfMemory);
    }
    if (result != 0) {
        record.kind |= kKindNoCurrentRow;
    }
    return result;
}

int16_t TracedFetch(KRHANDLE statement, int16_t type, int32_t row) {
    const int entry = CheckHandle(statement, kKindStatement);
    if (entry == 0) {
        return TaskCall::Refused();
    }
    switch (type) {
        case kFetchPrior:
            Trace(entry, "krFetchPrev (%i)", static_cast<int>(statement));
            break;
        case kFetchAbsolute:
            Trace(entry, "krFetchRandom (%i, %li)", static_cast<int>(statement), row);
            break;
        default:
            Trace(entry, "krFetchNext (%i)", static_cast<int>(statement));
            break;
    }
    // Passing false for internal keeps the random access test in force for calls from the
    // application.
    const int16_t result = FetchRows(entry, statement, type, row, false);
    Trace(entry, "krFetch returns (%i)", static_cast<int>(result));
    if (result == 4) {
        TraceDbError(entry, "krFetch");
    }
    return result;
}

}  // namespace

int16_t FetchNext(KRHANDLE statement) {
    return TracedFetch(statement, kFetchNext, 0);
}

int16_t FetchPrev(KRHANDLE statement) {
    return TracedFetch(statement, kFetchPrior, 0);
}

int16_t FetchRandom(KRHANDLE statement, int32_t row) {
    return TracedFetch(statement, kFetchAbsolute, row);
}

int32_t FetchNumRecs(KRHANDLE statement) {
    const TaskCall call = TaskCall::ForHandle(statement, kKindStatement);
    if (!call.ok()) {
        return -1;
    }
    const int entry = call.entry();
    call.TraceCall("krFetchNumRecs (%i)", static_cast<int>(statement));
    HandleRecord& record = Handle(statement);
    int32_t count = -1;
    // The remembered count is valid only if there was a fetch since the last execution; until then
    // rowCount may still belong to the previous result.
    if ((record.state & kStateExecuted) == 0 && record.rowCount >= 0) {
        count = record.rowCount;
    } else if (record.columnCount == 0) {
        RecordError(entry, kMsgNotSelect);
    } else if ((record.state & (kStateFetchLog | kStateAbsoluteFetch)) == 0) {
        // Counting would leave a forward-only driver at the end of the result for good.
        RecordError(entry, kMsgNoRandomAccess);
    } else {
        // Before the first fetch after an execution, currentRow may be left over from the old
        // result, so the position counts as 0.
        const int32_t remembered = (record.state & kStateExecuted) != 0 ? 0 : record.currentRow;
        // Reaching the end is the success case here, so the recorded -5 is cleared again. From row
        // 3 of 8 this reads on to the end, sets the count to 8 and goes back to row 3.
        if (FetchRows(entry, statement, kFetchToEnd, 0, true) == kNoRow) {
            Application(entry).lastError = 0;
            count = record.rowCount;
            record.currentRow = remembered;
            // Setting currentRow alone is not enough: the buffers hold the last row read, so the
            // old row has to be fetched again. At position 0 there is nothing to restore, and the
            // next fetch starts with row 1.
            if (remembered > 0 &&
                FetchRows(entry, statement, kFetchAbsolute, remembered, true) != 0) {
                count = -1;  // the current row could not be read again
            }
        } else {
            // The loop may have advanced before it failed, so the old position is put back; count
            // stays -1.
            record.currentRow = remembered;
        }
    }
    call.TraceReturn("krFetchNumRecs returns (%li)", count);
    return count;
}

int16_t FetchLogClose(KRHANDLE statement) {
    const TaskCall call = TaskCall::ForHandle(statement, kKindStatement);
    if (!call.ok()) {
        return TaskCall::Refused();
    }
    call.TraceCall("krFetchLogClose (%i)", static_cast<int>(statement));
    int16_t result = 0;
    try {
        fetch_log::Close(Handle(statement));
    } catch (const KrError& error) {
        result = Fail(call.entry(), error.code);
    }
    call.TraceReturn("krFetchLogClose returns (%i)", static_cast<int>(result));
    return result;
}

}  // namespace krlib
