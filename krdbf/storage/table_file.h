// dBASE table files (.DBF) as the driver uses them: the open-table descriptor with its field
// entries, the per-connection list of open tables that keeps up to FileOpenCache unused
// tables open, reading and writing one record, the delete flag, append and the record
// count, the stored form of every field type, and the file-level statements CREATE TABLE,
// DROP TABLE and PACK. Failures raise the driver's messages (RaiseError) with the file name
// where the message ends in ": ".
//
// Life of a descriptor:
//
//   OpenTable --> [in the list, referenceMask != 0: used by statements]
//       ^                 | ReleaseTable (mask 0)
//       |                 v
//       +-- OpenTable <- [cached, mask 0] --(pushed out of the cache, or forced)--> closed
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "kr_types.h"
#include "platform/dos.h"

namespace krdbf {

struct TableOwner;  // the connection as storage sees it (storage/table_owner.h)
struct IndexFile;   // an open index file of the table; the index layer defines it

namespace storage {
class MemoFile;  // the table's open memo file; the memo layer defines it
}

// tableFlags.
constexpr uint8_t kTableHasMemo = 0x01;
constexpr uint8_t kTableProductionIndex = 0x02;  // header byte 28: TABLE.MDX belongs to it
constexpr uint8_t kTableDbase3 = 0x04;           // III/IV header form (clear: dBASE II)
constexpr uint8_t kTableReadOnly = 0x08;
constexpr uint8_t kTableGrew = 0x10;      // records appended or memo blocks added
constexpr uint8_t kTableModified = 0x20;  // the header date is rewritten at release
// openFlags.
constexpr uint8_t kOpenedExclusive = 0x04;
constexpr uint8_t kOpenedFoxPro = 0x08;  // version byte 0xF5: the memo file is .FPT
constexpr uint8_t kOpenedPinned = 0x10;  // a running operation keeps the table

// One field of an open table.
struct FieldEntry {
    char type = 0;  // C N F D L M (a "P" field is kept as N)
    uint8_t length = 0;
    uint8_t decimals = 0;
    char name[11] = {};   // zero-terminated (10 characters at most are kept)
    uint16_t offset = 0;  // in the record; the first field is at 1, after the deletion flag
};

// One open table file of a owner. Allocated at open, freed at close; the members are
// fixed while it lives, except the counts, the flags and the handles.
struct TableDescriptor {
    KRPOOL pool = nullptr;            // the table's own pool for its index and memo blocks
    TableDescriptor* next = nullptr;  // in TableOwner::tables
    std::string fileName;             // full upper-case DOS path of the .DBF
    std::string identity;             // real host path: the key of the open-table list
    uint16_t referenceMask = 0;       // one bit per table reference using it; 0: cached only
    uint8_t tableFlags = 0;           // kTable*; the high bits belong to the query layer
    uint8_t openFlags = 0;            // kOpened*; bits 0x01, 0x02 belong to the lock layer
    uint8_t version = 0;              // the version byte as read
    bool oemTable = false;            // record text is OEM (the connection's OemCharset)
    bool checkLocks = false;          // reads honour other programs' locks (Locking != NONE)
    uint16_t fieldCount = 0;
    uint16_t recordLength = 0;
    uint16_t headerLength = 0;
    uint32_t recordCount = 0;        // as last read from or written to the header
    uint32_t changeCount = 0;        // counts this driver's writes, so that read-ahead copies
                                     // of records know when they are stale
    IndexFile* indexList = nullptr;  // open index files (the index layer's)
    platform::dos::Handle dbfHandle = 0;
    platform::dos::Handle dbtHandle = 0;  // memo file, 0 while closed (the memo layer's)
    uint16_t memoBlockSize = 0;
    std::shared_ptr<storage::MemoFile> memo;  // the memo layer's state, dropped at close
    std::vector<FieldEntry> fields;
};

// A record buffer on one table: recordLength bytes as stored, then 0x1A and a zero, so that
// the record can be written with its end mark in one call and read as a terminated string.
struct RecordCursor {
    explicit RecordCursor(TableDescriptor& owner);

    char* Record() { return buffer.data(); }

    const char* Record() const { return buffer.data(); }

