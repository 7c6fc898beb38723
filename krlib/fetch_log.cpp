// The fetch log's files on the common DOS file routines.
#include "krlib/fetch_log.h"

#include <limits>
#include <string>

#include "common/dos_file.h"
#include "krlib/guard.h"
#include "krlib/messages.h"

namespace krlib::fetch_log {

namespace {

// Each index selects both the name in logNames and, through FileOf, the handle of the same file,
// so the two must be used together.
constexpr int kRowFile = 0;
constexpr int kLongFile = 1;

// Takes a result that is already a message number; zero passes, and name becomes the message's
// argument.
void RaiseIfFailed(uint16_t result, const std::string& name) {
    if (result != 0) {
        RaiseError(static_cast<int16_t>(result), name);
    }
}

// Reads, writes and closes answer a full disk or too many files as they are, and every other
// failure as an input/output error (the messages KRLIB carries for its files).
void RaiseIfIoFailed(uint16_t result, const std::string& name) {
    // Opening, creating and deleting bypass this mapping and call RaiseIfFailed directly, so that
    // their own message numbers reach the caller.
    if (result != 0 && result != kMsgDiskFull && result != kMsgTooManyFiles) {
        result = kMsgFileIo;
    }
    RaiseIfFailed(result, name);
}

int16_t& FileOf(HandleRecord& statement, int which) {
    return which == kRowFile ? statement.logFile : statement.longFile;
}

// OpenFile chooses the name and returns it in name. RaiseIfFailed takes name by reference and so
// sees what the call stored there. The record changes only after success.
void CreateOne(HandleRecord& statement, int which) {
    common::Handle handle = 0;
    std::string name;
    RaiseIfFailed(common::OpenFile("", common::kOpenTempName | common::kOpenCreate, &handle,
                                   common::kKrlibFileBuild, &name),
                  name);
    statement.logNames[which] = std::move(name);
    FileOf(statement, which) = handle;
}

// Handle 0 means closed. An empty name means the file was never created, as for the long-value
// file of a result without long columns, so Reopen can call this for both files without checking
// the kind.
void ReopenOne(HandleRecord& statement, int which) {
    if (FileOf(statement, which) != 0 || statement.logNames[which].empty()) {
        return;
    }
    common::Handle handle = 0;
    RaiseIfFailed(common::OpenFile(statement.logNames[which].c_str(), common::kOpenReadWrite,
                                   &handle, common::kKrlibFileBuild),
                  statement.logNames[which]);
    FileOf(statement, which) = handle;
}

// The cast widens row before the multiplication: row 50000 of 60000 bytes each lies at
// 3,000,000,000, beyond a signed 32-bit number.
int64_t RowOffset(const HandleRecord& statement, int32_t row) {
    return static_cast<int64_t>(row) * statement.rowSize;
}

}  // namespace

// If the second creation raises, the row file's handle and name are already in the record, where
// Delete finds them.
void Create(HandleRecord& statement) {
    CreateOne(statement, kRowFile);
    if ((statement.kind & kKindLongColumns) != 0) {
        CreateOne(statement, kLongFile);
    }
}

void Reopen(HandleRecord& statement) {
    if (statement.logFile != 0) {
        return;
    }
    ReopenOne(statement, kRowFile);
    ReopenOne(statement, kLongFile);
}

void Close(HandleRecord& statement) {
    if (statement.logFile == 0) {
        return;
    }
    // Both files are closed and both handles zeroed before anything is raised. Otherwise a failed
    // close of the row file would leave the long-value file open and a dead handle in the record.
    // When both fail, the row file's message is the one raised.
    const uint16_t rowResult = common::CloseFile(statement.logFile);
    statement.logFile = 0;
    const uint16_t longResult = common::CloseFile(statement.longFile);
    statement.longFile = 0;
    RaiseIfIoFailed(rowResult, statement.logNames[kRowFile]);
    RaiseIfIoFailed(longResult, statement.logNames[kLongFile]);
}

// A failure with the row file does not stop the work on the long-value file; it is remembered and
// raised after the loop. The names stay in the record, and FreeHandle clears them afterwards.
void Delete(HandleRecord& statement) {
    uint16_t first = 0;
    std::string firstName;
    for (int which : {kRowFile, kLongFile}) {
        int16_t& file = FileOf(statement, which);
        uint16_t result = common::CloseFile(file) != 0 ? kMsgFileIo : 0;
        file = 0;
        if (result == 0 && !statement.logNames[which].empty()) {
            result = common::DeleteFile(statement.logNames[which]);
        }
        if (result != 0 && first == 0) {
            first = result;
            firstName = statement.logNames[which];
        }
    }
    RaiseIfFailed(first, firstName);
}

// Needs an open row file and a row buffer of at least rowSize bytes. The place depends on row
// alone, so writing a row again replaces it: with a row size of 200, row 3 takes bytes 600 to 799.
void WriteRow(HandleRecord& statement, int32_t row) {
    RaiseIfIoFailed(common::WriteAt(statement.logFile, RowOffset(statement, row),
                                    statement.rowBuffer.bytes(), statement.rowSize),
                    statement.logNames[kRowFile]);
}

void ReadRow(HandleRecord& statement, int32_t row) {
    uint32_t done = 0;
    RaiseIfIoFailed(common::ReadAt(statement.logFile, RowOffset(statement, row),
                                   statement.rowBuffer.bytes(), statement.rowSize, &done),
                    statement.logNames[kRowFile]);
    // A read can succeed and still deliver fewer bytes than asked for, so the count is checked
    // too. After a raise the row buffer may hold part of a row.
    if (done != statement.rowSize) {
        RaiseError(kMsgFileIo, statement.logNames[kRowFile]);  // the file was cut short
    }
}

// The limit is tested by subtraction because the sum itself could wrap: at longOffset
// 4,294,967,000 there is room for 295 bytes, while adding 300 would give 4 and look small. A
// caller that records where the value starts must take longOffset before the call.
void AppendLong(HandleRecord& statement, const uint8_t* bytes, uint32_t count) {
    // Offsets in the slots are 32 bits: the file ends before they would wrap.
    if (count > std::numeric_limits<uint32_t>::max() - statement.longOffset) {
        RaiseError(kMsgDiskFull, statement.logNames[kLongFile]);
    }
    RaiseIfIoFailed(common::WriteAt(statement.longFile, statement.longOffset, bytes, count),
                    statement.logNames[kLongFile]);
    // Moves only after a successful write, so the next append after a failure starts at the same
    // offset.
    statement.longOffset += count;
}

void ReadLong(HandleRecord& statement, uint32_t offset, uint8_t* bytes, uint32_t count) {
    uint32_t done = 0;
    RaiseIfIoFailed(common::ReadAt(statement.longFile, offset, bytes, count, &done),
                    statement.logNames[kLongFile]);
    if (done != count) {
        RaiseError(kMsgFileIo, statement.logNames[kLongFile]);
    }
}

}  // namespace krlib::fetch_log
