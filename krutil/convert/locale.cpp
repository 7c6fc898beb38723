// The US and local locale records, the default masks built from WIN.INI "Intl", the
// translation of mask texts between US and local conventions, and the KR.EXE check.
// The local record is filled on first use (the library's load-time initialisation) and
// again whenever BCVPFILE is called.
#include "krutil/convert/locale.h"

#include <cctype>
#include <filesystem>

#include "krutil/convert/value_types.h"
#include "krutil/messages.h"
#include "krutil/runtime/error_store.h"
#include "platform/codepage.h"
#include "platform/module.h"
#include "platform/profile.h"
#include "platform/string_table.h"

namespace krutil::convert {

namespace {

// Keeps two sets of formatting conventions, a fixed US one and a local one read from the profile,
// and rewrites mask texts from one to the other. Profile values are gathered into one struct and
// turned into default masks, while names and mask letters come from the string table. Both end up
// in a single shared state that the local accessors fill on first use. Translation walks a mask
// character by character, reading that state, and delivers its result through a caller's buffer.
// Each reading of the profile drops the compiled local formats and raises a generation counter.
constexpr char kSection[] = "Intl";
constexpr size_t kShortTextLimit = 7;  // currency, morning and afternoon texts
constexpr char kUsMaskLetters[] = "ymdhis";
// Returned by the profile for an absent key: no real setting holds this byte.
constexpr char kAbsent[] = "\x01";

// The values of the "Intl" keys that the default masks are built from.
struct IntlValues {
    // These initial values are the US conventions: a default-constructed struct is what the US
    // masks are built from, so changing one changes the US settings.
    std::string sTime = ":";
    std::string sLongDate = "dddd, Mmmm d, yyyy";
    std::string sShortDate;
    // Tells an absent short date, which is then put together from iDate and sDate, from one that
    // is present but empty and is used as it stands.
    bool hasShortDate = false;
    std::string sDate = "/";
    int32_t iTime = 0;
    int32_t iTLZero = 0;
    int32_t iDate = 0;
    int32_t iLzero = 1;
    int32_t iDigits = 2;
    int32_t iCurrDigits = 2;
    int32_t iCurrency = 0;
    int32_t iNegCurr = 0;
};

// The two pieces that go around the digits of a currency mask. The digits are appended straight
// after "before", so "$#,##" and "0.00" make "$#,##0.00".
struct CurrencyParts {
    const char* before;
    const char* after;
};

// Indexed by iCurrency, so the order of the entries is fixed by the profile's numbering; entry 0
// also serves for values out of range.
constexpr CurrencyParts kPositiveCurrency[] = {
    {"$#,##", ""},
    {"#,##", "$"},
    {"$ #,##", ""},
    {"#,##", " $"},
};

// Indexed by iNegCurr, 0 to 10, in the profile's order. Entry 0 with two decimals gives
// "($#,##0.00)".
constexpr CurrencyParts kNegativeCurrency[] = {
    {"($#,##", ")"}, {"-$#,##", ""},  {"$-#,##", ""},  {"$#,##", "-"},
    {"(#,##", "$)"}, {"-#,##", "$"},  {"#,##", "-$"},  {"#,##", "$-"},
    {"-#,##", " $"}, {"-$ #,##", ""}, {"#,##", " $-"},
};

bool IsQuote(char c) {
    return c == '\'' || c == '"';
}

char LowerChar(char c) {
    // The cast to an unsigned byte comes first because char may be signed, and accented letters
    // above 127 would otherwise be passed on as negative numbers.
    return static_cast<char>(platform::AnsiLowerChar(static_cast<uint8_t>(c)));
}

char UpperChar(char c) {
    return static_cast<char>(platform::AnsiUpperChar(static_cast<uint8_t>(c)));
}

bool IsUpper(char c) {
    // The second test excludes characters without case: a digit or "/" equals its own upper-case
    // form, but its lower-case form too.
    return UpperChar(c) == c && LowerChar(c) != c;
}

std::string LowerText(std::string text) {
    for (char& c : text) {
        c = LowerChar(c);
    }
    return text;
}

std::string UpperText(std::string text) {
    for (char& c : text) {
        c = UpperChar(c);
    }
    return text;
}

// Index of the quoted text that starts at text[start] ends after (the closing quote
// included); a doubled quote inside stands for itself. An unclosed quote runs to the end.
size_t SkipQuoted(const std::string& text, size_t start) {
    const char quote = text[start];
    size_t position = start + 1;
    while (position < text.size()) {
        if (text[position] == quote) {
            // With 'a''b' the scan meets the doubled quote at index 2, jumps to 4, and returns 6
            // after the closing quote at 5.
            if (position + 1 < text.size() && text[position + 1] == quote) {
                position += 2;
                continue;
            }
            return position + 1;
        }
        ++position;
    }
    return position;
}

// Long date: the first letter of a "ddd" run upper-cased, every letter of an "MMM" run
// after its first lower-cased, so that names come out with a capital first letter.
std::string AdjustLongDate(const std::string& mask) {
    std::string result = mask;
    size_t position = 0;
    while (position < result.size()) {
        if (IsQuote(result[position])) {
            position = SkipQuoted(result, position);
            continue;
        }
        const char letter = LowerChar(result[position]);
        if (letter != 'd' && letter != 'm') {
            ++position;
            continue;
        }
        size_t end = position;
        while (end < result.size() && LowerChar(result[end]) == letter) {
            ++end;
        }
        // Shorter runs stand for numbers and stay as they are. "dddd, MMMM d, yyyy" becomes "Dddd,
        // Mmmm d, yyyy": both long runs change, the single "d" does not.
        if (end - position >= 3) {
            if (letter == 'd') {
                result[position] = UpperChar(result[position]);
            } else {
                for (size_t index = position + 1; index < end; ++index) {
                    result[index] = LowerChar(result[index]);
                }
            }
        }
        position = end;
    }
    return result;
}

// Every occurrence of separator outside quotes escaped with a backslash.
std::string EscapeSeparator(const std::string& mask, char separator) {
    std::string result;
    size_t position = 0;
    while (position < mask.size()) {
        if (IsQuote(mask[position])) {
            const size_t end = SkipQuoted(mask, position);
            result.append(mask, position, end - position);
            position = end;
            continue;
        }
        // A pair that is already escaped is copied whole, so that its second character does not
        // get another backslash.
        if (mask[position] == '\\' && position + 1 < mask.size()) {
            result.append(mask, position, 2);
            position += 2;
            continue;
        }
        // With "/" as separator, "MM/DD/YY" becomes "MM\/DD\/YY". A mask written with some other
        // separator passes through unchanged.
        if (mask[position] == separator) {
            result += '\\';
        }
        result += mask[position++];
    }
    return result;
}

int32_t Clamp(int32_t value, int32_t low, int32_t high) {
    return value < low ? low : (value > high ? high : value);
}

// Digits of a number mask with the given decimals: "0" ("#" without leading zero), then
// "." and the decimals.
std::string NumberDigits(const IntlValues& values, int32_t decimals) {
    // Two decimals give "0.00", or "#.00" when iLzero is 0; no decimals give the single digit
    // without a point.
    std::string digits = values.iLzero == 0 ? "#" : "0";
    if (decimals > 0) {
        digits += '.';
        digits.append(static_cast<size_t>(decimals), '0');
    }
    return digits;
}

// Fills the clock, decimals and mask texts of settings and leaves maskLetters alone, so the
// callers have to supply the letters themselves. The default values give the time mask "H:II:SS
// AM/PM" and the fixed mask "0.00".
void BuildDefaultMasks(const IntlValues& values, LocaleSettings& settings) {
    settings.twelveHourClock = values.iTime == 0;
    // Decimals beyond what a 79-character mask can carry are of no use; keep them bounded.
    settings.decimals = static_cast<int16_t>(Clamp(values.iDigits, 0, 60));
    settings.currencyDecimals = static_cast<int16_t>(Clamp(values.iCurrDigits, 0, 60));

    std::string time = values.iTLZero == 1 ? "HH" : "H";
    // Minutes are written with "I", their own letter among the US mask letters, so they cannot be
    // taken for months whatever stands before them.
    time += values.sTime + "II" + values.sTime + "SS";
    if (settings.twelveHourClock) {
        time += " AM/PM";
    }
    const std::string longDate = AdjustLongDate(values.sLongDate);

    // Only the first character of sDate counts, and an empty value falls back to "/", which keeps
    // the index below in range.
    const char separator = values.sDate.empty() ? '/' : values.sDate[0];
    std::string shortDate;
    if (values.hasShortDate) {
        shortDate = values.sShortDate;
    } else {
        const std::string sep(1, separator);
        // 1 puts the day first and 2 the year first; 0 and any unknown number give month, day,
        // year.
        switch (values.iDate) {
            case 1:
                shortDate = "DD" + sep + "MM" + sep + "YY";
                break;
            case 2:
                shortDate = "YY" + sep + "MM" + sep + "DD";
                break;
            default:
                shortDate = "MM" + sep + "DD" + sep + "YY";
                break;
        }
    }
    shortDate = EscapeSeparator(shortDate, separator);

    // The slots are chosen by the DateFormat values. The combined formats reuse the finished date
    // and time texts, so they also carry the AM/PM part and the escaped separators.
    auto& texts = settings.dateFormatTexts;
    texts[static_cast<size_t>(DateFormat::Time)] = time;
    texts[static_cast<size_t>(DateFormat::LongDate)] = longDate;
    texts[static_cast<size_t>(DateFormat::LongDateTime)] = longDate + " " + time;
    texts[static_cast<size_t>(DateFormat::ShortDate)] = shortDate;
    texts[static_cast<size_t>(DateFormat::ShortDateTime)] = shortDate + " " + time;

    settings.fixedMask = NumberDigits(values, settings.decimals);
    const std::string currencyDigits = NumberDigits(values, settings.currencyDecimals);
    // The index is checked before the table is read, because the number comes straight from the
    // profile; a value such as 7 selects entry 0.
    const CurrencyParts& positive =
        kPositiveCurrency[values.iCurrency >= 0 && values.iCurrency <= 3 ? values.iCurrency : 0];
    const CurrencyParts& negative =
        kNegativeCurrency[values.iNegCurr >= 0 && values.iNegCurr <= 10 ? values.iNegCurr : 0];
    settings.currencyPositiveMask = positive.before + currencyDigits + positive.after;
    settings.currencyNegativeMask = negative.before + currencyDigits + negative.after;
}

// The names are held in lower case. The alternative names are not set here and keep the record's
// own initial values.
LocaleRecord MakeUsRecord() {
    LocaleRecord record;
    record.currency = "$";
    record.decimalSeparator = '.';
    record.thousandsSeparator = ',';
    record.exponentLetter = 'e';
    record.morning = "AM";
    record.afternoon = "PM";
    record.monthNames = {"january", "february", "march",     "april",   "may",      "june",
                         "july",    "august",   "september", "october", "november", "december"};
    record.monthAbbreviations = {"jan", "feb", "mar", "apr", "may", "jun",
                                 "jul", "aug", "sep", "oct", "nov", "dec"};
    record.dayNames = {"sunday",   "monday", "tuesday", "wednesday",
                       "thursday", "friday", "saturday"};
    record.dayAbbreviations = {"sun", "mon", "tue", "wed", "thu", "fri", "sat"};
    return record;
}

LocaleSettings MakeUsSettings() {
    LocaleSettings settings;
    BuildDefaultMasks(IntlValues{}, settings);
    settings.maskLetters = kUsMaskLetters;
    return settings;
}

// Everything that can change at run time, apart from the generation counter. There is one
// instance, reached through State().
struct LocalState {
    bool initialized = false;
    // Set once the names and mask letters came from the string table: they are loaded by
    // the first InitLocale only, whatever the mask letters hold.
    bool namesLoaded = false;
    LocaleRecord record;
    LocaleSettings settings;
    // Derived from the local mask texts, so the slots are reset each time those texts are rebuilt.
    std::array<CompiledFormat, kDateFormatCount> compiled{};
    // Not reset with the local ones, since the US masks do not depend on the profile.
    std::array<CompiledFormat, kDateFormatCount> usCompiled{};
    // Negative means that the executable's name decides; 0 or more overrides it.
    int krExeForced = -1;
};

LocalState& State() {
    // Built on the first call, so the state already exists for code that runs during the static
    // initialisation of other files.
    static LocalState state;
    return state;
}

void EnsureInitialized() {
    if (!State().initialized) {
        InitLocale();
    }
}

// Reads one text of the "Intl" section. The limit counts bytes and cuts the value after reading,
// so a default longer than the limit would be cut as well.
std::string ProfileString(const char* key, const char* defaultValue, size_t limit = 256) {
    char buffer[256];
    platform::GetProfileString(kSection, key, defaultValue, buffer, sizeof buffer);
    std::string value = buffer;
    if (value.size() > limit) {
        value.resize(limit);
    }
    return value;
}

std::string LoadMessage(uint16_t id) {
    char buffer[512];
    platform::LoadString(MessageTable(), id, buffer, sizeof buffer);
    return buffer;
}

template <size_t N>
void SplitAtCommas(const std::string& text, std::array<std::string, N>& names) {
    // Emptying the array first means that a text with too few names leaves empty entries, not
    // names from an earlier load.
    names = {};
    if (text.empty()) {
        return;
    }
    size_t start = 0;
    for (size_t index = 0; index < N; ++index) {
        const size_t comma = text.find(',', start);
        // "a,b" split for three names gives "a", "b" and an empty third. Without a further comma
        // the rest of the text is taken, and anything after the Nth comma is ignored.
        names[index] = text.substr(start, comma == std::string::npos ? comma : comma - start);
        if (comma == std::string::npos) {
            return;
        }
        start = comma + 1;
    }
}

template <size_t N>
void SplitByThree(const std::string& text, std::array<std::string, N>& names) {
    names = {};
    // "janfeb" fills the first two entries and leaves the others empty. The pieces are three bytes
    // each, and the last may be shorter if the text ends early.
    for (size_t index = 0; index < N && index * 3 < text.size(); ++index) {
        names[index] = text.substr(index * 3, 3);
    }
}

void LoadNames(LocalState& state) {
    LocaleRecord& record = state.record;
    SplitByThree(LoadMessage(kMsgMonthAbbreviations), record.monthAbbreviations);
    SplitByThree(LoadMessage(kMsgAlternativeMonthAbbreviations),
                 record.alternativeMonthAbbreviations);
    SplitAtCommas(LoadMessage(kMsgMonthNames), record.monthNames);
    SplitAtCommas(LoadMessage(kMsgAlternativeMonthNames), record.alternativeMonthNames);
    SplitByThree(LoadMessage(kMsgDayAbbreviations), record.dayAbbreviations);
    SplitByThree(LoadMessage(kMsgAlternativeDayAbbreviations), record.alternativeDayAbbreviations);
    SplitAtCommas(LoadMessage(kMsgDayNames), record.dayNames);
    SplitAtCommas(LoadMessage(kMsgAlternativeDayNames), record.alternativeDayNames);
    // The mask letters go into the settings, not the record, and this replaces whatever letters
    // were there.
    state.settings.maskLetters = LoadMessage(kMsgMaskLetters);
}

// ---------------------------------------------------------------------------------------
// Mask translation.

enum class Direction { UsToLocal, LocalToUs };

bool StartsWithNoCase(const std::string& text, size_t position, const std::string& word) {
    // An empty word never matches. Callers advance by the length of the word they found, so a
    // match of length 0 would keep them in place for ever.
    if (word.empty() || position + word.size() > text.size()) {
        return false;
    }
    for (size_t index = 0; index < word.size(); ++index) {
        if (LowerChar(text[position + index]) != LowerChar(word[index])) {
            return false;
        }
    }
    return true;
}

// Index 0..5 (year, month, day, hour, minutes, seconds) of letter among letters, or -1.
int LetterIndex(const std::string& letters, char letter) {
    const char lower = LowerChar(letter);
    // The lowest index wins when a letter occurs twice: if month and minutes share "m" the answer
    // is 1, and Translate decides from the context whether minutes are meant. Letters after the
    // sixth are ignored.
    for (size_t index = 0; index < letters.size() && index < 6; ++index) {
        if (LowerChar(letters[index]) == lower) {
            return static_cast<int>(index);
        }
    }
    return -1;
}

// Copies the mask while replacing date letters, AM/PM texts and, for number types, the currency
// and separators. With local letters "jmthns", the US mask "yyyy-mm-dd" becomes "jjjj-mm-tt".
// Literal parts are handled before any replacement, so their letters survive.
std::string Translate(const std::string& mask, int16_t type, uint32_t width, Direction direction) {
    const LocaleRecord& local = LocalLocale();
    std::string localLetters = LocalSettings().maskLetters;
    // Each of the six elements is used as an index into these letters, so a shorter set is
    // replaced as a whole by the US one.
    if (localLetters.size() < 6) {
        localLetters = kUsMaskLetters;
    }
    const std::string fromLetters =
        direction == Direction::UsToLocal ? std::string(kUsMaskLetters) : localLetters;
    const std::string toLetters =
        direction == Direction::UsToLocal ? localLetters : std::string(kUsMaskLetters);
    const int16_t base = BaseType(type);
    // Depends on the numeric order of the type constants: everything from kTypeDecimal to
    // kTypeFloat64 counts as a number.
    const bool numberType = base >= kTypeDecimal && base <= kTypeFloat64;
    // Only the low 16 bits of width are compared. Above 10, every month letter after an hour is
    // read as minutes, not just the one that follows the hour directly.
    const bool longDate = (width & 0xFFFFu) > 10;

    std::string out;
    // Like lastElement and hourSeen, this carries over from one section to the next; a semicolon
    // does not reset it.
    bool dateSeen = false;
    int lastElement = -1;  // index of the last date letter seen
    bool hourSeen = false;
    bool sectionStart = true;
    size_t position = 0;
    while (position < mask.size()) {
        const char c = mask[position];
        // Leading spaces leave sectionStart set, so a general format is still recognised after
        // them, as in "0; General".
        if (sectionStart && c == ' ') {
            out += c;
            ++position;
            continue;
        }
        if (sectionStart && (c == 'G' || c == 'g')) {
            // A general format names a default mask; it is not translated.
            const size_t end = mask.find(';', position);
            const size_t stop = end == std::string::npos ? mask.size() : end;
            out.append(mask, position, stop - position);
            position = stop;
            continue;
        }
        sectionStart = false;
        if (c == ';') {
            out += c;
            ++position;
            sectionStart = true;
            continue;
        }
        // Quoted text is copied with its quotes, since the result is a mask again and still needs
        // them.
        if (IsQuote(c)) {
            const size_t end = SkipQuoted(mask, position);
            out.append(mask, position, end - position);
            position = end;
            continue;
        }
        if (c == '\\') {
            // The escaped character goes along with its backslash and is not translated; a
            // backslash at the very end is copied alone.
            const size_t count = position + 1 < mask.size() ? 2 : 1;
            out.append(mask, position, count);
            position += count;
            continue;
        }
        if (c == '[') {
            // Bracketed commands ("[S*1000]") keep their letters.
            const size_t end = mask.find(']', position);
            const size_t stop = end == std::string::npos ? mask.size() : end + 1;
            out.append(mask, position, stop - position);
            position = stop;
            continue;
        }
        // Ends with the first date letter, after which "," and "." are plain punctuation of a
        // date. With currency "DM", thousands "." and decimal ",", the US mask "$#,##0.00" becomes
        // "DM#.##0,00".
        if (numberType && !dateSeen) {
            if (direction == Direction::UsToLocal) {
                if (c == '$') {
                    out += local.currency;
                    ++position;
                    continue;
                }
                if (c == ',') {
                    out += local.thousandsSeparator;
                    ++position;
                    continue;
                }
                if (c == '.') {
                    out += local.decimalSeparator;
                    ++position;
                    continue;
                }
            } else {
                // Tested before the separators, because the currency text may have several
                // characters and one of them can equal a separator.
                if (StartsWithNoCase(mask, position, local.currency)) {
                    out += '$';
                    position += local.currency.size();
                    continue;
                }
                if (c == local.thousandsSeparator) {
                    out += ',';
                    ++position;
                    continue;
                }
                if (c == local.decimalSeparator) {
                    out += '.';
                    ++position;
                    continue;
                }
            }
        }
        // Morning and afternoon texts.
        const std::string fromMorning = direction == Direction::UsToLocal ? "AM" : local.morning;
        const std::string fromAfternoon =
            direction == Direction::UsToLocal ? "PM" : local.afternoon;
        const std::string toMorning = direction == Direction::UsToLocal ? local.morning : "AM";
        const std::string toAfternoon = direction == Direction::UsToLocal ? local.afternoon : "PM";
        const bool upper = IsUpper(c);
        // The case follows the first character of the text found in the mask. The local texts are
        // stored in lower case, so "AM/PM" needs this to come out in capitals.
        auto cased = [upper](const std::string& text) {
            return upper ? UpperText(text) : LowerText(text);
        };
        // Has to come before the letter lookup, which would otherwise take the "M" of "AM" for a
        // month or minutes.
        if (!fromMorning.empty() && !fromAfternoon.empty()) {
            const std::string whole = fromMorning + "/" + fromAfternoon;
            if (StartsWithNoCase(mask, position, whole)) {
                out += cased(toMorning + "/" + toAfternoon);
                position += whole.size();
                continue;
            }
            // The short form uses the first character of each text: with the local texts "vorm"
            // and "nachm", "A/P" becomes "V/N".
            const std::string initials =
                std::string(1, fromMorning[0]) + "/" + std::string(1, fromAfternoon[0]);
            if (StartsWithNoCase(mask, position, initials) && !toMorning.empty() &&
                !toAfternoon.empty()) {
                out += cased(std::string(1, toMorning[0]) + "/" + std::string(1, toAfternoon[0]));
                position += initials.size();
                continue;
            }
        }
        int element = LetterIndex(fromLetters, c);
        if (element >= 0) {
            // "M" after an hour means minutes, and so does the rest of its run.
            const bool sameRun = position > 0 && LowerChar(mask[position - 1]) == LowerChar(c);
            // In "h:mm" the first "m" follows element 3 and turns into 4, and the second stays 4
            // because it continues that run. In a narrow "h:mm:ss mm" the last run follows seconds
            // and remains a month.
            if (element == 1 &&
                (lastElement == 3 || (longDate && hourSeen) || (sameRun && lastElement == 4))) {
                element = 4;
            }
            if (element == 3) {
                hourSeen = true;
            }
            dateSeen = true;
            lastElement = element;
            // Minutes get their own target letter here, so a US "h:mm" comes out as "h:ii" if the
            // local letters equal the US ones.
            const char target = toLetters[static_cast<size_t>(element)];
            out += upper ? UpperChar(target) : LowerChar(target);
            ++position;
            continue;
        }
        out += c;
        ++position;
    }
    return out;
}

// Looks for "[US]" in any case, outside quotes and escapes. A mask that carries it is passed on
// untranslated in both directions.
bool ContainsUsFlag(const std::string& mask) {
    size_t position = 0;
    while (position < mask.size()) {
        if (IsQuote(mask[position])) {
            position = SkipQuoted(mask, position);
            continue;
        }
        if (mask[position] == '\\') {
            // May step beyond the end after a trailing backslash; the loop condition then ends the
            // search.
            position += 2;
            continue;
        }
        if (StartsWithNoCase(mask, position, "[US]")) {
            return true;
        }
        ++position;
    }
    return false;
}

// Needs room for kMaxMaskLength characters and the terminating zero in out. The mask is copied
// before anything is written, so both pointers may refer to the same buffer. A null mask counts as
// empty and gives an empty result with code 0.
int16_t TranslateInto(
    char* out, const char* mask, int16_t type, uint32_t width, Direction direction) {
    const std::string text = mask == nullptr ? std::string() : std::string(mask);
    std::string result;
    if (text.size() <= kMaxMaskLength) {
        result = ContainsUsFlag(text) ? text : Translate(text, type, width, direction);
    }
    // The result is measured as well as the input, because translation can lengthen a mask: one
    // "$" may turn into a currency text of up to seven characters.
    if (text.size() > kMaxMaskLength || result.size() > kMaxMaskLength) {
        out[0] = '\0';
        RecordError(static_cast<int16_t>(kMsgMaskTooLong));
        return static_cast<int16_t>(kMsgMaskTooLong);
    }
    result.copy(out, result.size());
    // std::string::copy writes no terminator, so it is added here.
    out[result.size()] = '\0';
    return 0;
}

}  // namespace

// ---------------------------------------------------------------------------------------

const LocaleRecord& UsLocale() {
    static const LocaleRecord record = MakeUsRecord();
    return record;
}

const LocaleSettings& UsSettings() {
    static const LocaleSettings settings = MakeUsSettings();
    return settings;
}

// The reference points into the shared state, which a later reading of the profile overwrites in
// place; a caller that needs the old values has to copy them.
const LocaleRecord& LocalLocale() {
    EnsureInitialized();
    return State().record;
}

const LocaleSettings& LocalSettings() {
    EnsureInitialized();
    return State().settings;
}

// Hands out the slot itself, so a caller can store a compiled format in it. Reading the profile
// again resets the slot to an empty CompiledFormat.
CompiledFormat& LocalCompiledFormat(DateFormat format) {
    EnsureInitialized();
    return State().compiled[static_cast<size_t>(format)];
}

// Needs no initialisation first, since nothing about the US formats comes from the profile.
CompiledFormat& UsCompiledFormat(DateFormat format) {
    return State().usCompiled[static_cast<size_t>(format)];
}

namespace {

uint32_t gLocaleGeneration = 0;

}  // namespace

// A caller can keep this number beside data derived from the local settings and compare it later:
// a different number means that the settings have been read again.
uint32_t LocaleGeneration() {
    return gLocaleGeneration;
}

// A repeated call reads the profile again but keeps the names and mask letters. One call raises
// the generation twice, once in ReadProfileSettings and once here, after the names are in place.
int16_t InitLocale() {
    LocalState& state = State();
    // Must be set before the next call: ReadProfileSettings returns to this method while the flag
    // is clear, and the two would call each other without end.
    state.initialized = true;
    ReadProfileSettings();
    if (!state.namesLoaded) {
        state.namesLoaded = true;
        LoadNames(state);
    }
    ++gLocaleGeneration;
    return 0;
}

int16_t ReadProfileSettings() {
    LocalState& state = State();
    if (!state.initialized) {
        // The load-time initialisation comes first, also when BCVPFILE is the first call:
        // it reads the settings and loads the names.
        return InitLocale();
    }
    LocaleRecord& record = state.record;
    record.currency = ProfileString("sCurrency", "$", kShortTextLimit);
    const std::string decimal = ProfileString("sDecimal", ".");
    // Only the first character is kept, and a key that is present but empty gives the US
    // separator.
    record.decimalSeparator = decimal.empty() ? '.' : decimal[0];
    const std::string thousands = ProfileString("sThousand", ",");
    record.thousandsSeparator = thousands.empty() ? ',' : thousands[0];
    record.exponentLetter = 'e';
    // Stored in lower case whatever the profile holds; Translate restores capitals according to
    // the mask.
    record.morning = LowerText(ProfileString("s1159", "AM", kShortTextLimit));
    record.afternoon = LowerText(ProfileString("s2359", "PM", kShortTextLimit));

    IntlValues values;
    values.sTime = ProfileString("sTime", ":");
    values.sLongDate = ProfileString("sLongDate", "dddd, Mmmm d, yyyy");
    // The marker default is needed because an empty default could not be told from a key that is
    // set to nothing.
    const std::string shortDate = ProfileString("sShortDate", kAbsent);
    values.hasShortDate = shortDate != kAbsent;
    values.sShortDate = values.hasShortDate ? shortDate : std::string();
    values.sDate = ProfileString("sDate", "/");
    values.iTime = platform::GetProfileInt(kSection, "iTime", 0);
    values.iTLZero = platform::GetProfileInt(kSection, "iTLZero", 0);
    values.iDate = platform::GetProfileInt(kSection, "iDate", 0);
    values.iLzero = platform::GetProfileInt(kSection, "iLzero", 1);
    values.iDigits = platform::GetProfileInt(kSection, "iDigits", 2);
    values.iCurrDigits = platform::GetProfileInt(kSection, "iCurrDigits", 2);
    values.iCurrency = platform::GetProfileInt(kSection, "iCurrency", 0);
    values.iNegCurr = platform::GetProfileInt(kSection, "iNegCurr", 0);

    const std::string letters = state.settings.maskLetters;
    BuildDefaultMasks(values, state.settings);
    state.settings.maskLetters = letters;
    // Formats compiled from the previous masks no longer match the new texts, so every slot goes
    // back to its empty state.
    for (CompiledFormat& format : state.compiled) {
        format = CompiledFormat{};
    }
    ++gLocaleGeneration;
    return 0;
}

int16_t UsToLocal(char* out, const char* mask, int16_t type, uint32_t width) {
    return TranslateInto(out, mask, type, width, Direction::UsToLocal);
}

int16_t LocalToUs(char* out, const char* mask, int16_t type, uint32_t width) {
    return TranslateInto(out, mask, type, width, Direction::LocalToUs);
}

int16_t IsKrExeLoaded() {
    // The override is looked at first, so a forced answer does not depend on the executable's
    // name.
    if (State().krExeForced >= 0) {
        return State().krExeForced != 0 ? 1 : 0;
    }
    const std::string executable = platform::ExecutableName();
    if (executable.empty()) {
        return 0;
    }
    // The directory is dropped and case ignored, so "KR.EXE" counts from any folder while
    // "krx.exe" does not.
    const std::string name = LowerText(std::filesystem::path(executable).filename().string());
    return (name == "kr" || name == "kr.exe") ? 1 : 0;
}

void SetKrExeLoadedForTest(int forced) {
    // All negative values become -1, which returns the decision to the executable's name. Others
    // are stored unchanged, and IsKrExeLoaded reports any non-zero one as 1.
    State().krExeForced = forced < 0 ? -1 : forced;
}

void SetMaskLettersForTest(const std::string& letters) {
    // Has to come first: a later first initialisation would load the names and overwrite the
    // letters set here.
    EnsureInitialized();
    // An empty argument brings back the letters of the string table.
    State().settings.maskLetters = letters.empty() ? LoadMessage(kMsgMaskLetters) : letters;
}

}  // namespace krutil::convert
