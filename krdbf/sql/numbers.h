// The SQL engine's numbers: numeric text read exactly in groups of four digits (so that a
// constant and a field holding the same digits give the same bits), the byte form in which
// numbers and dates sort, the fixed-width text of STR, and the mapping of a numeric argument
// onto the 16-bit counts, positions and widths the functions take. Nothing here allocates
// unless it raises.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace krdbf::sql {

// The longest string a value can hold; string buffers hold one byte more for the zero.
constexpr size_t kMaxStringLength = 512;
constexpr size_t kStringBufferSize = kMaxStringLength + 1;

// TruncateToInt16: a numeric argument that stands for a count, position, width, format or
// order, truncated toward zero and then clamped to -32768..32767 (so LEFT(s, 1e10) takes all
// of s and SPACE(70000) is refused rather than wrapping round to a small count); NaN gives 0.
int16_t TruncateToInt16(double value);

// TextToNumber: the number written at the start of text (up to its end or a zero byte).
// White space is skipped, then an optional "+" or "-", then white space again; digits follow
// with at most one "."; the first other character, or a second ".", ends the number, and
// there is no exponent ("1e3" is 1). A text without digits gives 0. The digits are folded
// into the result four at a time and the fraction is scaled down afterwards, by 0.0001 per
// four digits and then 0.1, 0.01 or 0.001, trailing fraction zeros of the last group being
// dropped first. More than 308 integer digits give an infinity. Never gives -0.
double TextToNumber(std::string_view text);

// SortableNumber: rewrites the 8 bytes of a double (in memory order) in place so that an
// unsigned bytewise comparison orders the doubles ascending: most significant byte first,
// then all bytes inverted for a negative number, the top bit set for any other. -0 is taken
// as +0 first, so that equal numbers have equal keys; a NaN sorts beyond the infinity of its
// sign. Requires: bytes holds 8 bytes.
void SortableNumber(uint8_t* bytes);

// SortableFromNumber: the sortable form of value into out (8 bytes).
void SortableFromNumber(double value, uint8_t* out);

// NumberFromSortable: the double whose sortable form bytes holds (8 bytes).
double NumberFromSortable(const uint8_t* bytes);

// FormatStr: STR(value, width, decimals) into buffer: exactly width characters and a zero
// byte; returns width.
// - Raises 3949 "Ungültiger Skalierungsfaktor." when decimals is not below width, both taken
//   as unsigned 16-bit numbers (so a negative decimals, and a width of 0, are refused).
// - Then raises 3945 "String-Ergebnisse darf nicht mehr als 512 Zeichen aufweisen. ..." when
//   width is above 512 or negative (as an unsigned 16-bit number it is above 512 as well).
// The value is rounded at decimals places, from its exact binary value to the nearest such
// decimal, halves away from zero. The text is right-aligned: blanks, "-" for a value that
// did not round to 0, the integer digits (none for a value below 1: ".25"), and when the
// width leaves room, "." and the decimals. A value that does not fit, and a NaN or an
// infinity, give width asterisks. Requires: buffer holds kStringBufferSize bytes.
size_t FormatStr(double value, int16_t width, int16_t decimals, char* buffer);

}  // namespace krdbf::sql
