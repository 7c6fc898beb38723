// What the storage layer needs of the connection that opens tables: the option bits that
// decide how a table is opened (read-only, OEM text, lock checks), the list of its open
// tables and how many unused ones stay open. The driver's Connection is a TableOwner; the
// storage layer sees nothing else of it, so its headers never include the frame's.
#pragma once

#include <cstdint>

namespace krdbf {

struct TableDescriptor;  // an open table (storage/table_file.h)

// Option bits of a connection (and of the driver-wide defaults).
constexpr uint8_t kOptOemCharset = 0x01;      // table text is OEM, converted on the way
constexpr uint8_t kOptAnsiCompatible = 0x02;  // ANSI SQL behaviour; clear: dBASE behaviour
constexpr uint8_t kOptReadOnlyTables = 0x04;  // tables are opened read-only
constexpr uint8_t kOptSkipDeleted = 0x08;     // records marked deleted are not seen
constexpr uint8_t kOptRecordLocking = 0x10;   // Locking=RECORD (the default)
constexpr uint8_t kOptFileLocking = 0x20;     // Locking=FILE
constexpr uint8_t kOptNoLocking = 0x40;       // Locking=NONE
constexpr uint8_t kOptLockingBits = kOptRecordLocking | kOptFileLocking | kOptNoLocking;

constexpr uint16_t kDefaultOpenFileCache = 4;

struct TableOwner {
    TableDescriptor* tables = nullptr;               // open tables, linked through their next field
    uint16_t openFileCache = kDefaultOpenFileCache;  // tables kept open when unused
    uint8_t options = 0;                             // kOpt* bits
};

}  // namespace krdbf
