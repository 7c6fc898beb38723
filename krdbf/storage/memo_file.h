// Memo files beside a table: their names, opening, reading a memo into a caller's buffer in
// pieces, writing a memo with reuse of the blocks it had, creating an empty memo file, and
// copying a memo into another memo file of the same family (PACK). Reads accept both .DBT
// block forms; writes use the form of the file (dBASE III text ended by 0x1A 0x1A, dBASE IV
// blocks with their 8-byte header, FoxPro blocks with type and length).
//
// Call order: MemoFileName, Open (once, on first use; the table keeps the object), then any
// number of Read (first piece with a reference, further pieces without) and Write;
// CopyMemoTo for PACK into a file made by Create. Closing is destroying the object.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "krdbf/storage/memo_format.h"
#include "platform/dos.h"

namespace krdbf::storage {

// The memo file a table has and the block form the driver writes into it.
enum class MemoFormat : uint8_t {
    Dbt3,  // .DBT of a dBASE III table: III-form memos, next free block from the header
    Dbt4,  // .DBT of a dBASE IV table: IV-form memos, appended at the end of the file
    Fpt,   // .FPT of a FoxPro (0xF5) table
};

// The format for a table's version byte: 0xF5 gives Fpt, a dBASE IV version byte (bit 0x08
// set, as in 0x8B) gives Dbt4, any other gives Dbt3.
MemoFormat MemoFormatForVersion(uint8_t versionByte);

// The memo file name of a table file name: its last character replaced by "T" (TABLE.DBF
// gives TABLE.DBT), or its last three characters by "FPT" for Fpt. Requires: the name has
// at least three characters after its directory part.
std::string MemoFileName(std::string_view tableFileName, MemoFormat format);

// The one reading and writing of a memo field's block reference, for the record layer (the
// field's own width) and the memo file (ten characters).
//
// The block number of a reference of width bytes: digits read in order, every other
// character skipped; 0 means no memo. Numbers beyond 32 bits give 0xFFFFFFFF (a block no
// file holds, so reading it reports a damaged memo). Requires: reference points to width
// bytes.
uint32_t ParseMemoReference(const char* reference, size_t width = memo_format::kReferenceWidth);

// Writes block into the width bytes at field, right-aligned and blank-filled; 0 writes
// blanks (no memo), and a number with more digits than width fills the field with "*".
void FormatMemoReference(uint32_t block, char* field, size_t width = memo_format::kReferenceWidth);

// Read results besides a byte count.
constexpr int32_t kMemoMore = -1;  // the buffer was filled before the end of the memo
constexpr int32_t kMemoNull = -2;  // the field has no memo

// Where a piecewise read goes on: kept per column with the fetch state.
struct MemoReadState {
    uint32_t position = 0;  // file offset of the next byte to deliver
    int32_t remaining = 0;  // text bytes still to come; -1: ended by 0x1A only
};

struct MemoOpenOptions {
    MemoFormat format = MemoFormat::Dbt3;
    // The table's base name (no directory, no extension), checked against a dBASE IV header.
    std::string_view tableBaseName;
    bool readOnly = false;   // read-only access (the table is read-only)
    bool exclusive = false;  // deny read and write to others (the table is open exclusively)
};

class MemoFile {
public:
    // Opens fileName and reads the block size from its header: .FPT bytes 6-7 big-endian;
    // .DBT bytes 20-21 when the first 24 bytes exist, bytes 18-19 are 0x02 0x01 and the
    // name at 8 equals tableBaseName (without regard to case), else 512.
    // Raises: the mapped DOS error (1509 "Datei nicht gefunden.", 1508, ...) with fileName
    // when the file cannot be opened; 1203 "Defekte Memodatei; Lesefehler" for a block size
    // of 0, or an .FPT header shorter than 8 bytes. Nothing stays open after a raise.
    static std::unique_ptr<MemoFile> Open(const std::string& fileName,
                                          const MemoOpenOptions& options);

    // Creates (or truncates) an empty memo file, closed again: Dbt3 a 512-byte header
    // (next free 1, version byte 0x03 at 16, zeros elsewhere); Dbt4 a 512-byte header (next free:
    // the first block after it), tableBaseName (upper case, at most 8 characters), the signature
    // and blockSize; Fpt a 512-byte header with blockSize and the first block after the header as
    // next free. Raises 1501 "Kann Datei nicht erstellen: " with fileName, or a write or close
    // error (1506, 30041), after which the file is deleted again.
    // Requires: blockSize > 0 (Dbt3 ignores it).
    static void Create(const std::string& fileName,
                       MemoFormat format,
                       std::string_view tableBaseName,
                       uint16_t blockSize = 512);

    ~MemoFile();
    MemoFile(const MemoFile&) = delete;
    MemoFile& operator=(const MemoFile&) = delete;

