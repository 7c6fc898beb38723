// The string, byte and message routines that each library builds in for itself. Bytes are
// compared unsigned; the copy and append routines hand back the end of what they wrote, so
// that callers can chain them. Texts are 1252 bytes with a terminating zero.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/string_table.h"

namespace common {

// Largest message text, terminator included.
constexpr size_t kMessageSize = 512;

// Copies count bytes from source to destination (the ranges must not overlap).
void CopyBytes(void* destination, const void* source, size_t count);

// 0 when the first count bytes are equal (always for count 0); -1 when the first differing
// byte of first is smaller as an unsigned byte, +1 when it is larger.
int CompareBytes(const void* first, const void* second, size_t count);

// Appends source to the string in destination; returns the new terminating zero.
char* AppendString(char* destination, const char* source);

// Copies source with its terminator; returns the terminating zero written.
char* CopyString(char* destination, const char* source);

// The first occurrence of c in text, the terminating zero included (c 0 finds the end);
// null when absent.
const char* FindChar(const char* text, char c);
char* FindChar(char* text, char c);

// Number of characters before the terminator.
size_t StringLength(const char* text);

// -1, 0 or +1 comparing unsigned bytes.
int CompareStrings(const char* first, const char* second);

// -1, 0 or +1 comparing each character after the 1252 upper-casing of one character.
int CompareStringsNoCase(const char* first, const char* second);

// Copies at most size - 1 characters of source and a terminator; returns the characters
// copied. Size 0 writes nothing.
size_t CopyBounded(char* destination, const char* source, size_t size);

// The first occurrence of pattern in text (an empty pattern is found at the start); null
// when absent.
const char* FindSubstring(const char* text, const char* pattern);

// Writes value in decimal without leading zeros ("0" for 0) and a terminator into buffer
// (at least 11 bytes); returns the digit count.
int NumberToText(char* buffer, uint32_t value);

// The first c in text that does not stand between a pair of the same quote character;
// quotes holds up to three quote characters (more are ignored; "" means none). A quote
// that is never closed hides the rest of the text. Null when no such c exists.
// Requires: c is not a quote character and not 0.
const char* FindCharOutsideQuotes(const char* text, char c, const char* quotes);

// Loads message id of a library's table into buffer (kMessageSize bytes) as 1252 text;
// returns its length. A number without a text gives "" and 0.
size_t LoadMessage(std::span<const platform::StringResource> table, uint16_t id, char* buffer);

}  // namespace common
