// Byte layout of the three memo file forms the driver reads and writes: the .DBT file of
// dBASE III, the .DBT file of dBASE IV (a header with the table's name and block size, and
// an 8-byte header in front of each memo) and the .FPT file of FoxPro (big-endian numbers).
// Also the ten-character memo reference kept in the table record, and the byte helpers
// that encode and decode these numbers field by field.
#pragma once

#include <cstddef>
#include <cstdint>

namespace krdbf::storage::memo_format {

// .DBT header (block 0)
//
//   OFFSET  SIZE  DESCRIPTION
//   0       4     next free block, little-endian (in a file kept by dBASE IV the head of
//                 its chain of freed blocks, which equals the end of the file while none
//                 were freed)
//   8       9     dBASE IV: base name of the table file, zero-terminated
//   18      2     dBASE IV: the bytes 0x02 0x01
//   20      2     dBASE IV: block size in bytes, little-endian
//
// The block size is taken from offset 20 only when the first 24 bytes exist, the bytes at
// 18 are 0x02 0x01 and the name at 8 is the table's base name; otherwise it is 512.
//
// A dBASE III file the driver creates (CREATE TABLE, PACK) has a whole 512-byte block 0:
// next free block 1, the version byte 0x03 at 16 and zeros elsewhere, as other dBASE
// programs expect of it.
constexpr uint32_t kDbtNextFreeOffset = 0;
constexpr uint32_t kDbtNextFreeSize = 4;
constexpr uint32_t kDbtTableNameOffset = 8;
constexpr uint32_t kDbtTableNameSize = 9;
constexpr uint32_t kDbtSignatureOffset = 18;
constexpr uint8_t kDbtSignature[2] = {0x02, 0x01};
constexpr uint32_t kDbtBlockSizeOffset = 20;
constexpr uint32_t kDbtHeaderReadSize = 24;
constexpr uint32_t kDefaultBlockSize = 512;
constexpr uint32_t kDbt3VersionOffset = 16;
constexpr uint8_t kDbt3Version = 0x03;

// .DBT memo, dBASE III form: the text from the first byte of its first block, running on
// through consecutive blocks, ended by 0x1A (the driver writes two). Inside the text the
// pair 0x8D 0x0A is a soft line break that readers drop.
constexpr uint8_t kMemoEndMark = 0x1A;
constexpr uint8_t kSoftBreak = 0x8D;
constexpr uint8_t kSoftBreakFollower = 0x0A;
constexpr uint32_t kDbt3EndMarkCount = 2;

// .DBT memo, dBASE IV form
//
//   OFFSET  SIZE  DESCRIPTION
//   0       4     the bytes FF FF 08 00
//   4       4     text length + 8, little-endian
//   8       n     the text (no end mark needed)
constexpr uint8_t kDbt4BlockMarker[4] = {0xFF, 0xFF, 0x08, 0x00};
constexpr uint32_t kDbt4LengthOffset = 4;
constexpr uint32_t kDbt4BlockHeaderSize = 8;

// .FPT header
//
//   OFFSET  SIZE  DESCRIPTION
//   0       4     next free block, big-endian
//   4       2     unused
//   6       2     block size in bytes, big-endian
//   8       504   unused (the header fills the first 512 bytes)
constexpr uint32_t kFptNextFreeOffset = 0;
constexpr uint32_t kFptBlockSizeOffset = 6;
constexpr uint32_t kFptHeaderSize = 512;
// The open reads these 4 bytes, whose last two are the block size.
constexpr uint32_t kFptHeaderReadOffset = 4;
constexpr uint32_t kFptHeaderReadSize = 4;

// .FPT memo block
//
//   OFFSET  SIZE  DESCRIPTION
//   0       4     type, big-endian: 0 picture, 1 text (the driver writes 1)
//   4       4     text length, big-endian
//   8       n     the text
constexpr uint32_t kFptTypeOffset = 0;
constexpr uint32_t kFptLengthOffset = 4;
constexpr uint32_t kFptBlockHeaderSize = 8;
constexpr uint32_t kFptTypeText = 1;

// Memo header lock: the region another program's writer holds while it allocates blocks.
constexpr uint32_t kMemoHeaderLockOffset = 0;
constexpr uint32_t kMemoHeaderLockLength = 12;

// Memo reference in the record: the first block number in ten characters, right-aligned
// with leading blanks; all blanks (or zero) means no memo.
constexpr size_t kReferenceWidth = 10;

// ---- byte helpers ------------------------------------------------------------------

inline uint32_t LoadLe32(const uint8_t* bytes) {
    return uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 |
           uint32_t{bytes[3]} << 24;
}

inline uint32_t LoadBe32(const uint8_t* bytes) {
    return uint32_t{bytes[0]} << 24 | uint32_t{bytes[1]} << 16 | uint32_t{bytes[2]} << 8 |
           uint32_t{bytes[3]};
}

inline uint16_t LoadLe16(const uint8_t* bytes) {
    return static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
}

inline uint16_t LoadBe16(const uint8_t* bytes) {
    return static_cast<uint16_t>(bytes[0] << 8 | bytes[1]);
}

inline void StoreLe32(uint8_t* bytes, uint32_t value) {
    for (int index = 0; index < 4; ++index) {
        bytes[index] = static_cast<uint8_t>(value >> (8 * index));
    }
}

inline void StoreBe32(uint8_t* bytes, uint32_t value) {
    for (int index = 0; index < 4; ++index) {
        bytes[index] = static_cast<uint8_t>(value >> (8 * (3 - index)));
    }
}

inline void StoreLe16(uint8_t* bytes, uint16_t value) {
    bytes[0] = static_cast<uint8_t>(value);
    bytes[1] = static_cast<uint8_t>(value >> 8);
}

inline void StoreBe16(uint8_t* bytes, uint16_t value) {
    bytes[0] = static_cast<uint8_t>(value >> 8);
    bytes[1] = static_cast<uint8_t>(value);
}

}  // namespace krdbf::storage::memo_format
