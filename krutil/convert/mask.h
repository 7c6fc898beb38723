// Format masks: the compiler that checks a mask text and turns it, for one value type and
// width, into the compiled record that formatting, measuring and the text reader share,
// and the read-only view of that record. The record keeps a fixed 200-byte layout inside
// the caller's BcvMask; nothing here ever writes beyond it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "kr_types.h"
#include "krutil/convert/locale.h"

namespace krutil::convert {

// Layout of the compiled record (all fields little-endian, stored bytewise):
//
//   OFFSET  SIZE    FIELD
//   0       4 x 2   flags of sections 1..4 (kFlag* below)
//   8       2       value type
//   10      4       width descriptor
//   14      4 x 2   per section: integer digit positions
//   22      4 x 2   per section: 1 minus the number of decimal positions
//   30      4 x 2   per section: power of ten the value is multiplied by
//   38      162     the four compiled section texts, each zero-terminated, in order
//
// A number section's text is the mask text with letters upper-cased, quotes and escapes
// kept, bracket commands removed, "E" written as "E0" (upper-case letter) or "E1" (lower
// case) followed by its sign, and a general format written as "G" and one digit
// (kGeneral*). A date section's text is a sequence of codes (Y2 Y4, M1 M2, M3c M4c, D1 D2,
// D3c D4c, H1 H2, I1 I2, Snf, A1..A4, G2..G6) with literal characters between them; a
// literal letter, digit or backslash is written as "\" and the character.
constexpr size_t kMaskRecordSize = 200;
constexpr size_t kMaskTextOffset = 38;
constexpr size_t kMaskTextCapacity = kMaskRecordSize - kMaskTextOffset;
constexpr int kMaskSections = 4;
constexpr size_t kMaskTextLimit = 79;  // characters of a mask text

// Section flags, low byte.
constexpr uint16_t kFlagGrouping = 0x01;    // thousands grouping (also set by "GC")
constexpr uint16_t kFlagUs = 0x02;          // "[US]": fixed US conventions
constexpr uint16_t kFlagNumber = 0x04;      // number mask
constexpr uint16_t kFlagDayAfter = 0x08;    // a day or month follows another date element
constexpr uint16_t kFlagJulian = 0x10;      // "J"
constexpr uint16_t kFlagGeneral = 0x20;     // general format
constexpr uint16_t kFlagScientific = 0x40;  // "E+" / "E-"
constexpr uint16_t kFlagTwelveHour = 0x80;  // AM/PM or A/P element
// Section flags, high byte: the date elements a section holds. Any of them marks a date
// section.
constexpr uint16_t kFlagMonth = 0x0200;
constexpr uint16_t kFlagDay = 0x0400;
constexpr uint16_t kFlagYear = 0x0800;
constexpr uint16_t kFlagHour = 0x1000;
constexpr uint16_t kFlagMinute = 0x2000;
constexpr uint16_t kFlagSecond = 0x4000;
constexpr uint16_t kDateFlags = 0xFF00;
constexpr uint16_t kDatePartFlags = kFlagMonth | kFlagDay | kFlagYear;

// Digits after "G" in a compiled general format.
constexpr char kGeneralNumber = '1';
constexpr char kGeneralShortDate = '2';
constexpr char kGeneralShortDateTime = '3';
constexpr char kGeneralLongDate = '4';
constexpr char kGeneralLongDateTime = '5';
constexpr char kGeneralTime = '6';
constexpr char kGeneralFixed = '7';
constexpr char kGeneralCurrency = '8';

// One compiled number section: its text and the counts stored beside it.
struct NumberSection {
    std::string_view text;
    uint16_t flags = 0;
    int16_t integerPositions = 0;
    int16_t decimalPositions = 0;
    int16_t power = 0;
};

// Read-only view of a compiled record. Every accessor is bounded by the 200 bytes: a
// damaged or never-compiled record gives odd values and texts, never a read past its end.
class MaskView {
public:
    explicit MaskView(const BcvMask& mask);

    uint16_t Flags(int section) const {
        return static_cast<uint16_t>(Word(static_cast<size_t>(section) * 2));
    }

    int16_t Type() const { return Word(8); }  // as compiled (may carry k16BitTarget)

    uint32_t Width() const {
        return static_cast<uint32_t>(bytes_[10]) | (static_cast<uint32_t>(bytes_[11]) << 8) |
               (static_cast<uint32_t>(bytes_[12]) << 16) |
               (static_cast<uint32_t>(bytes_[13]) << 24);
    }

