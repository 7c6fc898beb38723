// The eight value types every library exchanges: their type codes, the width descriptors
// that go with them, the byte layouts of packed decimals and date texts, and the storage
// size of a value. Everything here is pure layout arithmetic: nothing records errors.
#pragma once

#include <cstddef>
#include <cstdint>

namespace krutil::convert {

// Type codes (the same numbers as BCV_CHAR .. BCV_DATE of the C interface).
constexpr int16_t kTypeChar = 1;     // text, ANSI bytes
constexpr int16_t kTypeVarChar = 2;  // long text, same layout as kTypeChar
constexpr int16_t kTypeDecimal = 3;  // packed decimal
constexpr int16_t kTypeInt32 = 4;    // 32-bit signed, low byte first
constexpr int16_t kTypeInt16 = 5;    // 16-bit signed, low byte first
constexpr int16_t kTypeFloat32 = 6;  // IEEE 754 single
constexpr int16_t kTypeFloat64 = 7;  // IEEE 754 double
constexpr int16_t kTypeDate = 8;     // 26-character date text

// Or-ed into a source type code: the caller wants a 16-bit result, so an overflow is
// reported with the 16-bit message. BaseType() strips it.
constexpr uint16_t k16BitTarget = 0x8000;
// Width-descriptor flag of a decimal: the precision includes a position for the sign.
constexpr uint32_t kSignInWidth = 0x80000000u;

// The type code without the k16BitTarget flag.
constexpr int16_t BaseType(int16_t type) {
    return static_cast<int16_t>(static_cast<uint16_t>(type) & 0x7FFF);
}

// True for kTypeChar and kTypeVarChar (with or without the flag).
constexpr bool IsTextType(int16_t type) {
    return BaseType(type) == kTypeChar || BaseType(type) == kTypeVarChar;
}

// ---------------------------------------------------------------------------------------
// Packed decimal.
//
// Width descriptor: bits 0-15 precision p, bits 16-23 signed scale s, bit 31 kSignInWidth.
// Effective precision P and scale S: for s < 0, P = p - s and S = 0 (the value is an
// integer of P digits); otherwise S = s and P = max(p, s). The value occupies P / 2 + 1
// bytes: P digit nibbles, most significant first, the earlier digit in the high half of a
// byte, preceded by one unused 0 nibble when P is even, and the sign nibble in the low half
// of the last byte (0xD negative, anything else positive; 0xC when written here).
//
//   byte:    0        1      ...   P/2
//   nibble:  [d0 d1]  [d2 d3] ...  [dP-1 sign]        (P odd)
//            [0  d0]  [d1 d2] ...  [dP-1 sign]        (P even)
//
// The first P - S digits are the integer part. Nibbles above 9 are never produced here; a
// damaged value is read with the nibble's numeric value (no check, no crash).
constexpr uint8_t kSignNegative = 0xD;
constexpr uint8_t kSignPositive = 0xC;

struct DecimalWidth {
    int32_t precision = 0;     // p as the descriptor carries it, 0..65535
    int32_t scale = 0;         // s, -128..127
    bool signInWidth = false;  // kSignInWidth
    int32_t digits = 0;        // P: digit nibbles stored
    int32_t fraction = 0;      // S: of those, fraction digits (0 <= S <= P)

    // P - S, the integer positions (may be 0).
    int32_t IntegerDigits() const { return digits - fraction; }

    // Bytes of the stored value: P / 2 + 1.
    size_t ByteCount() const { return static_cast<size_t>(digits) / 2 + 1; }
};

// Decodes a decimal width descriptor (never fails; every bit pattern has a meaning).
DecimalWidth DecodeDecimalWidth(uint32_t width);
// Builds the descriptor of precision (0..65535) and scale (-128..127), kSignInWidth when
// signInWidth. The inverse of DecodeDecimalWidth for those fields.
uint32_t MakeDecimalWidth(int32_t precision, int32_t scale, bool signInWidth = false);

// Digit `index` (0 = most significant of the P digits) of a value of layout `width`.
// Requires: 0 <= index < width.digits and value holds width.ByteCount() bytes.
uint8_t DecimalDigit(const uint8_t* value, const DecimalWidth& width, int32_t index);
// Writes digit `index` (low 4 bits of digit) into value; same requirements.
void SetDecimalDigit(uint8_t* value, const DecimalWidth& width, int32_t index, uint8_t digit);
// The sign nibble (low half of the last byte) and whether it marks a negative value.
uint8_t DecimalSign(const uint8_t* value, const DecimalWidth& width);
bool DecimalIsNegative(const uint8_t* value, const DecimalWidth& width);
void SetDecimalSign(uint8_t* value, const DecimalWidth& width, uint8_t sign);

// ---------------------------------------------------------------------------------------
// Date text: "YYYY-MM-DD HH:MM:SS.FFFFFF", ASCII digits, every field with leading zeros.
//
//   OFFSET  SIZE  FIELD
//   0       4     year ("0000" marks the empty date)
//   4       1     '-'
//   5       2     month
//   7       1     '-'
//   8       2     day
//   10      1     ' '
//   11      2     hour
//   13      1     ':'
//   14      2     minute
//   16      1     ':'
//   17      2     second
//   19      1     '.'
//   20      6     microseconds
//   26      1     terminating zero where one is asked for
constexpr size_t kDateTextLength = 26;
constexpr char kEmptyDateText[] = "0000-00-00 00:00:00.000000";
constexpr size_t kTimeStart = 11;  // first position of the time part

// Date width descriptor: low word the last position carried (9 date only, 18 with
// seconds, 25 with microseconds), high word the first (0, or 11 for a time only).
enum class DateSpan : uint8_t {
    DateOnly,     // low word below 10: time parts are ignored
    TimeOnly,     // high word not 0: the date part is ignored
    DateAndTime,  // otherwise
};
DateSpan DecodeDateWidth(uint32_t width);
constexpr uint32_t kDateWidthDate = 9;
constexpr uint32_t kDateWidthSeconds = 18;
constexpr uint32_t kDateWidthFull = 25;
constexpr uint32_t kDateWidthTime = (11u << 16) | 25u;

// The fields of a date text as numbers. year 0 is the empty date.
struct DateFields {
    int32_t year = 0;
    int32_t month = 0;
    int32_t day = 0;
    int32_t hour = 0;
    int32_t minute = 0;
    int32_t second = 0;
    int32_t microsecond = 0;
};

// Reads the numeric fields of a 26-character date text: each field is its characters
// read as decimal digits, a non-digit character counting as 0 (damaged text never fails
// here; range checks belong to the caller). Reads exactly kDateTextLength bytes.
DateFields ParseDateText(const char* text);
// Writes the 26 characters of fields into out from the template, each field with leading
// zeros, and a terminator when terminate. Fields are written modulo their width (year mod
// 10000, month mod 100, ..., microsecond mod 1000000) so that nothing is written past
// out[25] (out[26] with the terminator); callers check ranges first.
void FormatDateText(const DateFields& fields, char* out, bool terminate);

// ---------------------------------------------------------------------------------------
// Storage size of a value (BCVMAXLEN): text the width (+1 with terminator), decimal
// P / 2 + 1 when 0 <= s <= p, (p - s + 2) / 2 when s < 0, s itself when s > p; int32 and
// float32 4, int16 2, float64 8, date 26 (+1 with terminator). Unknown types give 0.
// The type code may carry k16BitTarget.
int32_t MaxLength(int16_t type, uint32_t width, bool terminator);

}  // namespace krutil::convert
