// The scalar functions. String results are moved to the front of out with memmove, so that
// the evaluator may hand in the storage of the argument the result replaces.
#include "krdbf/sql/scalar_functions.h"

#include <cstring>

#include "common/assert.h"
#include "krdbf/driver_error.h"
#include "krdbf/messages.h"
#include "platform/codepage.h"

namespace krdbf::sql {
namespace {

// The argument within the string limit (the evaluator never makes a longer one).
std::string_view Limited(std::string_view s) {
    KR_ASSERT(s.size() <= kMaxStringLength);
    return s.size() <= kMaxStringLength ? s : s.substr(0, kMaxStringLength);
}

// part may lie inside out, as when LTRIM runs in place: for "  ab" it starts at out + 2. The zero
// is therefore written after the move; written first, it would land on out[2] and destroy the 'a'
// before it was copied.
size_t Emit(std::string_view part, char* out) {
    // An empty view may carry a null pointer, as in Emit({}, out), and memmove must not be given
    // one even for zero bytes.
    if (!part.empty() && part.data() != out) {
        std::memmove(out, part.data(), part.size());
    }
    out[part.size()] = 0;
    return part.size();
}

uint8_t AsciiUpper(uint8_t c) {
    return c >= 'a' && c <= 'z' ? static_cast<uint8_t>(c - 'a' + 'A') : c;
}

uint8_t AsciiLower(uint8_t c) {
    return c >= 'A' && c <= 'Z' ? static_cast<uint8_t>(c - 'A' + 'a') : c;
}

template <class Map>
size_t MapCase(std::string_view s, char* out, Map map) {
    s = Limited(s);
    // The copy comes first and the mapping then works on out alone, so the result is the same
    // whether or not s lies in out.
    const size_t length = Emit(s, out);
    for (size_t at = 0; at < length; ++at) {
        // char may be signed; through uint8_t a byte such as 0xE4 reaches map as 228 and not as a
        // negative number.
        out[at] = static_cast<char>(map(static_cast<uint8_t>(out[at])));
    }
    return length;
}

}  // namespace

size_t RTrim(std::string_view s, char* out) {
    s = Limited(s);
    size_t length = s.size();
    while (length > 0 && s[length - 1] == ' ') {
        --length;
    }
    return Emit(s.substr(0, length), out);
}

size_t LTrim(std::string_view s, char* out) {
    s = Limited(s);
    size_t start = 0;
    while (start < s.size() && s[start] == ' ') {
        ++start;
    }
    return Emit(s.substr(start), out);
}

size_t Upper(std::string_view s, CaseMapping mapping, char* out) {
    if (mapping == CaseMapping::Ansi) {
        return MapCase(s, out, platform::AnsiUpperChar);
    }
    return MapCase(s, out, AsciiUpper);
}

size_t Lower(std::string_view s, CaseMapping mapping, char* out) {
    if (mapping == CaseMapping::Ansi) {
        return MapCase(s, out, platform::AnsiLowerChar);
    }
    return MapCase(s, out, AsciiLower);
}

size_t Substr(std::string_view s, int16_t start, std::optional<int16_t> length, char* out) {
    s = Limited(s);
    // The upper bound also keeps the substr below within range, since start - 1 is then at most
    // s.size() - 1. For "ABCDE" start 5 gives "E" and start 6 gives ''.
    if (start < 1 || static_cast<size_t>(start) > s.size()) {
        return Emit({}, out);
    }
    std::string_view rest = s.substr(static_cast<size_t>(start) - 1);
    // The sign is tested before the cast, which would turn -1 into a huge count.
    if (length && *length >= 0) {
        rest = rest.substr(0, static_cast<size_t>(*length));
    }
    return Emit(rest, out);
}

size_t Space(int16_t n, char* out) {
    if (n < 0 || static_cast<size_t>(n) > kMaxStringLength) {
        RaiseErrorId(kMsgStringTooLong);
    }
    std::memset(out, ' ', static_cast<size_t>(n));
    out[n] = 0;
    return static_cast<size_t>(n);
}

size_t Left(std::string_view s, int16_t n, char* out) {
    s = Limited(s);
    if (n >= 0 && static_cast<size_t>(n) < s.size()) {
        s = s.substr(0, static_cast<size_t>(n));
    }
    return Emit(s, out);
}

size_t Right(std::string_view s, int16_t n, char* out) {
    s = Limited(s);
    // For "ABCDE" and n = 2 the part starts at 5 - 2 = 3, which gives "DE". The test n < s.size()
    // keeps the subtraction from going below zero.
    if (n >= 0 && static_cast<size_t>(n) < s.size()) {
        s = s.substr(s.size() - static_cast<size_t>(n));
    }
    return Emit(s, out);
}

double Len(std::string_view s) {
    return static_cast<double>(Limited(s).size());
}

double Month(double date) {
    return DateToParts(date).month;
}

double Day(double date) {
    return DateToParts(date).day;
}

double Year(double date) {
    return DateToParts(date).year;
}

size_t Dtoc(double date, int16_t format, char separator, char* out) {
    return FormatDate(date, format, separator, out);
}

double Ctod(std::string_view s, int16_t order, char separator) {
    double date = kBlankDate;
    // The result code decides, not date: whatever a refused text left in it is dropped.
    if (TryParseDate(Limited(s), order, separator, &date) != DateTextResult::Ok) {
        return kBlankDate;
    }
    return date;
}

size_t Str(double value, int16_t width, int16_t decimals, char* out) {
    return FormatStr(value, width, decimals, out);
}

size_t Dtos(double date, char* out) {
    FormatDtos(date, out);
    return 8;
}

double Val(std::string_view s) {
    return TextToNumber(Limited(s));
}

}  // namespace krdbf::sql
