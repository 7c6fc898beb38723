// The scalar functions of SQL expressions on plain values: strings in, strings into the
// caller's buffer, numbers and dates as doubles, counts and widths as 16-bit integers (see
// TruncateToInt16). The evaluator calls them once its arguments are known: NULL and unknown
// arguments, the ANSI-mode NULL of a blank CTOD result and IIF are its business, and so is
// the choice of case mapping for UPPER and LOWER.
//
// Strings. An argument holds at most kMaxStringLength (512) characters, the evaluator's
// string limit (checked by KR_ASSERT; a longer one is cut to 512 where assertions are off).
// Every string result is written to out, zero-terminated, and its length returned; out must
// hold kStringBufferSize (513) bytes and may be the argument's own storage (results are
// written from the front, moving the argument's bytes as memmove does). No result is longer
// than 512: the trims, case mappings and parts are never longer than their argument, SPACE
// and STR refuse a longer result with 3945, and the date texts are at most 10 characters.
// Nothing allocates unless it raises.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <type_traits>

#include "krdbf/sql/dates.h"
#include "krdbf/sql/numbers.h"

namespace krdbf::sql {

// The values of the optional arguments when they are not given.
constexpr int16_t kDefaultDateFormat = 0;    // DTOC: MM/DD/YY
constexpr int16_t kDefaultDateOrder = 0;     // CTOD: month, day, year
constexpr char kDefaultDateSeparator = '/';  // DTOC, CTOD
constexpr int16_t kDefaultStrWidth = 10;     // STR
constexpr int16_t kDefaultStrDecimals = 0;   // STR

// Numeric SQL values (doubles) reach the count, position, width, format and order parameters
// below only through TruncateToInt16: converting an out-of-range double to an integer is
// undefined behaviour, so a call that passes a double there is refused at compile time by the
// deleted templates after each function.
template <class T>
concept FloatingArgument = std::is_floating_point_v<std::remove_cvref_t<T>>;

// How UPPER and LOWER map letters: Windows 1252 (AnsiUpper/AnsiLower: also the accented
// letters) in ANSI mode and for index expressions of tables without visibility and locking
// bytes, ASCII A-Z/a-z only otherwise.
enum class CaseMapping : uint8_t { Ascii, Ansi };

// RTRIM(s), TRIM(s): s without trailing blanks.
size_t RTrim(std::string_view s, char* out);

// LTRIM(s): s without leading blanks.
size_t LTrim(std::string_view s, char* out);

// UPPER(s), LOWER(s): s with its letters in upper or lower case under mapping.
size_t Upper(std::string_view s, CaseMapping mapping, char* out);
size_t Lower(std::string_view s, CaseMapping mapping, char* out);

// SUBSTR(s, start [, length]): the characters from position start (1 is the first); start
// below 1 or beyond the end gives ''; without length (std::nullopt) or with a negative one the
// rest of s, else at most length characters (0 gives '').
size_t Substr(std::string_view s, int16_t start, std::optional<int16_t> length, char* out);
template <FloatingArgument Start, class Length>
size_t Substr(std::string_view, Start, Length, char*) = delete;
template <class Start, FloatingArgument Length>
size_t Substr(std::string_view, Start, Length, char*) = delete;

// SPACE(n): n blanks. Raises 3945 "String-Ergebnisse darf nicht mehr als 512 Zeichen
// aufweisen.  Abfrage abgebrochen!" when n is above 512 or negative.
size_t Space(int16_t n, char* out);
template <FloatingArgument N>
size_t Space(N, char*) = delete;

// LEFT(s, n), RIGHT(s, n): the first or last n characters of s; all of s when n is at least
// its length or negative, '' for 0.
size_t Left(std::string_view s, int16_t n, char* out);
size_t Right(std::string_view s, int16_t n, char* out);
template <FloatingArgument N>
size_t Left(std::string_view, N, char*) = delete;
template <FloatingArgument N>
size_t Right(std::string_view, N, char*) = delete;

// LEN(s): the number of characters, trailing blanks included.
double Len(std::string_view s);

// MONTH(d), DAY(d), YEAR(d): the part of date d; 0 for the blank date. Raise 3940
// "Ungültiges Datum: " for a day number outside the years 1 to 9999 (DateToParts).
double Month(double date);
double Day(double date);
double Year(double date);

// DTOC(d [, format [, separator]]): FormatDate; the evaluator passes format 0 and '/' when
// they are not given, and the first character of the separator string (its zero byte when
// the string is empty). Raises 3940 as MONTH.
size_t Dtoc(double date, int16_t format, char separator, char* out);
template <FloatingArgument Format>
size_t Dtoc(double, Format, char, char*) = delete;

// CTOD(s [, order [, separator]]): the date s names under TryParseDate (order 0 and '/' when
// not given). A text ParseDate would refuse (3940 to 3942) gives the blank date instead, as
// does a text of blanks and separators; the evaluator turns the blank date into NULL in
// ANSI mode. Never raises.
double Ctod(std::string_view s, int16_t order, char separator);
template <FloatingArgument Order>
double Ctod(std::string_view, Order, char) = delete;

// STR(n [, width [, decimals]]): FormatStr (width 10 and decimals 0 when not given); raises
// 3949 and 3945 as FormatStr.
size_t Str(double value, int16_t width, int16_t decimals, char* out);
template <FloatingArgument Width, class Decimals>
size_t Str(double, Width, Decimals, char*) = delete;
template <class Width, FloatingArgument Decimals>
size_t Str(double, Width, Decimals, char*) = delete;

// DTOS(d): the eight characters YYYYMMDD; eight blanks for the blank date. Raises 3940 as
// MONTH.
size_t Dtos(double date, char* out);

// VAL(s): TextToNumber(s).
double Val(std::string_view s);

}  // namespace krdbf::sql
