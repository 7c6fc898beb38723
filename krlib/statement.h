// Statements: krSetSQL and krAppendSQL collect SQL text on a connection; krExecSQL prepares
// and runs it through the driver (long literals of an Oracle server as parameters) and
// hands out a statement handle; krEndSQL ends it; krNumModRecs, krFetchSetOptions,
// krFetchGetOptions and krBindCol act on it before or after fetching.
//
// Statement states (handle record bits):
//   executed (state 0x02, kind 0x40 no current row)
//       --krFetchSetOptions / krBindCol (allowed only here)--> executed
//       --first fetch (row buffer, fetch log)--> fetched: a current row after each
//         successful fetch (kind 0x40 clear), none after a failed one
//   any --krEndSQL (DBENDSTMT 0) / krDisconnect--> free
#pragma once

#include <cstdint>

#include "kr_types.h"
#include "krlib/driver_table.h"
#include "krlib/handle_table.h"

namespace krlib {

// krFetchSetOptions bits.
constexpr int32_t kOptionRandomAccess = 0x1;
constexpr int32_t kOptionKeepLog = 0x2;

// DBGETCAPABILITY (9, 0) bits: rows by absolute number; with it, no fetch log is needed.
constexpr int16_t kScrollCapability = 9;
constexpr uint32_t kScrollBackward = 0x08;
constexpr uint32_t kScrollAbsolute = 0x10;

// The driver side of a statement: its entry points, both driver handles and both slots.
struct StatementDriver {
    const DriverProcs& procs;
    int connectionSlot;
    int statementSlot;
    DBHANDLE connection;
    DBHANDLE statement;
};

// Requires: statement is a statement record in use.
StatementDriver DriverOf(const HandleRecord& statement);

// Records the driver's failure code with its queued messages (collectDriverErrors over
// the statement's slots).
void CollectStatementErrors(int entry, const HandleRecord& statement, int16_t code);

// Installs the column-table builder and the fetch-log closer in the handle table. Called
// whenever a statement is made (so that they are there even after a test took them away).
void InstallStatementHooks();

// krSetSQL / krAppendSQL: 0; -3; krErr's value (4101, 4105) for an invalid handle.
int16_t SetSql(KRHANDLE connection, const char* text);
int16_t AppendSql(KRHANDLE connection, const char* text);

// krExecSQL: the statement handle, or 0 with the error recorded (4101, 4105, 4119, 4100,
// -3, the driver's).
KRHANDLE ExecSql(KRHANDLE connection, const char* text);

// krEndSQL: 0; 4101/4105; else the driver's result (the handle stays).
int16_t EndSql(KRHANDLE statement);

// krNumModRecs: rows a modification touched; 0 for a SELECT; -1 for an invalid handle.
int32_t NumModRecs(KRHANDLE statement);

// krFetchSetOptions: 0; 4101/4105; 4123 after binding or fetching; 4124 when the fetch log
// would need rows above 65535 bytes (the options are then not taken); a column-table
// failure.
int16_t FetchSetOptions(KRHANDLE statement, int32_t options);

// krFetchGetOptions: the stored options; -1 for an invalid handle.
int32_t FetchGetOptions(KRHANDLE statement);

// krBindCol: 0, or 4101/4105, 4103, 4111 after fetching, 4106 out of order, 4112 without a
// buffer or length variable, a column-table failure, the driver's result.
int16_t BindCol(KRHANDLE statement, int16_t column, void* buffer, int32_t* length);

}  // namespace krlib
