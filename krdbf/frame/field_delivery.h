// The forms in which a table field reaches the client: what DBGETDATA and the bound columns
// of DBFETCH deliver for each dBASE field type, and when a field counts as null.
//
//   C  the stored bytes, trailing blanks included        all blanks: null
//   D  "yyyy-mm-dd 00:00:00.000000" (26 characters)      blank or not a date: null
//   N, F  packed decimal of precision digits             all blanks: null
//   L  16-bit 1 for a true letter, else 0                blank: null
//
// Memo fields are delivered in pieces by the memo layer and are not handled here. The record
// text is ANSI already (the table layer converted OEM tables on reading).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "krdbf/storage/table_file.h"

namespace krdbf {

// Length of a value that is null.
constexpr int32_t kDeliveredNull = -2;
// Characters of a delivered date.
constexpr int32_t kDeliveredDateLength = 26;

// A delivered value; only its first `length` bytes are written.
struct DeliveredValue {
    std::array<uint8_t, 520> bytes;   // room for a 512-character expression value
    int32_t length = kDeliveredNull;  // bytes of the value, or kDeliveredNull
};

// The packed-decimal precision word of an N or F field, as DBDESCRIBECOL reports it: bits 0
// to 15 the digits (the width, less one for the decimal point when there are decimals), bits
// 16 to 23 the decimals, bit 31 set.
uint32_t PackedPrecision(const FieldEntry& field);

// The most bytes DeliverField writes for field (0 for a type it delivers nothing of).
size_t DeliveredRoom(const FieldEntry& field);

// The value of field from its stored bytes (field.length of them), written to out
// (DeliveredRoom(field) bytes): its length, or kDeliveredNull. logicalLetters are the
// driver's four letters (false, true, false, true: "FTNY"). Raises 1244 for numeric text
// that cannot be packed, 3950 with the conversion's message when the fallback through a
// format mask fails.
int32_t DeliverField(const FieldEntry& field,
                     const char* stored,
                     const char logicalLetters[4],
                     uint8_t* out);

inline void DeliverField(const FieldEntry& field,
                         const char* stored,
                         const char logicalLetters[4],
                         DeliveredValue& value) {
    value.length = DeliverField(field, stored, logicalLetters, value.bytes.data());
}

}  // namespace krdbf
