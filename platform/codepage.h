// Code pages: Windows ANSI (1252) is the text of every interface; OEM is code page 437
// (850 selectable). Case mapping, collation and conversion are our own 256-byte tables,
// never the C locale. UTF-8 appears only toward the host (file names, terminals, tests).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/export.h"

namespace platform {

// AnsiUpper/AnsiLower of one byte: a-z and 0xE0-0xFE except 0xF7 (and the reverse);
// 0x80-0x9F and 0xFF are unchanged.
KR_PLATFORM_API uint8_t AnsiUpperChar(uint8_t c);
KR_PLATFORM_API uint8_t AnsiLowerChar(uint8_t c);
// In place, up to the terminator; returns text.
KR_PLATFORM_API char* AnsiUpper(char* text);
KR_PLATFORM_API char* AnsiLower(char* text);
// In place over exactly length bytes (zeros included).
KR_PLATFORM_API void AnsiUpperBuff(char* text, size_t length);
KR_PLATFORM_API void AnsiLowerBuff(char* text, size_t length);

// lstrcmp: Windows collation of 1252 text (letters alphabetically, lower before upper,
// accents as a secondary weight; controls, then punctuation, then digits, then letters;
// the table is documented in codepage.cpp): -1, 0 or 1. 0 only for equal strings. A null
// pointer counts as "".
KR_PLATFORM_API int AnsiCompare(const char* first, const char* second);
// lstrcmpi: the same collation without regard to case (0 for strings that differ in case
// alone).
KR_PLATFORM_API int AnsiCompareNoCase(const char* first, const char* second);

enum class OemCodePage : uint16_t { Cp437 = 437, Cp850 = 850 };
// The OEM code page of the process (default 437).
KR_PLATFORM_API void SetOemCodePage(OemCodePage page);
KR_PLATFORM_API OemCodePage GetOemCodePage();

// AnsiToOem/OemToAnsi with Windows-style best fit for characters without a match.
// The Buff forms convert exactly length bytes; source and destination may be the same.
KR_PLATFORM_API uint8_t AnsiToOemChar(uint8_t c);
KR_PLATFORM_API uint8_t OemToAnsiChar(uint8_t c);
KR_PLATFORM_API void AnsiToOemBuff(const char* source, char* destination, size_t length);
KR_PLATFORM_API void OemToAnsiBuff(const char* source, char* destination, size_t length);
KR_PLATFORM_API void AnsiToOem(const char* source, char* destination);  // up to the zero
KR_PLATFORM_API void OemToAnsi(const char* source, char* destination);

// 1252 bytes <-> UTF-8 (host file names, terminals, test texts). Bytes 1252 leaves
// undefined map to U+0081 etc.; UTF-8 that 1252 cannot hold becomes '?'.
KR_PLATFORM_API std::string AnsiToUtf8(std::string_view ansi);
KR_PLATFORM_API std::string Utf8ToAnsi(std::string_view utf8);

}  // namespace platform
