// The handle table and handle validation.
#include "krlib/handle_table.h"

#include <array>

#include "krlib/application_table.h"
#include "krlib/guard.h"
#include "krlib/messages.h"

namespace krlib {

namespace {

std::array<HandleRecord, kHandleCount + 1> handles;  // index 0 unused
// Both callbacks are empty until set and are tested before each call; through them the table
// reaches the fetch log and the column description.
FetchLogCloser fetchLogCloser;
ColumnTableBuilder columnTableBuilder;

bool ValidNumber(KRHANDLE handle) {
    return handle >= 1 && handle <= kHandleCount;
}

}  // namespace

// Does no range check: the number must have been validated, as CheckHandle does.
HandleRecord& Handle(KRHANDLE handle) {
    return handles[static_cast<size_t>(handle)];
}

// Gives out the lowest free number, or 0 when all are in use.
KRHANDLE AllocHandle(int entry, uint8_t kind) {
    for (KRHANDLE number = 1; number <= kHandleCount; ++number) {
        HandleRecord& record = handles[static_cast<size_t>(number)];
        if ((record.kind & kKindInUse) == 0) {
            // FreeHandle leaves fields such as state and owner as they were, so the whole record
            // is reset here.
            record = HandleRecord{};
            record.kind = static_cast<uint8_t>(kind | kKindInUse);
            record.owner = static_cast<int16_t>(entry);
            return number;
        }
    }
    return 0;
}

void SetFetchLogCloser(FetchLogCloser closer) {
    fetchLogCloser = std::move(closer);
}

// With always false, a failed closer stops the release: the record stays in use and keeps its file
// names. With always true the failure is dropped and the record is freed.
bool FreeHandle(KRHANDLE handle, bool always) {
    if (!ValidNumber(handle)) {
        return false;
    }
    HandleRecord& record = Handle(handle);
    record.columnTable = {};
    // The closer must run before the names are cleared below, since it deletes the files by name.
    if ((record.state & kStateFetchLog) != 0 && fetchLogCloser) {
        try {
            fetchLogCloser(record);
        } catch (const KrError&) {
            if (!always) {
                return false;
            }
        }
    }
    record.textBuffer.reset();
    record.rowBuffer.Clear();
    record.looseSlot = {};
    record.longBuffer = {};
    record.logNames[0].clear();
    record.logNames[1].clear();
    record.kind = static_cast<uint8_t>(record.kind & ~kKindInUse);
    return true;
}

int CheckHandle(KRHANDLE handle, uint8_t kind) {
    const int entry = FindApplication(false);
    if (entry == 0) {
        RecordError(0, kMsgTooManyApplications);
        return 0;
    }
    if (!ValidNumber(handle)) {
        RecordError(entry, kMsgInvalidHandle);
        return 0;
    }
    const HandleRecord& record = Handle(handle);
    // One matching bit of kind is enough, so a mask of connection and statement accepts either. A
    // handle owned by another task is refused like a free one.
    if ((record.kind & kKindInUse) == 0 || (record.kind & kind) == 0 || record.owner != entry) {
        RecordError(entry, kMsgInvalidHandle);
        return 0;
    }
    Application(entry).lastError = 0;
    return entry;
}

void SetColumnTableBuilder(ColumnTableBuilder builder) {
    columnTableBuilder = std::move(builder);
}

int CheckColumn(KRHANDLE handle, bool noDescribe, int16_t column) {
    const int entry = CheckHandle(handle, kKindConnection | kKindStatement);
    if (entry == 0) {
        return 0;
    }
    HandleRecord& record = Handle(handle);
    if (column < 1 || column > record.columnCount) {
        RecordError(entry, kMsgBadColumn);
        return 0;
    }
    // The column table is built on first need, unless noDescribe is set. When the builder fails,
    // nothing is recorded here; only 0 is returned.
    if (!noDescribe && record.columnTable.empty() && columnTableBuilder &&
        !columnTableBuilder(entry, handle)) {
        return 0;
    }
    Application(entry).lastError = 0;
    return entry;
}

// Resets the records without running the closer.
void ResetHandleTableForTesting() {
    for (HandleRecord& record : handles) {
        record = HandleRecord{};
    }
}

}  // namespace krlib
