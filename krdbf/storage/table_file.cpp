// dBASE table files: open with validation of the header and the field layout, the cache of
// open tables on the connection, record reads and writes, append and the record count,
// the stored field forms, CREATE TABLE, DROP TABLE and PACK. Header bytes are decoded and
// encoded field by field through the offsets of dbf_format.h.
#include "krdbf/storage/table_file.h"

#include <algorithm>
#include <cstring>

#include "krdbf/driver_error.h"
#include "krdbf/messages.h"
#include "krdbf/storage/dbf_format.h"
#include "krdbf/storage/file_names.h"
#include "krdbf/storage/memo_file.h"
#include "krdbf/storage/table_owner.h"
#include "krutil/runtime/pool.h"
#include "platform/clock.h"
#include "platform/codepage.h"

namespace krdbf {
namespace dos = platform::dos;

namespace {

TableHooks& Hooks() {
    static TableHooks hooks;
    return hooks;
}

}  // namespace

void SetTableHooks(TableHooks hooks) {
    Hooks() = std::move(hooks);
}

RecordCursor::RecordCursor(TableDescriptor& owner)
    : table(&owner), buffer(size_t{owner.recordLength} + 2, ' ') {
    buffer[owner.recordLength] = static_cast<char>(storage::dbf::kEndOfFile);
    buffer[size_t{owner.recordLength} + 1] = '\0';
}

namespace storage {
namespace {

using dbf::Get16;
using dbf::Get32;
using dbf::Put16;
using dbf::Put32;

// A read refused by another program's lock is tried again this often, this far apart.
constexpr int kLockedReadAttempts = 500;
constexpr uint32_t kLockedReadPauseMs = 20;

// Raises message unless 0; the name goes along only with messages that end in ": ".

std::string ReplaceCharacterFromEnd(std::string name, size_t fromEnd, char with) {
    if (name.size() >= fromEnd) {
        name[name.size() - fromEnd] = with;
    }
    return name;
}

// name with its last three characters replaced by extension (a companion file).
std::string Companion(const std::string& name, std::string_view extension) {
    std::string result = name;
    if (result.size() >= 3) {
        result.replace(result.size() - 3, 3, extension);
    }
    return result;
}

std::string BaseName(const std::string& fileName) {
    std::string base;
    std::string extension;
    SplitName(fileName, &base, &extension);
    return base;
}

void WriteBytes(dos::Handle handle, int64_t offset, const void* buffer, uint32_t length) {
    RaiseFileMessage(WriteAt(handle, offset, buffer, length));
}

// Header bytes read with the retry a locked region needs.
uint32_t ReadHeaderBytes(const TableDescriptor& table,
                         int64_t offset,
                         void* buffer,
                         uint32_t length) {
    for (int attempt = 0;; ++attempt) {
        uint32_t count = 0;
        uint16_t error = 0;
        if (table.checkLocks && length > 0 &&
            dos::RangeLockedByOther(table.dbfHandle, static_cast<uint32_t>(offset), length)) {
            error = kMsgAccessDenied;
        } else {
            error = ReadAt(table.dbfHandle, offset, buffer, length, &count);
        }
        if (error == 0) {
            return count;
        }
        if (error != kMsgAccessDenied || attempt + 1 >= kLockedReadAttempts) {
            RaiseError(error);
        }
        platform::SleepMilliseconds(kLockedReadPauseMs);
    }
}

// Opens the table file of table: read/write unless readOnly (then, or when that fails,
// read-only), with exclusive sharing on request. Sets dbfHandle and the read-only flag.
void OpenTableHandle(TableDescriptor& table, bool readOnly, bool exclusive) {
    const uint16_t share = exclusive ? kOpenExclusive : 0;
    std::string name = table.fileName;
    dos::Handle handle = 0;
    uint16_t result = readOnly ? kMsgCannotOpen : OpenFile(&name, kOpenReadWrite | share, &handle);
    bool writable = result == 0;
    if (result == kMsgReservedName) {
        RaiseError(result, table.fileName);
    }
    if (!writable) {
        result = OpenFile(&name, share, &handle);
        RaiseFileMessage(result, table.fileName);
    }
    table.dbfHandle = handle;
    if (!writable || !DirectoryWritable(table.fileName)) {
        table.tableFlags |= kTableReadOnly;
    }
}

// Where the field descriptors of a header form keep their bytes, and what the form allows.
struct DescriptorForm {
    size_t firstOffset;  // of the first descriptor in the file
    size_t size;         // of one descriptor
    size_t typeOffset;
    size_t lengthOffset;
    size_t decimalsOffset;
    const char* types;  // the field types the form knows ("P" is kept as "N")
    bool lineFeedEnds;  // 0x0A ends the list too, as some writers put it there
};

constexpr DescriptorForm kIIDescriptors{dbf::kIIFirstDescriptorOffset,
                                        dbf::kIIDescriptorSize,
                                        dbf::kIIFieldTypeOffset,
                                        dbf::kIIFieldLengthOffset,
                                        dbf::kIIFieldDecimalsOffset,
                                        "CLN",
                                        false};
constexpr DescriptorForm kIIIDescriptors{dbf::kFirstDescriptorOffset,
                                         dbf::kDescriptorSize,
                                         dbf::kFieldTypeOffset,
                                         dbf::kFieldLengthOffset,
                                         dbf::kFieldDecimalsOffset,
                                         "CLNDFMP",
                                         true};

// Reads up to maxFields descriptors of form into table.fields, each field's offset following
// the one before from 1 (after the deletion flag); *recordEnd receives the offset after the
// last. False when the list is damaged: cut short, an unknown type, or no terminator.
bool ReadDescriptors(TableDescriptor& table,
                     const DescriptorForm& form,
                     size_t maxFields,
                     uint32_t* recordEnd) {
    std::vector<uint8_t> descriptors(maxFields * form.size + 1);
    const uint32_t count = ReadHeaderBytes(table, form.firstOffset, descriptors.data(),
                                           static_cast<uint32_t>(descriptors.size()));
    auto endsList = [&](size_t at) {
        return at < count &&
               (descriptors[at] == dbf::kHeaderTerminator ||
                (form.lineFeedEnds && descriptors[at] == dbf::kHeaderTerminatorLineFeed));
    };
    uint32_t offset = 1;
    size_t position = 0;
    table.fields.clear();
    table.fields.reserve(maxFields);
    bool valid = true;
    while (table.fields.size() < maxFields) {
        if (endsList(position)) {
            break;
        }
        if (position + form.size > count) {
            valid = false;
            break;
        }
        const uint8_t* bytes = descriptors.data() + position;
        FieldEntry field;
        field.type = static_cast<char>(bytes[form.typeOffset]);
        field.length = bytes[form.lengthOffset];
        field.decimals = bytes[form.decimalsOffset];
        if (field.type == '\0' || std::strchr(form.types, field.type) == nullptr) {
            valid = false;
            break;
        }
        if (field.type == 'P') {
            field.type = 'N';
        }
        if (field.type == 'M') {
            table.tableFlags |= kTableHasMemo;
        }
        std::memcpy(field.name, bytes, 10);
        field.offset = static_cast<uint16_t>(std::min<uint32_t>(offset, 0xFFFF));
        offset += field.length;
        table.fields.push_back(field);
        position += form.size;
    }
    *recordEnd = offset;
    return valid && endsList(position);
}

// Decodes the header and the field descriptors into table; raises 1200 or 1201.
void ReadLayout(TableDescriptor& table) {
    uint8_t header[dbf::kHeaderSize];
    if (ReadHeaderBytes(table, 0, header, sizeof header) < sizeof header) {
        RaiseError(kMsgInvalidFileFormat, table.fileName);
    }
    const uint8_t version = header[dbf::kVersionOffset];
    table.version = version;
    bool valid = true;
    uint32_t offset = 1;
    table.fields.clear();
    if (version == dbf::kVersionII) {
        table.recordCount = Get16(header + dbf::kIIRecordCountOffset);
        table.recordLength = Get16(header + dbf::kIIRecordLengthOffset);
        table.headerLength = dbf::kIIHeaderLength;
        valid = ReadDescriptors(table, kIIDescriptors, dbf::kIIMaxFields, &offset);
    } else if (dbf::IsIIIVersion(version)) {
        if (version == dbf::kVersionFoxPro) {
            table.openFlags |= kOpenedFoxPro;
        }
        if (header[dbf::kEncryptedOffset] == 1) {
            RaiseError(kMsgEncrypted);
        }
        table.tableFlags |= kTableDbase3;
        if (header[dbf::kProductionIndexOffset] == 1) {
            table.tableFlags |= kTableProductionIndex;
        }
        table.recordCount = Get32(header + dbf::kRecordCountOffset);
        table.headerLength = Get16(header + dbf::kHeaderLengthOffset);
        table.recordLength = Get16(header + dbf::kRecordLengthOffset);
        if (table.headerLength <= dbf::kHeaderSize) {
            RaiseError(kMsgInvalidFileFormat, table.fileName);
        }
        // The list ends with 0x0D, or with the 0x0A some writers put there; either way the
        // field lengths must add up to the record length, so a damaged list is refused.
        const size_t declared = table.headerLength / dbf::kDescriptorSize - 1;
        valid = ReadDescriptors(table, kIIIDescriptors, declared, &offset);
    } else {
        valid = false;
    }
    valid = valid && offset == table.recordLength;
    if (!valid) {
        RaiseError(kMsgInvalidFileFormat, table.fileName);
    }
    table.fieldCount = static_cast<uint16_t>(table.fields.size());
}

void Unlink(TableOwner& owner, TableDescriptor* table) {
    for (TableDescriptor** link = &owner.tables; *link != nullptr; link = &(*link)->next) {
        if (*link == table) {
            *link = table->next;
            table->next = nullptr;
            return;
        }
    }
}

// Closes the memo file, whether the memo layer's object or a bare handle holds it.
void CloseMemo(TableDescriptor& table) {
    if (table.memo != nullptr && table.memo->handle() == table.dbtHandle) {
        table.dbtHandle = 0;  // the object closes it
    }
    table.memo.reset();
    (void)CloseFile(table.dbtHandle);
    table.dbtHandle = 0;
}

// Locks the first byte of an exclusively opened table, unless the connection takes no
// locks: 1512 when another program holds it, 1511, 1514 or 1507 as the lock layer reports.
void LockExclusive(const TableDescriptor& table) {
    if (!table.checkLocks) {
        return;
    }
    if (uint16_t error = dos::Lock(table.dbfHandle, 0, 1)) {
        uint16_t message = MapDosError(error);
        RaiseErrorId(message == kMsgFileIo ? kMsgRegionLocked : message);
    }
}

// Closes every file of an unlinked table and frees it. Never raises.
void CloseTable(TableDescriptor* table) {
    TableHooks& hooks = Hooks();
    try {
        if (hooks.closeIndexes) {
            hooks.closeIndexes(*table);
        }
        if (hooks.closeTransactionFile) {
            hooks.closeTransactionFile(*table);
        }
    } catch (...) {
        // closing goes on: the table's own files are released below in any case
    }
    (void)CloseFile(table->dbfHandle);
    CloseMemo(*table);
    krutil::MemTerm(table->pool);
    delete table;
}

void WriteHeaderDate(TableDescriptor& table) {
    platform::LocalDateTime now = platform::Now();
    const uint8_t year = static_cast<uint8_t>(now.year - 1900);
    uint8_t date[3];
    if ((table.tableFlags & kTableDbase3) != 0) {
        date[0] = year;
        date[1] = now.month;
        date[2] = now.day;
        WriteBytes(table.dbfHandle, dbf::kDateOffset, date, 3);
    } else {
        date[0] = now.month;
        date[1] = now.day;
        date[2] = year;
        WriteBytes(table.dbfHandle, dbf::kIIDateOffset, date, 3);
    }
}

// Reads one record's bytes at offset into destination, honouring other programs' locks.
uint32_t ReadRecordBytes(TableDescriptor& table, int64_t offset, char* destination) {
    const uint32_t length = table.recordLength;
    for (int attempt = 0;; ++attempt) {
        uint32_t count = 0;
        if (table.checkLocks &&
            dos::RangeLockedByOther(table.dbfHandle, static_cast<uint32_t>(offset), length)) {
            if (length > 1 && !dos::RangeLockedByOther(
                                  table.dbfHandle, static_cast<uint32_t>(offset + 1), length - 1)) {
                RaiseFileMessage(
                    ReadAt(table.dbfHandle, offset + 1, destination + 1, length - 1, &count));
                destination[0] = dbf::kLiveFlag;
                return count + 1;
            }
            if (attempt + 1 >= kLockedReadAttempts) {
                RaiseError(kMsgAccessDenied);
            }
            platform::SleepMilliseconds(kLockedReadPauseMs);
            continue;
        }
        RaiseFileMessage(ReadAt(table.dbfHandle, offset, destination, length, &count));
        return count;
    }
}

}  // namespace

TableDescriptor* OpenTable(TableOwner& owner, std::string_view name, bool exclusive) {
    size_t dot = name.find('.');
    if ((dot == std::string_view::npos ? name.size() : dot) > kMaxTableNameLength) {
        RaiseError(kMsgCannotOpen, name);
    }
    const std::string fileName = CompleteName("", name, "DBF");
    std::string identity;
    if (dos::RealPath(fileName.c_str(), &identity) == dos::kOk) {
        for (TableDescriptor* table = owner.tables; table != nullptr; table = table->next) {
            if (table->identity != identity) {
                continue;
            }
            if (table->referenceMask == 0xFFFF) {
                RaiseErrorId(kMsgTooManyReferences);
            }
            if (exclusive && (table->openFlags & kOpenedExclusive) == 0) {
                const bool readOnly = (owner.options & kOptReadOnlyTables) != 0;
                (void)CloseFile(table->dbfHandle);
                table->dbfHandle = 0;
                try {
                    OpenTableHandle(*table, readOnly, true);
                } catch (...) {
                    OpenTableHandle(*table, readOnly, false);
                    RaiseErrorId(kMsgAccessDenied);
                }
                table->openFlags |= kOpenedExclusive;
                LockExclusive(*table);
            }
            return table;
        }
    }

    auto owned = std::make_unique<TableDescriptor>();
    owned->pool = krutil::MemInit();
    if (owned->pool == nullptr) {
        RaiseErrorId(kMsgOutOfMemory);
    }
    TableDescriptor* table = owned.release();  // the list owns it from here on
    table->fileName = fileName;
    table->oemTable = (owner.options & kOptOemCharset) != 0;
    table->checkLocks = (owner.options & kOptNoLocking) == 0;
    table->next = owner.tables;
    owner.tables = table;
    try {
        OpenTableHandle(*table, (owner.options & kOptReadOnlyTables) != 0, exclusive);
        if (exclusive) {
            table->openFlags |= kOpenedExclusive;
            LockExclusive(*table);
        }
        ReadLayout(*table);
        if (dos::RealPath(fileName.c_str(), &table->identity) != dos::kOk) {
            table->identity = fileName;
        }
    } catch (...) {
        Unlink(owner, table);
        CloseTable(table);
        throw;
    }
    return table;
}

bool TableInUse(const TableDescriptor& table) {
    return table.referenceMask != 0;
}

void ReleaseTable(TableOwner& owner, TableDescriptor* table, bool unlock, bool force) {
    if (table->referenceMask != 0 || (table->openFlags & kOpenedPinned) != 0) {
        return;
    }
    if ((table->tableFlags & kTableModified) != 0 && table->dbfHandle != 0 &&
        (table->tableFlags & kTableReadOnly) == 0) {
        table->tableFlags &= static_cast<uint8_t>(~kTableModified);
        WriteHeaderDate(*table);
    }
    if (unlock) {
        if (table->dbfHandle != 0) {
            (void)dos::UnlockAll(table->dbfHandle);
        }
        if (table->memo != nullptr) {
            (void)dos::UnlockAll(table->memo->handle());
        } else if (table->dbtHandle != 0) {
            (void)dos::UnlockAll(table->dbtHandle);
        }
    }
    Unlink(owner, table);
    if (force || table->dbfHandle == 0 || (table->openFlags & kOpenedExclusive) != 0) {
        CloseTable(table);
        return;
    }
    table->next = owner.tables;
    owner.tables = table;
    uint16_t unused = 0;
    for (TableDescriptor* cached = owner.tables; cached != nullptr; cached = cached->next) {
        if (cached->referenceMask != 0) {
            continue;
        }
        if (++unused > owner.openFileCache) {
            Unlink(owner, cached);
            CloseTable(cached);
            return;
        }
    }
}

void CloseFirstTable(TableOwner& owner) {
    TableDescriptor* table = owner.tables;
    if (table == nullptr) {
        return;
    }
    table->referenceMask = 0;
    table->openFlags &= static_cast<uint8_t>(~kOpenedPinned);
    try {
        ReleaseTable(owner, table, true, true);
    } catch (...) {
        // the header date could not be written; the table is closed all the same
        Unlink(owner, table);
        CloseTable(table);
    }
}

namespace {

// What every record read does once the record's bytes (count of them) are in the cursor's
// buffer: a record cut short by one byte gets a blank, an end mark in the flag byte and any
// flag other than "*" read as live, OEM text becomes ANSI (unless the bytes came converted
// already: textIsAnsi), and the cursor stands on it.
void FinishRecordRead(RecordCursor& cursor,
                      uint32_t recordNo,
                      uint32_t count,
                      bool textIsAnsi = false) {
    TableDescriptor& table = *cursor.table;
    char* record = cursor.Record();
    // A record one byte short is the last one, cut before its final byte; a read that
    // delivers nothing lies past the end of the file, also where a record is its flag alone.
    if (count == 0 || (count != table.recordLength && count + 1 != table.recordLength)) {
        RaiseErrorId(kMsgRecordReadError);
    }
    if (count + 1 == table.recordLength) {
        record[count] = ' ';
    }
    if (static_cast<uint8_t>(record[0]) == dbf::kEndOfFile) {
        record[0] = dbf::kLiveFlag;
    }
    if (table.oemTable && !textIsAnsi && table.recordLength > 1) {
        platform::OemToAnsiBuff(record + 1, record + 1, table.recordLength - 1u);
    }
    cursor.deleted = record[0] == dbf::kDeletedFlag;
    if (!cursor.deleted) {
        record[0] = dbf::kLiveFlag;
    }
    cursor.recordNo = recordNo;
    cursor.dirty = false;
}

}  // namespace

void ReadRecord(RecordCursor& cursor, uint32_t recordNo) {
    TableDescriptor& table = *cursor.table;
    if (recordNo == 0) {
        RaiseErrorId(kMsgRecordReadError);
    }
    const int64_t offset = dbf::RecordOffset(table.headerLength, table.recordLength, recordNo);
    const uint32_t count = ReadRecordBytes(table, offset, cursor.Record());
    FinishRecordRead(cursor, recordNo, count);
}

namespace {

// Whether span bytes of records from offset may be read in one go: within the 32-bit file
// range the locks address, and with no lock of another program in them (one probe for all).
bool SpanReadWhole(const TableDescriptor& table, int64_t offset, uint64_t span) {
    return offset + static_cast<int64_t>(span) <= int64_t{0xFFFFFFFF} &&
           !(table.checkLocks &&
             dos::RangeLockedByOther(table.dbfHandle, static_cast<uint32_t>(offset),
                                     static_cast<uint32_t>(span)));
}

}  // namespace

RecordBlock::RecordBlock(TableDescriptor& table)
    : table_(&table),
      bytes_(std::max<size_t>(kScanBlockBytes / std::max<size_t>(table.recordLength, 1), 1) *
             std::max<size_t>(table.recordLength, 1)) {}

// Loads the block that starts at recordNo unless the block held has it; false when it
// cannot come from a block (outside the records, a locked block, a read of no whole record):
// then the single read decides.
bool RecordBlock::Hold(uint32_t recordNo) {
    TableDescriptor& table = *table_;
    const uint32_t length = table.recordLength;
    if (count_ != 0 && changeCount_ == table.changeCount && recordNo >= first_ &&
        recordNo - first_ < count_) {
        return true;
    }
    count_ = 0;
    if (recordNo == 0 || recordNo > table.recordCount || length == 0) {
        return false;
    }
    const uint32_t wanted = static_cast<uint32_t>(
        std::min<uint64_t>(bytes_.size() / length, uint64_t{table.recordCount} - recordNo + 1));
    const int64_t offset = dbf::RecordOffset(table.headerLength, length, recordNo);
    const uint64_t span = uint64_t{wanted} * length;
    if (!SpanReadWhole(table, offset, span)) {
        return false;  // a locked block is read record by record
    }
    uint32_t done = 0;
    RaiseFileMessage(
        ReadAt(table.dbfHandle, offset, bytes_.data(), static_cast<uint32_t>(span), &done));
    count_ = done / length;
    first_ = recordNo;
    changeCount_ = table.changeCount;
    if (table.oemTable && length > 1) {
        // The block holds ANSI text, so that a condition can look at its records in place.
        for (uint32_t index = 0; index < count_; ++index) {
            char* record = bytes_.data() + size_t{index} * length;
            platform::OemToAnsiBuff(record + 1, record + 1, length - 1u);
        }
    }
    return count_ != 0;
}

void RecordBlock::Read(RecordCursor& cursor, uint32_t recordNo) {
    if (!Hold(recordNo)) {
        ReadRecord(cursor, recordNo);
        return;
    }
    const uint32_t length = table_->recordLength;
    std::memcpy(cursor.Record(), bytes_.data() + size_t{recordNo - first_} * length, length);
    FinishRecordRead(cursor, recordNo, length, true);
}

const char* RecordBlock::Peek(uint32_t recordNo) {
    if (!Hold(recordNo)) {
        return nullptr;
    }
    return bytes_.data() + size_t{recordNo - first_} * table_->recordLength;
}

void RecordBatch::Read(const uint32_t* recordNos, size_t count) {
    TableDescriptor& table = *table_;
    const size_t length = table.recordLength;
    changeCount_ = table.changeCount;
    recordNos_.assign(recordNos, recordNos + count);
    counts_.assign(count, 0);
    bytes_.resize(count * length);
    if (length == 0) {
        return;
    }
    // A span is read whole while it averages at most kSpanBytesPerRecord per record wanted:
    // copying that much costs less than a read and a lock check of its own.
    constexpr uint64_t kSpanBytesPerRecord = 8192;
    const uint64_t spanLimit = std::max<uint64_t>(RecordBlock::kScanBlockBytes, length);
    size_t first = 0;
    while (first < count) {
        const uint32_t start = recordNos[first];
        if (start == 0 || start > table.recordCount) {
            ++first;  // outside the records: Take's single read decides
            continue;
        }
        size_t last = first;
        for (size_t next = first + 1; next < count; ++next) {
            const uint64_t bytes = uint64_t{recordNos[next] - start + 1} * length;
            if (recordNos[next] > table.recordCount || bytes > spanLimit) {
                break;
            }
            if (bytes <= (next - first + 1) * kSpanBytesPerRecord) {
                last = next;
            }
        }
        ReadSpan(recordNos, first, last);
        first = last + 1;
    }
}

// Reads the records of entries first to last (ascending, all within the table) in one read.
void RecordBatch::ReadSpan(const uint32_t* recordNos, size_t first, size_t last) {
    TableDescriptor& table = *table_;
    const uint32_t length = table.recordLength;
    const uint32_t start = recordNos[first];
    const uint32_t records = recordNos[last] - start + 1;
    const int64_t offset = dbf::RecordOffset(table.headerLength, length, start);
    const uint64_t span = uint64_t{records} * length;
    if (!SpanReadWhole(table, offset, span)) {
        return;  // a locked span is read record by record at Take
    }
    char* target = nullptr;
    if (first == last) {
        target = bytes_.data() + first * length;
    } else {
        span_.resize(std::max<size_t>(span_.size(), span));
        target = span_.data();
    }
    uint32_t done = 0;
    if (ReadAt(table.dbfHandle, offset, target, static_cast<uint32_t>(span), &done) != 0) {
        return;  // Take reads again and reports the error
    }
    for (size_t entry = first; entry <= last; ++entry) {
        const uint64_t at = uint64_t{recordNos[entry] - start} * length;
        if (at + length > done) {
            break;  // not delivered whole: Take's single read decides
        }
        if (first != last) {
            std::memcpy(bytes_.data() + entry * length, target + at, length);
        }
        counts_[entry] = length;
    }
}

void RecordBatch::Take(RecordCursor& cursor, size_t entry) const {
    const TableDescriptor& table = *table_;
    const uint32_t recordNo = recordNos_[entry];
    if (counts_[entry] == 0 || changeCount_ != table.changeCount) {
        ReadRecord(cursor, recordNo);
        return;
    }
    const size_t length = table.recordLength;
    std::memcpy(cursor.Record(), bytes_.data() + entry * length, counts_[entry]);
    FinishRecordRead(cursor, recordNo, counts_[entry]);
}

void WriteRecord(RecordCursor& cursor, bool append) {
    if (!cursor.dirty) {
        return;
    }
    TableDescriptor& table = *cursor.table;
    if (cursor.recordNo == 0) {
        RaiseErrorId(kMsgRecordReadError);
    }
    const uint32_t length = table.recordLength + (append ? 1u : 0u);
    std::vector<char> stored(cursor.buffer.begin(), cursor.buffer.begin() + length);
    if (table.oemTable && table.recordLength > 1) {
        platform::AnsiToOemBuff(stored.data() + 1, stored.data() + 1, table.recordLength - 1u);
    }
    ++table.changeCount;
    WriteBytes(table.dbfHandle,
               dbf::RecordOffset(table.headerLength, table.recordLength, cursor.recordNo),
               stored.data(), length);
    cursor.dirty = false;
}

void WriteDeleteFlag(RecordCursor& cursor) {
    TableDescriptor& table = *cursor.table;
    if (cursor.recordNo == 0) {
        RaiseErrorId(kMsgRecordReadError);
    }
    const char flag = cursor.deleted ? dbf::kLiveFlag : dbf::kDeletedFlag;
    ++table.changeCount;
    WriteBytes(table.dbfHandle,
               dbf::RecordOffset(table.headerLength, table.recordLength, cursor.recordNo), &flag,
               1);
    cursor.deleted = !cursor.deleted;
    cursor.buffer[0] = flag;
    table.tableFlags |= kTableModified;
}

uint32_t AppendRecord(RecordCursor& cursor, const std::function<void(uint32_t)>& insertKeys) {
    TableDescriptor& table = *cursor.table;
    RefreshRecordCount(table);
    if ((table.tableFlags & kTableDbase3) == 0 ? table.recordCount >= 0xFFFF
                                               : table.recordCount == 0xFFFFFFFF) {
        RaiseErrorId(kMsgDiskFull);
    }
    const uint32_t recordNo = table.recordCount + 1;
    // A count beyond the records the file holds is a damaged header: appending after it
    // would leave a hole of whole records (up to terabytes) that read back as zeros.
    int64_t fileSize = 0;
    RaiseFileMessage(MapDosError(dos::FileSize(table.dbfHandle, &fileSize)));
    const int64_t offset = dbf::RecordOffset(table.headerLength, table.recordLength, recordNo);
    if (offset >= fileSize + table.recordLength) {
        RaiseErrorId(kMsgRecordReadError);
    }
    // Where the data ends short of the new record (a last record cut short, or a counted
    // record lost), the gap is filled with blanks, as readers completed the short record;
    // a hole would read back as zero bytes.
    if (offset > fileSize) {
        const std::vector<char> blanks(static_cast<size_t>(offset - fileSize), ' ');
        WriteBytes(table.dbfHandle, fileSize, blanks.data(), static_cast<uint32_t>(blanks.size()));
    }
    cursor.recordNo = recordNo;
    cursor.buffer[0] = dbf::kLiveFlag;
    cursor.buffer[table.recordLength] = static_cast<char>(dbf::kEndOfFile);
    cursor.deleted = false;
    cursor.dirty = true;
    table.tableFlags |= kTableGrew | kTableModified;
    WriteRecord(cursor, true);
    table.recordCount = recordNo;
    try {
        WriteRecordCount(table);
    } catch (...) {
        table.recordCount = recordNo - 1;
        throw;
    }
    // The record and the count are on disk: only now may index keys point at the record.
    if (insertKeys) {
        insertKeys(recordNo);
    }
    return recordNo;
}

void RefreshRecordCount(TableDescriptor& table) {
    uint8_t bytes[4] = {};
    if ((table.tableFlags & kTableDbase3) != 0) {
        if (ReadHeaderBytes(table, dbf::kRecordCountOffset, bytes, 4) < 4) {
            RaiseErrorId(kMsgRecordReadError);
        }
        table.recordCount = Get32(bytes);
    } else {
        if (ReadHeaderBytes(table, dbf::kIIRecordCountOffset, bytes, 2) < 2) {
            RaiseErrorId(kMsgRecordReadError);
        }
        table.recordCount = Get16(bytes);
    }
}

void WriteRecordCount(TableDescriptor& table) {
    uint8_t bytes[4];
    if ((table.tableFlags & kTableDbase3) != 0) {
        Put32(bytes, table.recordCount);
        WriteBytes(table.dbfHandle, dbf::kRecordCountOffset, bytes, 4);
    } else {
        Put16(bytes, static_cast<uint16_t>(table.recordCount));
        WriteBytes(table.dbfHandle, dbf::kIIRecordCountOffset, bytes, 2);
    }
}

// ---- stored forms -------------------------------------------------------------------

void StoreText(const char* value, size_t length, const FieldEntry& field, char* destination) {
    std::memset(destination, ' ', field.length);
    if (value != nullptr) {
        std::memcpy(destination, value, std::min<size_t>(length, field.length));
    }
}

void StoreDate(const char* value, size_t length, const FieldEntry& field, char* destination) {
    std::memset(destination, ' ', field.length);
    if (value == nullptr || length < 10) {
        return;
    }
    const char digits[8] = {value[0], value[1], value[2], value[3],
                            value[5], value[6], value[8], value[9]};
    std::memcpy(destination, digits, std::min<size_t>(8, field.length));
}

void StoreNumber(const uint8_t* value, size_t length, const FieldEntry& field, char* destination) {
    std::memset(destination, ' ', field.length);
    if (value == nullptr || field.length == 0) {
        return;
    }
    const size_t decimals = field.decimals;
    const size_t positions = field.length - (decimals > 0 ? 1 : 0);
    if (decimals > positions || length < positions / 2 + 1) {
        std::memset(destination, '*', field.length);
        return;
    }
    const size_t first = positions % 2 == 1 ? 0 : 1;  // nibble of the first digit
    auto nibble = [value](size_t index) {
        uint8_t byte = value[index / 2];
        return index % 2 == 0 ? byte >> 4 : byte & 0x0F;
    };
    std::string digits;
    for (size_t position = 0; position < positions; ++position) {
        int digit = nibble(first + position);
        if (digit > 9) {
            std::memset(destination, '*', field.length);
            return;
        }
        digits += static_cast<char>('0' + digit);
    }
    const bool negative =
        nibble(first + positions) == 0x0D && digits.find_first_not_of('0') != std::string::npos;
    const size_t integerDigits = positions - decimals;
    std::string integerPart = digits.substr(0, integerDigits);
    size_t firstNonZero = integerPart.find_first_not_of('0');
    integerPart = firstNonZero == std::string::npos ? (integerDigits > 0 ? "0" : "")
                                                    : integerPart.substr(firstNonZero);
    std::string text = integerPart;
    if (decimals > 0) {
        text += '.';
        text += digits.substr(integerDigits);
    }
    if (negative) {
        text.insert(0, 1, '-');
        if (text.size() > field.length && integerPart == "0") {
            text.erase(1, 1);  // no room for the leading zero: "-.25"
        }
    }
    if (text.size() > field.length) {
        std::memset(destination, '*', field.length);
        return;
    }
    std::memcpy(destination + field.length - text.size(), text.data(), text.size());
}

void StoreLogical(const int16_t* value, const FieldEntry& field, char* destination) {
    std::memset(destination, ' ', field.length);
    if (value == nullptr || field.length == 0) {
        return;
    }
    static const std::string letters = [] {
        std::string text = MessageText(kMsgLogicalLetters);
        return text.size() >= 4 ? text : std::string("FTNY");
    }();
    destination[0] = letters[static_cast<size_t>(*value & 3)];
}

// ---- memo file ----------------------------------------------------------------------

MemoFile& TableMemo(TableDescriptor& table) {
    if (table.memo != nullptr) {
        return *table.memo;
    }
    MemoOpenOptions options;
    options.format = MemoFormatForVersion(table.version);
    const std::string base = BaseName(table.fileName);
    options.tableBaseName = base;
    options.readOnly = (table.tableFlags & kTableReadOnly) != 0;
    options.exclusive = (table.openFlags & kOpenedExclusive) != 0;
    std::unique_ptr<MemoFile> file =
        MemoFile::Open(MemoFileName(table.fileName, options.format), options);
    table.dbtHandle = file->handle();
    table.memoBlockSize = static_cast<uint16_t>(file->blockSize());
    table.memo = std::move(file);
    return *table.memo;
}

// ---- CREATE TABLE -------------------------------------------------------------------

void CreateTableFile(std::string_view fileName,
                     const std::vector<NewField>& fields,
                     int version,
                     bool oem) {
    const bool dbase2 = version == 2;
    if (dbase2 && fields.size() > dbf::kIIMaxFields) {
        RaiseErrorId(kMsgIITooManyFields);
    }
    const std::string name(fileName);
    bool hasMemo = false;
    uint32_t recordLength = fields.empty() ? 0 : 1;
    for (const NewField& field : fields) {
        recordLength += field.length;
        hasMemo = hasMemo || field.type == 'M';
    }
    hasMemo = hasMemo && !dbase2;
    // The header keeps both lengths in 16 bits: a table whose fields need more could not be
    // read back, so it is refused before any file exists.
    const size_t headerLength =
        dbase2 ? dbf::kIIHeaderLength : dbf::kHeaderSize + dbf::kDescriptorSize * fields.size() + 1;
    if (recordLength > 0xFFFF || headerLength > 0xFFFF) {
        RaiseError(kMsgCannotCreate, name);
    }
    std::string opened = name;
    dos::Handle rawHandle = 0;
    RaiseFileMessage(OpenFile(&opened, kOpenCreate, &rawHandle), name);
    FileHandle handle(rawHandle);
    const std::string memoName = MemoFileName(name, MemoFormat::Dbt3);
    bool memoCreated = false;
    try {
        platform::LocalDateTime now = platform::Now();
        const uint8_t year = static_cast<uint8_t>(now.year - 1900);
        auto descriptorName = [oem](const std::string& fieldName, uint8_t* out) {
            char text[dbf::kFieldNameSize] = {};
            std::memcpy(text, fieldName.data(), std::min<size_t>(fieldName.size(), 10));
            platform::AnsiUpperBuff(text, 10);
            if (oem) {
                platform::AnsiToOemBuff(text, text, 10);
            }
            std::memcpy(out, text, dbf::kFieldNameSize);
        };
        const DescriptorForm& form = dbase2 ? kIIDescriptors : kIIIDescriptors;
        std::vector<uint8_t> header(headerLength, 0);
        if (dbase2) {
            header[dbf::kVersionOffset] = dbf::kVersionII;
            header[dbf::kIIDateOffset] = now.month;
            header[dbf::kIIDateOffset + 1] = now.day;
            header[dbf::kIIDateOffset + 2] = year;
            Put16(&header[dbf::kIIRecordLengthOffset], static_cast<uint16_t>(recordLength));
        } else {
            header[dbf::kVersionOffset] = hasMemo ? dbf::kVersionIIIMemo : dbf::kVersionIII;
            header[dbf::kDateOffset] = year;
            header[dbf::kDateOffset + 1] = now.month;
            header[dbf::kDateOffset + 2] = now.day;
            Put16(&header[dbf::kHeaderLengthOffset], static_cast<uint16_t>(headerLength));
            Put16(&header[dbf::kRecordLengthOffset], static_cast<uint16_t>(recordLength));
        }
        size_t position = form.firstOffset;
        for (const NewField& field : fields) {
            descriptorName(field.name, &header[position]);
            header[position + form.typeOffset] = static_cast<uint8_t>(field.type);
            header[position + form.lengthOffset] = field.length;
            header[position + form.decimalsOffset] = field.decimals;
            position += form.size;
        }
        header[position] = dbf::kHeaderTerminator;
        // The end mark after the (empty) data, as dBASE itself writes it.
        header.push_back(dbf::kEndOfFile);
        if (hasMemo) {
            MemoFile::Create(memoName, MemoFormat::Dbt3, BaseName(name));
            memoCreated = true;
        }
        WriteBytes(handle.Get(), 0, header.data(), static_cast<uint32_t>(header.size()));
        RaiseFileMessage(handle.Close());
    } catch (...) {
        (void)handle.Close();
        (void)DeleteFile(name);
        if (memoCreated) {
            (void)DeleteFile(memoName);
        }
        throw;
    }
}

// ---- DROP TABLE ---------------------------------------------------------------------

void DropTable(TableOwner& owner, std::string_view name) {
    const std::string fileName = CompleteName("", name, "DBF");
    std::string identity;
    if (dos::RealPath(fileName.c_str(), &identity) != dos::kOk) {
        identity = fileName;
    }
    for (TableDescriptor* table = owner.tables; table != nullptr;) {
        TableDescriptor* next = table->next;
        if (table->referenceMask == 0 && (table->openFlags & kOpenedPinned) == 0) {
            try {
                ReleaseTable(owner, table, true, true);
            } catch (...) {
                // a header date that cannot be written does not keep the table open
                Unlink(owner, table);
                CloseTable(table);
            }
        } else if (table->identity == identity) {
            RaiseError(kMsgDeleteOpenFile, fileName);
        }
        table = next;
    }
    if (!FileExists(fileName)) {
        RaiseError(kMsgCannotDelete, fileName);
    }
    uint8_t version = 0;
    {
        std::string opened = fileName;
        dos::Handle rawHandle = 0;
        if (OpenFile(&opened, 0, &rawHandle) == 0) {
            FileHandle handle(rawHandle);
            uint32_t count = 0;
            if (ReadAt(handle.Get(), 0, &version, 1, &count) != 0 || count != 1) {
                version = 0;
            }
        }
    }
    RaiseFileMessage(DeleteFile(fileName), fileName);
    RaiseFileMessage(DeleteFile(Companion(fileName, "DBT")), fileName);
    RaiseFileMessage(DeleteFile(Companion(fileName, "MDX")), fileName);
    if (version == dbf::kVersionFoxPro) {
        RaiseFileMessage(DeleteFile(Companion(fileName, "FPT")), fileName);
    }
}

// ---- PACK ---------------------------------------------------------------------------

namespace {

// The work files of a PACK: deleted again unless the pack hands them over.
class PackWork {
public:
    ~PackWork() {
        (void)dbf.Close();
        memo.reset();
        if (!dbfName.empty()) {
            (void)DeleteFile(dbfName);
        }
        if (!memoName.empty()) {
            (void)DeleteFile(memoName);
        }
    }

