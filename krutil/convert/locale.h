// The two locale records that masks and the text reader use: the fixed US record and the
// local one, filled from WIN.INI section "Intl" and from KRUTIL's string table (month and
// weekday names, mask letters). Also the default masks built from the same settings, the
// translation of mask texts between US and local conventions, and the KR.EXE check.
// All text here is Windows ANSI (1252) bytes.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "kr_types.h"
#include "krutil/export.h"

namespace krutil::convert {

// One locale record. Strings hold 1252 bytes without terminator; their limits are the
// record's: the currency symbol, morning and afternoon texts at most 7 bytes each.
struct LocaleRecord {
    std::string currency;           // US "$"; local "sCurrency"
    char decimalSeparator = '.';    // first character of "sDecimal", '.' if empty
    char thousandsSeparator = ',';  // first character of "sThousand", ',' if empty
    char exponentLetter = 'e';      // always 'e'
    std::string morning;            // US "AM"; local "s1159" (default "AM") in lower case
    std::string afternoon;          // US "PM"; local "s2359" (default "PM") in lower case

    // Names as stored (the case is the table's; masks apply their case codes). An empty
    // string is a missing name; the alternative tables of the US record are all empty.
    std::array<std::string, 12> monthNames;                     // "january" .. / message 22302
    std::array<std::string, 12> alternativeMonthNames;          // message 22303
    std::array<std::string, 12> monthAbbreviations;             // 3 bytes each / message 22300
    std::array<std::string, 12> alternativeMonthAbbreviations;  // message 22301
    std::array<std::string, 7> dayNames;                        // Sunday first / message 22306
    std::array<std::string, 7> alternativeDayNames;             // message 22307
    std::array<std::string, 7> dayAbbreviations;                // 3 bytes each / message 22304
    std::array<std::string, 7> alternativeDayAbbreviations;     // message 22305
};

// The five date and time default formats, stored compiled.
enum class DateFormat : uint8_t {
    Time = 0,           // "GT"
    LongDate = 1,       // "GL"
    LongDateTime = 2,   // "GLT"
    ShortDate = 3,      // "GD"
    ShortDateTime = 4,  // "GDT"
};
constexpr int kDateFormatCount = 5;

// State of one compiled default format. The mask compiler owns the compiling: it compiles
// a format's text the first time it needs it and stores the outcome here; reading the
// settings again (ReadProfileSettings) sets every slot back to NotCompiled. A slot that
// Failed stays empty, and the US form of the format is used instead.
enum class CompileState : uint8_t { NotCompiled, Compiled, Failed };

struct CompiledFormat {
    CompileState state = CompileState::NotCompiled;
    BcvMask mask{};
};

// The settings kept beside a record, and the default masks built from them. US values are
// the defaults of an empty "Intl" section.
struct LocaleSettings {
    bool twelveHourClock = true;   // "iTime" 0 (default 0)
    int16_t decimals = 2;          // "iDigits"
    int16_t currencyDecimals = 2;  // "iCurrDigits"
    // Local mask letters for year, month, day, hour, minutes, seconds (message 22308,
    // "ymdhis" for US): used by UsToLocal / LocalToUs only.
    std::string maskLetters = "ymdhis";

    // Mask texts of the date and time default formats, indexed by DateFormat.
    std::array<std::string, kDateFormatCount> dateFormatTexts;
    // "GF" and "GC" digits start with "0", or "#" when "iLzero" is 0; an absent "iLzero"
    // counts as 1, so the defaults show a leading zero ("0.00", "$#,##0.00").
    std::string fixedMask;             // "GF"
    std::string currencyPositiveMask;  // "GC", first of its two texts
    std::string currencyNegativeMask;  // "GC", second
};

// The fixed US record and its settings (the defaults of an empty "Intl" section and the
// English names). Never changes.
const LocaleRecord& UsLocale();
const LocaleSettings& UsSettings();

// The local record and settings. The first access runs InitLocale(); later accesses see
// what the last InitLocale() / ReadProfileSettings() read. Requires: the caller holds
// platform::CallLock (every export does).
const LocaleRecord& LocalLocale();
const LocaleSettings& LocalSettings();

// The record for a mask section: UsLocale() when us, else LocalLocale().
inline const LocaleRecord& LocaleFor(bool us) {
    return us ? UsLocale() : LocalLocale();
}

// Compiled default formats of the local record, and of the US record (filled the same way
// by the mask compiler from UsSettings().dateFormatTexts; never reset). Mutable so that the
// mask compiler can fill them. Requires: the caller holds platform::CallLock.
CompiledFormat& LocalCompiledFormat(DateFormat format);
CompiledFormat& UsCompiledFormat(DateFormat format);

// BCVINIT: ReadProfileSettings(), then, the first time only, the names and mask letters of the
// local record from KRUTIL's string table (messages 22300-22308; a comma-separated message split
// into names, an abbreviation message into 3-byte names; a missing message leaves its table empty).
// Always 0.
int16_t InitLocale();
// BCVPFILE: reads "Intl" of WIN.INI again: separators, currency symbol, exponent letter,
// morning and afternoon texts, clock, decimals; rebuilds every default mask text and sets
// the compiled formats back to NotCompiled. Names and mask letters are kept. Always 0.
int16_t ReadProfileSettings();

// A number that changes whenever InitLocale() or ReadProfileSettings() ran, so that what
// was derived from the settings (the measured size of a mask) can be kept until then.
KR_KRUTIL_API uint32_t LocaleGeneration();

// Largest mask text UsToLocal and LocalToUs accept and produce (the mask length limit).
constexpr size_t kMaxMaskLength = 79;

// BCVUSTOLOCAL: rewrites mask (US conventions) into out (local conventions) for a value of
// type and width. A mask containing "[US]" outside quotes is copied unchanged. 0, or 3501
// (recorded) when the mask or the translation is longer than kMaxMaskLength characters;
// out is then "". Requires: out holds kMaxMaskLength + 1 bytes; mask is terminated.
int16_t UsToLocal(char* out, const char* mask, int16_t type, uint32_t width);
// BCVLOCALTOUS: the reverse translation; same results and requirements.
int16_t LocalToUs(char* out, const char* mask, int16_t type, uint32_t width);

// XLMCHKKR: 1 when the host program KR.EXE runs, else 0. On this system that means the
// executable of the current process is named "kr" or "kr.exe" (without regard to case),
// or a test forced the answer with SetKrExeLoadedForTest.
int16_t IsKrExeLoaded();
// Test hook: -1 restores the real check, 0 or 1 forces the answer.
void SetKrExeLoadedForTest(int forced);
// Test hook: replaces the local mask letters (normally message 22308) for the rest of the
// process (InitLocale loads the string table once only); "" puts the string table's
// letters back; any other text shorter than 6 letters means the US letters.
void SetMaskLettersForTest(const std::string& letters);

}  // namespace krutil::convert