    int16_t IntegerPositions(int section) const {
        return Word(14 + static_cast<size_t>(section) * 2);
    }

    // The stored "1 minus n" turned back into n.
    int16_t DecimalPositions(int section) const {
        return static_cast<int16_t>(1 - Word(22 + static_cast<size_t>(section) * 2));
    }

    int16_t Power(int section) const { return Word(30 + static_cast<size_t>(section) * 2); }

    // The compiled text of section 0..3 (empty for a missing section).
    std::string_view Text(int section) const { return texts_[section]; }

    // Section 0..3 as a number section.
    NumberSection Number(int section) const {
        return NumberSection{Text(section), Flags(section), IntegerPositions(section),
                             DecimalPositions(section), Power(section)};
    }

    // A date mask: its first section holds a date element (an AM/PM element alone counts).
    bool IsDate() const { return (Flags(0) & (kDateFlags | kFlagTwelveHour)) != 0; }

    bool IsUs() const { return (Flags(0) & kFlagUs) != 0; }

private:
    int16_t Word(size_t offset) const {
        return static_cast<int16_t>(bytes_[offset] | (bytes_[offset + 1] << 8));
    }

    const uint8_t* bytes_;
    std::string_view texts_[4];  // found once, when the view is made
};

// Outcome of a compilation: the message number (0 on success) and, for 3522-3524, the
// offending character.
struct CompileOutcome {
    int16_t code = 0;
    char offending = 0;
};

// Compiles maskText (null, empty or blank: "G"; leading blanks ignored) for type and width
// into mask without recording anything. On failure mask is left as it was. Messages: 3501
// (text longer than 79 characters, or a compiled text that does not fit the record), 3502,
// 3503, 3504, 3505, 3506, 3507, 3522, 3523, 3524.
CompileOutcome CompileMaskQuiet(BcvMask& mask, const char* maskText, int16_t type, uint32_t width);

// Whether a record can be used as it stands: its four section texts end within the record,
// and each section of a number mask stores the integer and decimal positions its text
// holds. Every record CompileMask wrote is; a record the caller never compiled, or damaged,
// may not be, and formatting, reading and measuring refuse it (3501) before use.
bool MaskRecordIsSound(const BcvMask& mask);

// BCVMSKCP: CompileMaskQuiet, and on failure the message (followed by the offending
// character for 3522-3524) recorded for the calling task. 0 or the message number.
int16_t CompileMask(BcvMask& mask, const char* maskText, int16_t type, uint32_t width);

// A locale's fixed or currency mask text (LocaleSettings) compiled for a float; the mask "0"
// when the text does not compile.
BcvMask CompileLocaleNumberMask(const std::string& text);

// The compiled form of a default date and time format for the local record (us false) or
// the US record. Compiled on first use after the settings were read; a local format whose
// compilation fails falls back to the US form. The US forms compile to
// "M2/D2/Y2", "M2/D2/Y2 H2:I2:S20", "D41, M41 D1, Y4", "D41, M41 D1, Y4 H2:I2:S20" and
// "H2:I2:S20". Requires: the caller holds platform::CallLock.
const BcvMask& DefaultDateFormat(DateFormat format, bool us);
// The default format that a general date digit (kGeneralShortDate..kGeneralTime) stands for.
DateFormat DateFormatOfGeneral(char digit);

// Records code for the calling task with its message text followed by argument (the whole
// cut to 511 bytes). Returns code.
int16_t RecordWithArgument(int16_t code, std::string_view argument);

// Calls visit(element) for every element of a compiled number section text, in order: a
// quoted text whole (quotes included), "\\x" and "*x" as two characters, an exponent code
// "E0+" as three, a general code "G1" as two, anything else one character at a time.
template <class Visit>
void ForEachNumberElement(std::string_view text, Visit visit) {
    size_t position = 0;
    while (position < text.size()) {
        const char c = text[position];
        size_t length = 1;
        if (c == '\'' || c == '"') {
            while (position + length < text.size()) {
                if (text[position + length] == c) {
                    if (position + length + 1 < text.size() && text[position + length + 1] == c) {
                        length += 2;
                        continue;
                    }
                    ++length;
                    break;
                }
                ++length;
            }
        } else if (c == '\\' || c == '*') {
            length = position + 1 < text.size() ? 2 : 1;
        } else if (c == 'E' && position + 2 < text.size()) {
            length = 3;
        } else if (c == 'G' && position + 1 < text.size()) {
            length = 2;
        }
        visit(text.substr(position, length));
        position += length;
    }
}

// One code of a compiled date section, as ForEachDateCode passes it.
struct DateCode {
    char letter = 0;           // 'Y' 'M' 'D' 'H' 'I' 'S' 'A', or 0 for a literal
    char digit = '0';          // the digit after the letter ('0' where the text ends early)
    char third = '0';          // M3c M4c D3c D4c: the case code c; Snf: the decimals f
    std::string_view literal;  // a literal's character (empty for a backslash at the end)
    uint16_t flags = 0;        // the flags of the section the code stands in
};

// Calls visit(code) for every code and literal of a compiled date section text (with its
// section's flags), in order. Formatting, measuring and reading walk dates through this one
// routine, so that they agree on where each code ends. A general date code ("G2".."G6") is
// replaced by the codes of the default format it stands for (DefaultDateFormat of us, with
// that format's flags); a general code inside such an expansion stands for nothing.
// Requires: the caller holds platform::CallLock (for the default formats).
template <class Visit>
void ForEachDateCode(std::string_view text, uint16_t flags, bool us, Visit&& visit, int depth = 0) {
    size_t position = 0;
    auto at = [&](size_t index) { return index < text.size() ? text[index] : '0'; };
    while (position < text.size()) {
        DateCode code;
        code.flags = flags;
        const char c = text[position];
        switch (c) {
            case 'Y':
            case 'H':
            case 'I':
            case 'A':
                code.letter = c;
                code.digit = at(position + 1);
                position += 2;
                break;
            case 'M':
            case 'D':
                code.letter = c;
                code.digit = at(position + 1);
                if (code.digit == '1' || code.digit == '2') {
                    position += 2;
                } else {
                    code.third = at(position + 2);
                    position += 3;
                }
                break;
            case 'S':
                code.letter = c;
                code.digit = at(position + 1);
                code.third = at(position + 2);
                position += 3;
                break;
            case 'G':
                if (depth == 0) {
                    const MaskView view(
                        DefaultDateFormat(DateFormatOfGeneral(at(position + 1)), us));
                    ForEachDateCode(view.Text(0), view.Flags(0), us, visit, 1);
                }
                position += 2;
                continue;
            case '\\':
                code.literal = text.substr(position + 1, 1);
                position += 2;
                break;
            default:
                code.literal = text.substr(position, 1);
                ++position;
                break;
        }
        visit(code);
    }
}

// The text of a quoted element (as ForEachNumberElement passes it) without its quotes, a
// doubled quote standing for one.
std::string UnquoteLiteral(std::string_view element);

// Appends what a literal element of a number section shows: "$" the locale's currency, a
// backslash escape its character, a "*" fill nothing, a quoted text without its quotes,
// anything else as it stands. Formatting and measuring both show literals this way.
void AppendLiteralElement(std::string_view element, const LocaleRecord& locale, std::string& out);

// 1252 case mapping used by masks and the reader.
char UpperChar(char c);
char LowerChar(char c);

// '#', 'Z', '0', '9', '?' (upper-cased)
inline bool IsDigitPosition(char c) {
    return c == '#' || c == 'Z' || c == '0' || c == '9' || c == '?';
}

// What an element of a compiled number section stands for, as ForEachNumberCode tells it.
enum class NumberElementKind : uint8_t {
    DigitPosition,  // '#', 'Z', '0', '9' or '?'
    DecimalPoint,   // '.'
    Exponent,       // "E0+", "E1-": the letter's case and whether "+" is shown
    Literal,        // shown as AppendLiteralElement shows it
};

// ForEachNumberElement with each element's kind: visit(kind, element). Formatting and
// measuring walk number sections through this one routine.
template <class Visit>
void ForEachNumberCode(std::string_view text, Visit&& visit) {
    ForEachNumberElement(text, [&](std::string_view element) {
        const char c = element[0];
        NumberElementKind kind = NumberElementKind::Literal;
        if (element.size() == 1 && IsDigitPosition(c)) {
            kind = NumberElementKind::DigitPosition;
        } else if (c == '.') {
            kind = NumberElementKind::DecimalPoint;
        } else if (c == 'E' && element.size() == 3) {
            kind = NumberElementKind::Exponent;
        }
        visit(kind, element);
    });
}

}  // namespace krutil::convert