    std::string dbfName;   // set once the file exists
    std::string memoName;  // set once the file exists
    FileHandle dbf;
    std::unique_ptr<MemoFile> memo;
};

// Reopens the table file of table after its files were closed, keeping the layout.
void ReopenTable(TableDescriptor& table, bool readOnlyOption) {
    table.tableFlags &= static_cast<uint8_t>(~kTableReadOnly);
    OpenTableHandle(table, readOnlyOption, (table.openFlags & kOpenedExclusive) != 0);
    if ((table.openFlags & kOpenedExclusive) != 0) {
        LockExclusive(table);
    }
    RefreshRecordCount(table);
}

void CloseTableFiles(TableDescriptor& table) {
    if (Hooks().closeIndexes) {
        Hooks().closeIndexes(table);
    }
    (void)CloseFile(table.dbfHandle);
    table.dbfHandle = 0;
    CloseMemo(table);
}

}  // namespace

void PackTable(TableOwner& owner, TableDescriptor& table, const PackHooks& hooks) {
    ++table.changeCount;  // the records move: no read-ahead copy stays valid
    // A read-only table (the connection's option, a read-only file or folder) is never
    // rewritten: on this system a rename would replace even a file that refuses writes.
    if ((table.tableFlags & kTableReadOnly) != 0) {
        RaiseErrorId(kMsgAccessDenied);
    }
    const std::string mdxName = Companion(table.fileName, "MDX");
    const bool hasIndex = (table.tableFlags & kTableProductionIndex) != 0 || FileExists(mdxName);
    if (hasIndex && !hooks.rebuildIndexes) {
        RaiseErrorId(kMsgIndexOutOfDate);
    }
    const bool readOnlyOption = (owner.options & kOptReadOnlyTables) != 0;
    const MemoFormat memoFormat = MemoFormatForVersion(table.version);
    const bool hasMemo = (table.tableFlags & kTableHasMemo) != 0;
    const std::string memoName = MemoFileName(table.fileName, memoFormat);

    PackWork work;
    {
        std::string name = ReplaceCharacterFromEnd(table.fileName, 2, '$');
        dos::Handle rawHandle = 0;
        RaiseFileMessage(OpenFile(&name, kOpenCreate, &rawHandle), name);
        work.dbf = FileHandle(rawHandle);
        work.dbfName = name;
    }

    // Header, field descriptors and terminator as they are; the layout is the open one.
    std::vector<uint8_t> header(table.headerLength);
    if (ReadHeaderBytes(table, 0, header.data(), table.headerLength) < table.headerLength ||
        header[dbf::kVersionOffset] != table.version) {
        RaiseError(kMsgInvalidFileFormat, table.fileName);
    }
    WriteBytes(work.dbf.Get(), 0, header.data(), table.headerLength);

    // The old memo file, opened on its own (the memo layer's object may hold read state).
    std::unique_ptr<MemoFile> sourceMemo;
    if (hasMemo && FileExists(memoName)) {
        MemoOpenOptions options;
        options.format = memoFormat;
        const std::string base = BaseName(table.fileName);
        options.tableBaseName = base;
        options.readOnly = true;
        sourceMemo = MemoFile::Open(memoName, options);
        const std::string workMemoName = ReplaceCharacterFromEnd(memoName, 2, '$');
        const uint16_t blockSize =
            memoFormat == MemoFormat::Dbt3 ? 512 : static_cast<uint16_t>(sourceMemo->blockSize());
        MemoFile::Create(workMemoName, memoFormat, base, blockSize);
        work.memoName = workMemoName;
        MemoOpenOptions workOptions;
        workOptions.format = memoFormat;
        workOptions.tableBaseName = base;
        work.memo = MemoFile::Open(workMemoName, workOptions);
    }

    // Every record in record-number order; the live ones go to the next position.
    std::vector<char> record(table.recordLength);
    uint32_t kept = 0;
    for (uint32_t recordNo = 1; recordNo <= table.recordCount; ++recordNo) {
        const int64_t offset = dbf::RecordOffset(table.headerLength, table.recordLength, recordNo);
        if (ReadRecordBytes(table, offset, record.data()) != table.recordLength) {
            RaiseErrorId(kMsgRecordReadError);
        }
        if (record[0] == dbf::kDeletedFlag) {
            continue;
        }
        record[0] = dbf::kLiveFlag;
        if (hasMemo) {
            for (const FieldEntry& field : table.fields) {
                if (field.type != 'M') {
                    continue;
                }
                char* bytes = record.data() + field.offset;
                uint32_t block = ParseMemoReference(bytes, field.length);
                if (block == 0) {
                    continue;
                }
                if (sourceMemo == nullptr) {
                    RaiseErrorId(kMsgMemoReadError);
                }
                FormatMemoReference(sourceMemo->CopyMemoTo(block, *work.memo), bytes, field.length);
            }
        }
        ++kept;
        WriteBytes(work.dbf.Get(), dbf::RecordOffset(table.headerLength, table.recordLength, kept),
                   record.data(), table.recordLength);
    }
    const uint8_t endMark = dbf::kEndOfFile;
    WriteBytes(work.dbf.Get(), dbf::RecordOffset(table.headerLength, table.recordLength, kept + 1),
               &endMark, 1);
    uint8_t count[4];
    if ((table.tableFlags & kTableDbase3) != 0) {
        Put32(count, kept);
        WriteBytes(work.dbf.Get(), dbf::kRecordCountOffset, count, 4);
    } else {
        Put16(count, static_cast<uint16_t>(kept));
        WriteBytes(work.dbf.Get(), dbf::kIIRecordCountOffset, count, 2);
    }
    RaiseFileMessage(MapDosError(dos::Commit(work.dbf.Get())));
    RaiseFileMessage(work.dbf.Close());
    if (work.memo != nullptr) {
        RaiseFileMessage(MapDosError(dos::Commit(work.memo->handle())));
        work.memo.reset();
    }
    sourceMemo.reset();

    // Put the work files in the place of the originals. The memo goes first, with the old
    // one kept aside until the table file is replaced, so that a failure at any step can
    // restore the pair that belongs together.
    CloseTableFiles(table);
    const std::string asideName = ReplaceCharacterFromEnd(memoName, 3, '$');
    bool memoAside = false;
    bool memoReplaced = false;
    try {
        if (!work.memoName.empty()) {
            // An old memo left aside by an earlier pack whose final delete failed would
            // block the rename (a rename never replaces).
            RaiseFileMessage(DeleteFile(asideName), asideName);
            RaiseFileMessage(RenameFile(memoName, asideName));
            memoAside = true;
            RaiseFileMessage(RenameFile(work.memoName, memoName));
            memoReplaced = true;
            work.memoName.clear();
        }
        RaiseFileMessage(ReplaceFile(work.dbfName, table.fileName));
        work.dbfName.clear();
    } catch (...) {
        if (memoReplaced) {
            (void)DeleteFile(memoName);
        }
        if (memoAside) {
            (void)RenameFile(asideName, memoName);
        }
        try {
            ReopenTable(table, readOnlyOption);
        } catch (...) {
            // the original files are in place; the table reopens at its next use
        }
        throw;
    }
    if (memoAside) {
        (void)DeleteFile(asideName);
    }
    ReopenTable(table, readOnlyOption);
    table.tableFlags |= kTableModified;
    if (hasIndex) {
        hooks.rebuildIndexes(table);
    }
}

}  // namespace storage
}  // namespace krdbf