    // Reads a memo into destination (size bytes). With a reference (ten characters) the
    // first piece is read and the memo becomes the one most recently read; with reference
    // nullptr the read goes on from state. .DBT text ends at 0x1A or, for a dBASE IV block,
    // after its length; a soft break 0x8D 0x0A is dropped. oemData converts each byte from
    // OEM to ANSI.
    // Result: bytes delivered (the memo's end reached); kMemoMore when destination was
    // filled first (state then holds the continuation: always for .FPT, with remember for
    // .DBT); kMemoNull for a reference of blanks or zeros, or an .FPT length of 0.
    // Raises 1203 when the memo lies past the end of the file, its length runs past the
    // end, or a read inside the memo comes back short; other read errors mapped.
    int32_t Read(MemoReadState& state,
                 const char* reference,
                 char* destination,
                 uint32_t size,
                 bool remember,
                 bool oemData);

    // Stores value as the memo of the record field at field (ten characters, rewritten
    // with the memo's block). An empty value blanks the field (its blocks are left). The
    // value is converted from ANSI to OEM into a copy when oemData is set; the caller's
    // bytes stay as they are. Blocks needed: (length + 2) / block size + 1 for Dbt3,
    // (length + 8) / block size + 1 for Dbt4 and Fpt. The field's present block is reused
    // when one block is enough, or when it is the memo most recently read and that memo
    // occupied enough blocks; a present memo that is the last in the file is reused and
    // extended; otherwise the memo is appended and the header's next free block moves on
    // (Dbt4: at the end of the file, and the header only when it pointed there).
    // Result: true when blocks were added (the caller marks the table grown).
    // Raises 1203 when there is no valid block to write to (next free 0, inside the
    // header, or more than one block past the last block the file holds); write errors
    // 1506, 30041 or mapped.
    // Requires: the caller holds the memo header lock while other programs share the file;
    // with an open transaction the caller hands the value to the log instead.
    bool Write(std::string_view value, char* field, bool oemData);

    // Copies the memo at sourceBlock of this file to the next free block of target and
    // returns the new block (0, nothing written, when sourceBlock is 0 or an .FPT memo
    // has length 0). The bytes are copied as stored: no code page conversion, soft breaks kept.
    // A .DBT memo of either form is written in target's form, taking
    // ceil((length + 2) / block size) blocks for Dbt3 and ceil((length + 8) / block size)
    // for Dbt4; an .FPT memo keeps its type. The target header's next free block is
    // updated (32 bits). Raises 1203 for a damaged source memo or a target whose next free
    // block lies past its end, read and write errors.
    // Requires: both files .DBT or both .FPT.
    uint32_t CopyMemoTo(uint32_t sourceBlock, MemoFile& target);

    // The DOS handle (never 0), for the memo header lock and the table's unlock at release.
    platform::dos::Handle handle() const { return handle_; }

    uint32_t blockSize() const { return blockSize_; }

    MemoFormat format() const { return format_; }

    const std::string& fileName() const { return fileName_; }

    // First block of the memo most recently read, and its length as far as it is known
    // (the full length of dBASE IV and FoxPro memos, the bytes delivered of dBASE III ones).
    uint32_t memoBlock() const { return memoBlock_; }

    uint32_t memoLength() const { return memoLength_; }

private:
    MemoFile(std::string fileName, MemoFormat format, platform::dos::Handle handle);

    uint64_t FileSize() const;
    uint32_t ReadBytes(uint64_t offset, void* buffer, uint32_t length) const;
    void WriteBytes(uint64_t offset, const void* buffer, uint32_t length) const;
    uint32_t ReadNextFree() const;
    void WriteNextFree(uint32_t block) const;
    uint64_t FirstDataOffset() const;
    int32_t ReadFpt(MemoReadState& state,
                    bool first,
                    uint64_t offset,
                    char* destination,
                    uint32_t size,
                    bool oemData);
    int32_t ReadDbt(MemoReadState& state,
                    bool first,
                    uint64_t offset,
                    char* destination,
                    uint32_t size,
                    bool remember,
                    bool oemData);
    // The raw stored bytes of the memo at block (for copying); *type receives the .FPT type.
    std::string ReadRaw(uint32_t block, uint32_t* type);
    // Appends stored bytes at the next free block and moves the header on; the new block.
    uint32_t AppendRaw(std::string_view bytes, uint32_t type);
    // Where an appended memo goes: *updateHeader tells whether the header follows it.
    uint32_t AppendBlock(bool* updateHeader) const;
    void WriteMemoAt(uint32_t block, std::string_view stored, uint32_t type) const;

    std::string fileName_;
    MemoFormat format_;
    platform::dos::Handle handle_;
    uint32_t blockSize_ = 512;
    uint32_t memoBlock_ = 0;
    uint32_t memoLength_ = 0;
};

}  // namespace krdbf::storage
