// The small routines that live with the tokenizer: the unsigned-number scanners for widths,
// counts and settings, the fixed-width number formatting of numeric record fields and lock
// numbers, bounded and backward copies, the quote-aware character search, the growable text
// buffer of the catalog texts, and case-insensitive comparison under the 1252 case mapping.
#pragma once

#include <cstddef>
#include <cstdint>

namespace krdbf::sql {

// ScanUnsigned32: leading blanks and '+' signs (any mix) skipped, decimal digits read,
// trailing blanks skipped. A text without digits gives 0. Raises 2701 "Zahl zu groß: " when
// the value exceeds 4294967295, and 2702 "Zahl enthält ungültige Zeichen: " when anything
// else follows the digits ('-' included); the argument of both is the text from the first
// character after the skipped blanks and signs.
uint32_t ScanUnsigned32(const char* text);

// ScanUnsigned16: ScanUnsigned32, and 2701 (argument: the whole text) above 65535.
uint16_t ScanUnsigned16(const char* text);

// TryScanUnsigned32: the same rules without raising: 4294967295 on overflow, 0 when other
// characters follow the digits.
uint32_t TryScanUnsigned32(const char* text);

// FormatUnsignedField: fills output with width blanks and a terminator, then writes value
// into at most 10 of those positions (the last 10 right-aligned, the first 10 left-aligned):
// right-aligned (left false) ending at the last position, left-aligned starting at the first.
// 0 writes no digit (all blanks). A value with more digits than the positions used fills
// them with '*' except the last, which stays blank, and gives 0. Result: digits written.
// Requires: output holds width + 1 bytes.
size_t FormatUnsignedField(char* output, uint32_t value, size_t width, bool left);

// FormatUnsigned: the decimal digits of value without leading zeros ("0" for 0) and a
// terminator; the digits written. Requires: output holds 11 bytes.
size_t FormatUnsigned(char* output, uint32_t value);

// CopyBounded: copies at most size - 1 characters of source and terminates (nothing when
// size is 0). Returns destination.
char* CopyBounded(char* destination, const char* source, size_t size);

// CopyBackward: copies count bytes from the last byte down to the first, so that it is safe
// when destination overlaps source from above.
void CopyBackward(void* destination, const void* source, size_t count);

// FindOutsideQuotes: the first wanted character of text that does not stand between a pair
// of equal quote characters (up to three; 0 for none), or nullptr. Inside a quoted stretch
// only the quote that opened it closes it.
const char* FindOutsideQuotes(
    const char* text, char wanted, char quote1, char quote2 = 0, char quote3 = 0);

// GrowTextBuffer: makes room for needed more bytes at *position in the block *buffer of
// *capacity bytes. Nothing happens when the block exists and has the room. Otherwise the
// capacity becomes the old capacity plus needed rounded down to a multiple of 512, plus 512;
// the block is allocated or resized as a poolless block (free it with MEMFREE(nullptr, ..))
// and *buffer and *position follow it, the used length kept. Raises 30043 when memory is
// lacking or the new capacity would pass 4294967295 bytes (the old block then stays valid).
// Requires: *position lies in [*buffer, *buffer + *capacity] (or both null).
void GrowTextBuffer(char** buffer, char** position, size_t* capacity, size_t needed);

// CompareNoCase: -1, 0 or 1, comparing the bytes after the 1252 upper-case mapping.
int CompareNoCase(const char* first, const char* second);

// CharDiffersNoCase: true when the two characters differ after the upper-case mapping.
bool CharDiffersNoCase(char first, char second);

}  // namespace krdbf::sql
