// The handle table: 79 records shared by connections and statements. The application sees
// only the record number (1 to 79); each record belongs to the task entry that created it
// and names the driver slot that holds the driver's own handle.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kr_types.h"
#include "krlib/column_table.h"
#include "krlib/row_buffer.h"
#include "krlib/text_buffer.h"

namespace krlib {

constexpr int kHandleCount = 79;  // handles 1 to 79

// Bits of HandleRecord::kind.
constexpr uint8_t kKindInUse = 0x01;
constexpr uint8_t kKindPrepares = 0x02;  // connection: the driver prepares and takes parameters
constexpr uint8_t kKindRowTooLarge = 0x04;
constexpr uint8_t kKindStatement = 0x08;
constexpr uint8_t kKindConnection = 0x10;
constexpr uint8_t kKindLongColumns = 0x20;
constexpr uint8_t kKindNoCurrentRow = 0x40;
constexpr uint8_t kKindMorePending = 0x80;

// Bits of HandleRecord::state.
constexpr uint8_t kStateBound = 0x01;
constexpr uint8_t kStateExecuted = 0x02;
constexpr uint8_t kStateTransaction = 0x04;  // connection
constexpr uint8_t kStateRandomAccess = 0x10;
constexpr uint8_t kStateFetchLog = 0x20;
constexpr uint8_t kStateAbsoluteFetch = 0x40;

struct HandleRecord {
    uint8_t kind = 0;  // 0: free
    uint8_t state = 0;
    int16_t owner = 0;  // application entry of the creating task
    int16_t driverSlot = 0;
    // connection: SQL text collected by krSetSQL/krAppendSQL.
    std::unique_ptr<TextBuffer> textBuffer;
    // statement: the column table (columnCount entries, built on first need), the row size
    // in the buffer's layout, and the row buffer (built at the first fetch).
    std::vector<ColumnEntry> columnTable;
    uint32_t rowSize = 0;
    RowBuffer rowBuffer;
    // statement: the slot a value is read into when it has no place in the row buffer (the
    // row does not fit one, or the application bound the columns without a fetch log).
    int32_t looseLength = 0;
    std::vector<uint8_t> looseSlot;
    KRHANDLE connection = 0;  // statement: its connection
    int16_t columnCount = 0;
    int16_t columnCursor = 0;
    int32_t lastLength = -1;
    int16_t logFile = 0;              // fetch log row file, 0 when closed
    int16_t longFile = 0;             // fetch log long-value file, 0 when closed
    std::string logNames[2];          // names of the row file and the long-value file
    std::vector<uint8_t> longBuffer;  // 1001 bytes once the result has long columns
    int32_t currentRow = 0;
    int32_t rowCount = 0;
    int32_t loggedRows = 0;
    uint32_t longOffset = 0;
    int32_t fetchOptions = 0;
    // statement: a row the driver delivered could not be logged; the driver, which cannot
    // go back, now stands beyond the log, so no further row can be logged in order.
    bool logBroken = false;
};

// The record of handle. Requires: 1 <= handle <= 79.
HandleRecord& Handle(KRHANDLE handle);

// allocHandle: a cleared record of kind (kKindConnection or kKindStatement) owned by entry;
// its number, or 0 when all 79 are in use.
KRHANDLE AllocHandle(int entry, uint8_t kind);

// Closes and deletes the fetch-log files of a record; raises (KrError) when a close or a
// delete fails. Installed by the fetch log; without one nothing is closed.
using FetchLogCloser = std::function<void(HandleRecord&)>;
void SetFetchLogCloser(FetchLogCloser closer);

// freeHandle: releases what the record owns (column table, fetch-log files, buffers) and
// marks it free. A raise from closing or deleting a log file ends the clean-up there without
// recording anything, and the record stays in use: false. True when the record is free.
// With always (the driver's statement is gone: disconnect, a statement the driver ended)
// the record is freed even then, so that it can never reach a driver that was unloaded.
bool FreeHandle(KRHANDLE handle, bool always = false);

// checkHandle: the entry of the caller when handle (1 to 79) is in use, carries kind and was
// created by the calling task; its lastError is then 0. Else 0 with 4105 (the caller has no
// entry: recorded in entry 0) or 4101 recorded.
int CheckHandle(KRHANDLE handle, uint8_t kind);

// Builds a statement's column table; false (error recorded) when it cannot. Installed by the
// statement code.
using ColumnTableBuilder = std::function<bool(int entry, KRHANDLE statement)>;
void SetColumnTableBuilder(ColumnTableBuilder builder);

// checkColumn: as CheckHandle for any record in use, then column must lie in 1 to
// columnCount (else 4103). Unless noDescribe, a statement without a column table gets one
// first (a failure there gives 0). The entry, or 0.
int CheckColumn(KRHANDLE handle, bool noDescribe, int16_t column);

// Clears the handle table. Tests only.
void ResetHandleTableForTesting();

}  // namespace krlib
