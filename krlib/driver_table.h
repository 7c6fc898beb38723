// The driver table and the driver slots. A driver table entry holds one loaded driver
// library with its entry points bound by name; it belongs to exactly one connection. A slot
// holds the driver's own handle of a connection or statement and names the entry that serves
// it. Every driver call goes through a slot.
//
// Slot states:   free (driverHandle 0) --TakeSlot--> reserved (driver -1, 65535)
//                reserved --connect--> connecting (mailbox set) --DBCONNECT ok--> bound
//                bound/connecting --ClearSlot--> free
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "kr_types.h"
#include "krdbf_driver.h"
#include "platform/module.h"

namespace krlib {

constexpr int kDriverCount = 25;
constexpr int kSlotCount = 80;  // slots 1 to 79 handed out; slot 0 always holds a null handle
constexpr DBHANDLE kReservedHandle = 65535;

// The entry points a driver table entry binds, in this order.
struct DriverProcs {
    decltype(&DBGETCAPABILITY) getCapability = nullptr;
    decltype(&DBGETTYPEINFO) getTypeInfo = nullptr;
    decltype(&DBCONTEXT) context = nullptr;
    decltype(&DBGETINFO) getInfo = nullptr;
    decltype(&DBPREPARE) prepare = nullptr;
    void (*numParams)(void) = nullptr;  // bound, never called
    decltype(&DBSETPARAM) setParam = nullptr;
    decltype(&DBEXECUTE) execute = nullptr;
    decltype(&DBEXECIMMEDIATE) execImmediate = nullptr;
    decltype(&DBNUMCOLS) numCols = nullptr;
    decltype(&DBDESCRIBECOL) describeCol = nullptr;
    decltype(&DBBINDCOL) bindCol = nullptr;
    decltype(&DBFETCH) fetch = nullptr;
    decltype(&DBGETDATA) getData = nullptr;
    decltype(&DBCOUNT) count = nullptr;
    decltype(&DBENDSTMT) endStmt = nullptr;
    decltype(&DBTRANSACT) transact = nullptr;
    void (*databases)(void) = nullptr;  // bound, never called
    void (*tables)(void) = nullptr;     // bound, never called
    decltype(&DBCOLUMNS) columns = nullptr;
    decltype(&DBERROR) error = nullptr;
    decltype(&DBSETOPTION) setOption = nullptr;
    decltype(&DBGETOPTION) getOption = nullptr;
};

// The export names in the order of DriverProcs.
extern const char* const kDriverProcNames[23];

enum class DriverState : uint8_t { Free, Reserved, Loaded };

struct DriverEntry {
    DriverProcs procs;
    std::unique_ptr<platform::Module> module;
    DriverState state = DriverState::Free;
};

struct DriverSlot {
    int16_t driver = 0;         // driver table entry; -1 while the connection is being made
    DBHANDLE driverHandle = 0;  // 0: the slot is free
    std::unique_ptr<KrMailbox> mailbox;  // only while the connection is being made
};

DriverEntry& Driver(int number);
// Requires: 0 <= slot < kSlotCount.
DriverSlot& Slot(int slot);
// The procs serving slot. Requires: the slot is bound.
const DriverProcs& SlotProcs(int slot);

// The first free driver table entry, reserved; -1 when all 25 are taken.
int ReserveDriver();
// Unloads the entry's library (if any) and marks the entry free.
void ReleaseDriver(int number);
// Looks every entry point up by name into the entry.
void BindProcs(DriverEntry& entry);

// The first free slot (1 to 79), reserved (driver -1, handle 65535); 0 when none is free.
int TakeSlot();
// Frees the slot and a mailbox it still holds (with the driver's message block).
void ClearSlot(int slot);
// A statement slot of the connection slot's driver holding handle; 0 when none is free.
int TakeStatementSlot(int connectionSlot, DBHANDLE handle);

// collectDriverErrors: after a driver call returned code (non-zero), pulls the driver's
// queued messages (the mailbox while the connection slot is still being made) into the
// entry's message text: concatenated, control characters at their ends stripped, at most
// 511 characters. lastError and lastDbError end as the kind and native number of the last
// message (code and 0 when there was none); a non-zero code ages the entries as
// RecordError does. 0, -3 (no message buffer) or the driver's unexpected result.
int16_t CollectDriverErrors(int entry, int16_t code, int connectionSlot, int statementSlot);

// Unloads every driver and frees every slot. Tests only.
void ResetDriversForTesting();

}  // namespace krlib