    TableDescriptor* table;
    std::vector<char> buffer;
    uint32_t recordNo = 0;  // current record, from 1; 0 while none
    bool deleted = false;
    bool dirty = false;
};

// Routines of the layers above that the table layer calls at fixed moments. Empty members
// are skipped.
struct TableHooks {
    // Closes every open index file of the table (at close).
    std::function<void(TableDescriptor&)> closeIndexes;
    // Closes the table's transaction file (at close).
    std::function<void(TableDescriptor&)> closeTransactionFile;
};

// Installs the hooks (process-wide; the index and query layers set them once).
void SetTableHooks(TableHooks hooks);

namespace storage {

// Longest name part (up to the first ".") that OpenTable accepts.
constexpr size_t kMaxTableNameLength = 75;

// OpenTable: the descriptor of the table name (a path with or without extension; "DBF" by
// default), from the connection's list when its file is open there already, else opened and
// put at the head of the list. Access is read/write unless the connection's read-only
// option is set, falling back to read-only (the table is then kTableReadOnly, as it is when
// its folder refuses the write probe). exclusive opens deny others every access and lock
// the first byte (no lock with Locking=NONE). Raises 30040 (name part over 75 characters, or the
// file cannot be opened), 30047, 1202 (all 16 reference bits in use), 1508 (exclusive open refused;
// the descriptor stays usable), 1512 (lock refused), 1201 (encrypted), 1200 (not a table file this
// driver reads: version byte, header and record lengths, field types, layout, terminator), 1503. A
// failed open leaves nothing behind.
TableDescriptor* OpenTable(TableOwner& owner, std::string_view name, bool exclusive);

// ReleaseTable: nothing while referenceMask != 0 or kOpenedPinned is set. Otherwise writes
// today's date into the header when the table was modified, releases every lock on the
// table's files with unlock, and keeps the table cached at the head of the list unless
// forced or exclusive; of the unused tables beyond openFileCache the first is closed.
void ReleaseTable(TableOwner& owner, TableDescriptor* table, bool unlock, bool force);
// Closes the first table of the connection's list (connection close).
void CloseFirstTable(TableOwner& owner);
// True while a table reference still uses the table.
bool TableInUse(const TableDescriptor& table);

// ReadRecord: record recordNo into the cursor's buffer, converted from OEM for an OEM
// table; deleted flag and current record set (a flag byte other than "*" reads as not
// deleted and becomes blank). A read refused by another program's lock is repeated (the
// record without its flag byte when only that is locked), for at most about ten seconds
// (then 1508). Raises 30020 for record number 0 and for a record the file does not hold
// whole; mapped DOS errors.
void ReadRecord(RecordCursor& cursor, uint32_t recordNo);

// Reads for a scan that steps through a table in record order: records come from blocks of
// about kScanBlockBytes read in one call, with one check for other programs' locks per block.
// A block in which another program has locked any byte is not kept: its records are read one
// by one as ReadRecord reads them, with its retries. Any write of this driver to the table
// makes the block stale, so that the next read loads it again. Read gives exactly what
// ReadRecord gives (and raises what it raises).
class RecordBlock {
public:
    static constexpr size_t kScanBlockBytes = 128 * 1024;

    explicit RecordBlock(TableDescriptor& table);

    void Read(RecordCursor& cursor, uint32_t recordNo);

    // The bytes of the record (deletion flag first, text in ANSI: an OEM table's block is
    // converted when it is loaded) where they lie in the block, for a look before the record
    // is read: nullptr when a single read must give them; then Read. Valid until the next
    // call.
    const char* Peek(uint32_t recordNo);

    // Forgets the block (the next read loads a new one).
    void Drop() { count_ = 0; }

private:
    bool Hold(uint32_t recordNo);

    TableDescriptor* table_;
    std::vector<char> bytes_;
    uint32_t first_ = 0;  // record number of the block's first record
    uint32_t count_ = 0;  // whole records in the block
    uint32_t changeCount_ = 0;
};

// Reads a set of records ahead, for a reader that visits them in an order of its own (the
// rows of a sorted result). The record numbers are read in ascending order: records that lie
// close together come from one read of the span between them, with one check for other
// programs' locks per span, and the others from a single read each. Nothing here waits or
// raises: a record in a locked span, one that a read did not deliver whole, or one outside
// the table is left for Take to read as ReadRecord reads it, with its retries and its
// messages, when its row is asked for. Take gives exactly what ReadRecord would give at the
// time of the batch; any write of this driver to the table since makes Take read again.
class RecordBatch {
public:
    explicit RecordBatch(TableDescriptor& table) : table_(&table) {}

    // Reads records (ascending, repeats allowed) as entries 0 to count - 1.
    void Read(const uint32_t* recordNos, size_t count);

    // Puts cursor on entry's record: from the batch, or read now.
    void Take(RecordCursor& cursor, size_t entry) const;

private:
    void ReadSpan(const uint32_t* recordNos, size_t first, size_t last);

