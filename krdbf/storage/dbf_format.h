// The on-disk layout of dBASE table files (.DBF): the dBASE III/IV header (also used by
// FoxPro 2.x tables, version byte 0xF5) and the dBASE II header, with their field
// descriptors. Offsets only: every reader and writer encodes and decodes the fields one by
// one, little-endian, never by overlaying a struct on the file bytes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace krdbf::storage::dbf {

// dBASE III/IV header (version byte with bits 0 and 1 set, or 0xF5), 32 bytes:
//
//   OFFSET  SIZE  DESCRIPTION
//        0     1  version: 0x03 written without memo fields, 0x83 with them
//        1     3  date of last update: year - 1900, month, day
//        4     4  number of records (unsigned)
//        8     2  header length: 32 + 32 * fields + 1 (readers accept more)
//       10     2  record length including the deletion flag
//       12     3  zero
//       15     1  encryption flag: 1 = encrypted (refused)
//       16    12  zero
//       28     1  production index flag: 1 = TABLE.MDX belongs to the table
//       29     3  zero
//       32  32*n  field descriptors
//   32+32n     1  terminator 0x0D (0x0A accepted on reading)
constexpr size_t kHeaderSize = 32;
constexpr size_t kVersionOffset = 0;
constexpr size_t kDateOffset = 1;
constexpr size_t kRecordCountOffset = 4;
constexpr size_t kHeaderLengthOffset = 8;
constexpr size_t kRecordLengthOffset = 10;
constexpr size_t kEncryptedOffset = 15;
constexpr size_t kProductionIndexOffset = 28;
constexpr size_t kFirstDescriptorOffset = 32;

// dBASE III/IV field descriptor, 32 bytes:
//
//   OFFSET  SIZE  DESCRIPTION
//        0    11  name, upper case, zero-padded
//       11     1  type: C N F D L M ("P" is read as N)
//       12     4  zero
//       16     1  field length
//       17     1  decimal places
//       18    14  zero
constexpr size_t kDescriptorSize = 32;
constexpr size_t kFieldNameSize = 11;
constexpr size_t kFieldTypeOffset = 11;
constexpr size_t kFieldLengthOffset = 16;
constexpr size_t kFieldDecimalsOffset = 17;

// dBASE II header (version byte 2), 521 bytes in all:
//
//   OFFSET  SIZE  DESCRIPTION
//        0     1  version 2
//        1     2  number of records (unsigned 16 bits)
//        3     3  date of last update: month, day, year - 1900
//        6     2  record length including the deletion flag
//        8  16*n  field descriptors, at most 32
//    8+16n     1  terminator 0x0D
//        …     …  zero bytes up to offset 521
constexpr size_t kIIHeaderSize = 8;
constexpr size_t kIIHeaderLength = 521;
constexpr size_t kIIRecordCountOffset = 1;
constexpr size_t kIIDateOffset = 3;
constexpr size_t kIIRecordLengthOffset = 6;
constexpr size_t kIIFirstDescriptorOffset = 8;
constexpr size_t kIIMaxFields = 32;

// dBASE II field descriptor, 16 bytes:
//
//   OFFSET  SIZE  DESCRIPTION
//        0    11  name, zero-padded
//       11     1  type: C N L
//       12     1  field length
//       13     2  zero
//       15     1  decimal places
constexpr size_t kIIDescriptorSize = 16;
constexpr size_t kIIFieldTypeOffset = 11;
constexpr size_t kIIFieldLengthOffset = 12;
constexpr size_t kIIFieldDecimalsOffset = 15;

// Version bytes.
constexpr uint8_t kVersionII = 0x02;
constexpr uint8_t kVersionIII = 0x03;
constexpr uint8_t kVersionIIIMemo = 0x83;
constexpr uint8_t kVersionFoxPro = 0xF5;

// Marks.
constexpr uint8_t kHeaderTerminator = 0x0D;
// Some writers end the dBASE III/IV field list with a line feed instead; it is taken as the
// terminator there (never written), since the header lengths still say where the list ends.
constexpr uint8_t kHeaderTerminatorLineFeed = 0x0A;
constexpr uint8_t kEndOfFile = 0x1A;
constexpr char kDeletedFlag = '*';
constexpr char kLiveFlag = ' ';

// Records follow the header back to back: record recordNo (from 1) begins at
//   headerLength + (recordNo - 1) * recordLength,
// its first byte the deletion flag, the fields after it in descriptor order without gaps.
// The file ends with kEndOfFile after the last record.
constexpr int64_t RecordOffset(uint16_t headerLength, uint16_t recordLength, uint32_t recordNo) {
    return int64_t{headerLength} + int64_t{recordNo - 1} * int64_t{recordLength};
}

// True for the version bytes read as dBASE III/IV: both low bits set, or FoxPro's 0xF5.
constexpr bool IsIIIVersion(uint8_t version) {
    return (version & 0x03) == 0x03 || version == kVersionFoxPro;
}

// Little-endian field access on file bytes.
inline uint16_t Get16(const uint8_t* bytes) {
    return static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
}

inline uint32_t Get32(const uint8_t* bytes) {
    return uint32_t{bytes[0]} | (uint32_t{bytes[1]} << 8) | (uint32_t{bytes[2]} << 16) |
           (uint32_t{bytes[3]} << 24);
}

inline void Put16(uint8_t* bytes, uint16_t value) {
    bytes[0] = static_cast<uint8_t>(value);
    bytes[1] = static_cast<uint8_t>(value >> 8);
}

inline void Put32(uint8_t* bytes, uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) {
        *bytes++ = static_cast<uint8_t>(value >> shift);
    }
}

}  // namespace krdbf::storage::dbf
