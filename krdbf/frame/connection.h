// The Connection: one per DBCONNECT, living in a pool of its own, with its option and
// state bits, the statements prepared on it, its open tables and its work file. Also the
// driver-wide settings every connection starts from (DriverDefaults, LogicalLetters,
// NationalCollation) and the reading of the KRX.INI section and the connection string.
//
//   CreateConnection --> [open: statements, tables, work file come and go] --> CloseConnection
//   (pool made, handle registered)                   (statements ended, tables closed,
//                                                     work file deleted, pool terminated)
#pragma once

#include <cstdint>
#include <memory_resource>
#include <vector>

#include "kr_types.h"
#include "krdbf/frame/error_queue.h"
#include "krdbf/query/position_store.h"
#include "krdbf/storage/table_owner.h"
#include "krutil/runtime/pool.h"
#include "platform/dos.h"

namespace krdbf {

// The bits DBCONNECT recomputes in DriverDefaults on every connect.
constexpr uint8_t kOptConnectBits = kOptOemCharset | kOptAnsiCompatible | kOptLockingBits;

// State bits of a connection.
constexpr uint8_t kStateInTransaction = 0x01;
constexpr uint8_t kStateTablesChanged = 0x02;  // cleared after PACK
constexpr uint8_t kStateTransactionsEnabled = 0x04;

constexpr uint16_t kDefaultCreateLevel = 4;

// The connection object. Its ErrorCarrier base comes first: pool, then the error queue; its
// TableOwner base holds the option bits and the open tables that the storage layer uses.
struct Connection : ErrorCarrier, TableOwner {
    explicit Connection(KRPOOL ownPool);

    DBHANDLE handle = 0;  // its number in the handle registry
    uint8_t state = 0;
    uint16_t createLevel = kDefaultCreateLevel;  // dBASE level of new tables: 2, 3 or 4
    krutil::PoolResource resource;               // the pool, for the containers below
    std::pmr::vector<DBHANDLE> statements;       // in order of preparation
    query::WorkFile workFile;                    // the row positions of its statements
};

// What closing a connection hands to the layers that own statements and tables. Null members
// mean the default: DBENDSTMT for a listed statement, the table layer's own routines for the
// tables; tests put stand-ins in their place.
struct CloseHooks {
    // Ends a listed statement (DBENDSTMT with option 4), removing it from the list.
    void (*endStatement)(DBHANDLE statement) = nullptr;
    // True while a statement still uses the table.
    bool (*tableInUse)(const TableDescriptor& table) = nullptr;
    // Closes the first table of the owner's list, unlinking and releasing it.
    void (*closeFirstTable)(TableOwner& owner) = nullptr;
};

void SetCloseHooks(const CloseHooks& hooks);

// Driver-wide settings, shared by every connection of the process.
struct DriverSettings {
    uint8_t driverDefaults = 0;
    char logicalLetters[4] = {'F', 'T', 'N', 'Y'};  // false, true, false, true
    bool nationalCollation = false;                 // compare strings with the Windows collation
};

// The settings, read at first use: NationalCollation from WIN.INI [Intl] sLanguage
// (default "eng"; clear when the value begins with "en").
DriverSettings& Settings();
// Forgets the settings so that the next use reads the language again (tests).
void ResetSettingsForTesting();

// What DBCONNECT works out before it makes the connection.
struct ConnectOptions {
    uint8_t defaults = 0;        // DriverDefaults with the connect bits recomputed
    int32_t fileOpenCache = -1;  // -1: not given
};

// ReadProfileOptions: DriverDefaults with bits 0x01, 0x02 and the locking bits taken
// from KRX.INI section "KRDBF" (values upper-cased): CharSet (OEM unless ANSI or WINDOWS,
// so also when absent), Compatibility (ANSI unless DBASE), Locking (NONE, FILE, else
// RECORD), FileOpenCache (integer, -1 when absent).
ConnectOptions ReadProfileOptions(uint8_t driverDefaults);

// ApplyConnectString: the keys CHARSET=, COMPATIBILITY=, LOCKING=, FILEOPENCACHE= found
// (case-sensitively) in text, each value read as one token with its case kept and compared
// case-sensitively. Raises what the tokenizer and the number scanner raise: 2700, 2703,
// 2701 (FILEOPENCACHE above 65535), 2702 (FILEOPENCACHE not a number).
void ApplyConnectString(ConnectOptions& options, const char* text);

// CreateConnection: a new pool with a zero-initialised Connection in it, its options made
// from options (OEM and ANSI bits, exactly one locking bit, SkipDeleted always), createLevel
// 4, openFileCache from options (4 when not given), an empty statement list, and a
// registered handle. nullptr when memory is lacking (nothing is left behind).
Connection* CreateConnection(const ConnectOptions& options);

// CloseConnection: ends every listed statement, deletes the work file, closes the open
// tables (a table still in use is reported with the assertion box and closed anyway),
// unregisters the handle and terminates the pool, the Connection with it.
void CloseConnection(Connection* connection);

// The connection of handle, or nullptr for 0, stale and foreign handles.
Connection* FindConnection(DBHANDLE handle);

}  // namespace krdbf