    TableDescriptor* table_;
    std::vector<char> bytes_;          // entry n's record at n * record length
    std::vector<uint32_t> recordNos_;  // entry n's record number
    std::vector<uint32_t> counts_;     // bytes read of entry n's record; 0: read at Take
    std::vector<char> span_;           // a span read whole
    uint32_t changeCount_ = 0;
};

// WriteRecord: the buffer at the cursor's record when dirty (with the end mark when
// appending), converted to OEM for an OEM table; dirty cleared. Mapped DOS errors (1506).
void WriteRecord(RecordCursor& cursor, bool append);
// WriteDeleteFlag: "*" at the current record when it is not deleted, else blank; the
// cursor's flag and buffer follow; kTableModified set.
void WriteDeleteFlag(RecordCursor& cursor);
// AppendRecord: the record count refreshed from the header; the buffer written as record
// count + 1 with a blank flag and the end mark; the new count written to the header; then
// insertKeys (may be empty) with the new record number, so that a failed write never
// leaves index keys pointing past the table. kTableGrew and kTableModified set. Returns
// the new record number, also the cursor's. Raises 30020, writing nothing, when the count
// lies a whole record or more beyond the records the file holds (a damaged header); a
// shorter gap before the new record (a last record cut short, a counted record lost) is
// filled with blanks.
// Requires: while other programs share the table, the caller holds the table header lock
// (and the memo header and tag write locks) of the lock layer's lock for append.
uint32_t AppendRecord(RecordCursor& cursor,
                      const std::function<void(uint32_t recordNo)>& insertKeys = {});
// RefreshRecordCount / WriteRecordCount: recordCount from or to the header (32 bits at 4,
// or 16 bits at 1 for dBASE II).
void RefreshRecordCount(TableDescriptor& table);
void WriteRecordCount(TableDescriptor& table);

// Stored forms. Each fills the field's bytes at destination (field.length of them) with
// blanks first; a null value leaves the blanks.
// StoreText: the shorter of length and the field length, left-aligned.
void StoreText(const char* value, size_t length, const FieldEntry& field, char* destination);
// StoreDate: value is a date text "YYYY-MM-DD..." of at least 10 characters; YYYYMMDD.
void StoreDate(const char* value, size_t length, const FieldEntry& field, char* destination);
// StoreNumber: value is a packed decimal of (digit positions / 2 + 1) bytes with as many
// digits as the field has positions (its length, less one with decimals) and the field's
// decimals as scale, sign nibble 0xD negative. Right-aligned, leading zeros blank, at least
// one digit before the point where there is room, "-" before the first digit. A value that
// needs more room than the field has fills it with "*" (nothing is written beyond it).
void StoreNumber(const uint8_t* value, size_t length, const FieldEntry& field, char* destination);
// StoreLogical: "FTNY"[value & 3].
void StoreLogical(const int16_t* value, const FieldEntry& field, char* destination);
// A memo field's block reference is read and written with ParseMemoReference and
// FormatMemoReference (storage/memo_file.h) over the field's length.

// TableMemo: the table's memo file (TABLE.DBT, or TABLE.FPT for a FoxPro table), opened on
// first use read-only when the table is, denying others when the table is exclusive, and
// kept with the table until its files are closed; memo, dbtHandle and memoBlockSize are set
// from it. Raises the mapped DOS error with the memo file name (1509 "Datei nicht
// gefunden." when it is missing) or 1203 for a damaged header; the table then stays
// without memo file, and the next call tries again.
MemoFile& TableMemo(TableDescriptor& table);

// One field of a new table.
struct NewField {
    std::string name;  // 1252, at most 10 characters are written
    char type = 'C';
    uint8_t length = 0;
    uint8_t decimals = 0;
};

// CreateTableFile: a new, closed table file at fileName (a full name): dBASE II when
// version is 2 (at most 32 fields, else 1218), else dBASE III (0x03, or 0x83 with a memo
// field, which also creates the memo file: the name with its last character "T", a
// 512-byte header block with next free block 1 and version byte 0x03 at 16). The header is followed
// by the end mark 0x1A, as dBASE writes it. The header date is today; field names are written upper
// case, in OEM when oem. Raises the open routine's messages (1501, 30047), 1218, 1501 with the name
// when the record or header length would exceed 65535 bytes (nothing is created), and mapped DOS
// errors; on any failure the new files are deleted again.
void CreateTableFile(std::string_view fileName,
                     const std::vector<NewField>& fields,
                     int version,
                     bool oem);

// DropTable: deletes the table's .DBF, .DBT and .MDX (and .FPT for a FoxPro table). Cached
// unused tables met in the search are closed first. Raises 1226 when a statement of the
// connection still uses the table, 1502 when the table does not exist or a delete is
// refused (another program holds the file open).
void DropTable(TableOwner& owner, std::string_view name);

// What PACK needs of the index layer.
struct PackHooks {
    // Rebuilds every tag of the table's production index from the packed table. When the
    // table has a production index and this is empty, PACK refuses (1204) before it starts.
    std::function<void(TableDescriptor& packed)> rebuildIndexes;
};

// PackTable: rewrites the table without its deleted records, copying each memo into a new
// memo file of the same kind: a dBASE III .DBT with 512-byte blocks, a dBASE IV .DBT in
// dBASE IV form, or an .FPT, each of the last two with the old block size. Records are
// visited in record-number order directly (the query layer's scan has nothing to add to
// a whole-table pass). The work files (TABLE.D$F, TABLE.D$T or TABLE.F$T) are committed and put
// in the place of the originals in one step each; until then a failure deletes only the
// work files and the original table stays as it was. Afterwards the descriptor (kept, with
// its references) holds the packed file; the memo file is closed for TableMemo to
// reopen. Raises 1508 for a read-only table (nothing is touched), 1200, 1201, 1203 (memo
// missing or unreadable), 1204 (index cannot be rebuilt), 30042 and mapped DOS errors.
void PackTable(TableOwner& owner, TableDescriptor& table, const PackHooks& hooks = {});

}  // namespace storage
}  // namespace krdbf
