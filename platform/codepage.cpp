// Windows ANSI (1252) case mapping and collation, ANSI <-> OEM (437 or 850) conversion and
// ANSI <-> UTF-8. Every table is built at compile time from the Unicode value of each byte
// of each code page, so a conversion is one lookup; characters a page cannot hold get a
// best-fit substitute (the base letter without its accent, '+', '-', '|' for box drawing)
// and '?' only when nothing fits.
#include "platform/codepage.h"

#include <array>
#include <atomic>
#include <cstring>

namespace platform {

namespace {

// ---- Unicode values of the code pages -------------------------------------------------

// 1252 bytes 0x80-0x9F; 0xA0-0xFF are Latin-1 itself. The five bytes 1252 leaves undefined
// (0x81, 0x8D, 0x8F, 0x90, 0x9D) stand for the C1 controls of the same value.
constexpr char16_t kAnsiHigh[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98
};

// Code page 437 (IBM PC), bytes 0x80-0xFF.
constexpr char16_t kCp437High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 98
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C8
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D8
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // E8
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // F8
};

// Code page 850 (multilingual Latin 1), bytes 0x80-0xFF.
constexpr char16_t kCp850High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x00FF, 0x00D6, 0x00DC, 0x00F8, 0x00A3, 0x00D8, 0x00D7, 0x0192,  // 98
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
    0x00BF, 0x00AE, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x00C1, 0x00C2, 0x00C0,  // B0
    0x00A9, 0x2563, 0x2551, 0x2557, 0x255D, 0x00A2, 0x00A5, 0x2510,  // B8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x00E3, 0x00C3,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x00A4,  // C8
    0x00F0, 0x00D0, 0x00CA, 0x00CB, 0x00C8, 0x0131, 0x00CD, 0x00CE,  // D0
    0x00CF, 0x2518, 0x250C, 0x2588, 0x2584, 0x00A6, 0x00CC, 0x2580,  // D8
    0x00D3, 0x00DF, 0x00D4, 0x00D2, 0x00F5, 0x00D5, 0x00B5, 0x00FE,  // E0
    0x00DE, 0x00DA, 0x00DB, 0x00D9, 0x00FD, 0x00DD, 0x00AF, 0x00B4,  // E8
    0x00AD, 0x00B1, 0x2017, 0x00BE, 0x00B6, 0x00A7, 0x00F7, 0x00B8,  // F0
    0x00B0, 0x00A8, 0x00B7, 0x00B9, 0x00B3, 0x00B2, 0x25A0, 0x00A0,  // F8
};

constexpr char16_t AnsiUnicode(uint8_t c) {
    if (c >= 0x80 && c < 0xA0) {
        return kAnsiHigh[c - 0x80];
    }
    return c;
}

// The OEM pages show glyphs for the control bytes; the only two of them that 1252 holds
// are 0x14 (pilcrow) and 0x15 (section sign), and the Windows tables carried those two
// over. Every other byte below 0x80 is ASCII.
constexpr char16_t OemUnicode(const char16_t* high, uint8_t c) {
    if (c >= 0x80) {
        return high[c - 0x80];
    }
    if (c == 0x14) {
        return 0x00B6;
    }
    if (c == 0x15) {
        return 0x00A7;
    }
    return c;
}

// ---- Best fit -------------------------------------------------------------------------

struct Fit {
    char16_t from;
    char16_t to;
};

// Substitutes for characters the other page lacks: accents dropped, typographic quotes and
// dashes made plain, box drawing made of '+', '-' and '|'. Tried once; '?' when the
// substitute is missing too.
constexpr Fit kBestFit[] = {
    // 1252 punctuation and letters of 0x80-0x9F
    {0x20AC, 'E'},
    {0x201A, ','},
    {0x0192, 'f'},
    {0x201E, '"'},
    {0x2026, '.'},
    {0x2020, '+'},
    {0x2021, '+'},
    {0x02C6, '^'},
    {0x2030, '%'},
    {0x0160, 'S'},
    {0x2039, '<'},
    {0x0152, 'O'},
    {0x017D, 'Z'},
    {0x2018, '\''},
    {0x2019, '\''},
    {0x201C, '"'},
    {0x201D, '"'},
    {0x2022, 0x00B7},
    {0x2013, '-'},
    {0x2014, '-'},
    {0x02DC, '~'},
    {0x2122, 'T'},
    {0x0161, 's'},
    {0x203A, '>'},
    {0x0153, 'o'},
    {0x017E, 'z'},
    {0x0178, 'Y'},
    // Latin-1 symbols
    {0x00A0, ' '},
    {0x00A2, 'c'},
    {0x00A4, 'o'},
    {0x00A5, 'Y'},
    {0x00A6, '|'},
    {0x00A8, '"'},
    {0x00A9, 'c'},
    {0x00AD, '-'},
    {0x00AE, 'r'},
    {0x00AF, '-'},
    {0x00B2, '2'},
    {0x00B3, '3'},
    {0x00B4, '\''},
    {0x00B7, '.'},
    {0x00B8, ','},
    {0x00B9, '1'},
    {0x00D7, 'x'},
    {0x00F7, '/'},
    {0x00AA, 'a'},
    {0x00BA, 'o'},
    // Latin-1 letters without their accents
    {0x00C0, 'A'},
    {0x00C1, 'A'},
    {0x00C2, 'A'},
    {0x00C3, 'A'},
    {0x00C4, 'A'},
    {0x00C5, 'A'},
    {0x00C6, 'A'},
    {0x00C7, 'C'},
    {0x00C8, 'E'},
    {0x00C9, 'E'},
    {0x00CA, 'E'},
    {0x00CB, 'E'},
    {0x00CC, 'I'},
    {0x00CD, 'I'},
    {0x00CE, 'I'},
    {0x00CF, 'I'},
    {0x00D0, 'D'},
    {0x00D1, 'N'},
    {0x00D2, 'O'},
    {0x00D3, 'O'},
    {0x00D4, 'O'},
    {0x00D5, 'O'},
    {0x00D6, 'O'},
    {0x00D8, 'O'},
    {0x00D9, 'U'},
    {0x00DA, 'U'},
    {0x00DB, 'U'},
    {0x00DC, 'U'},
    {0x00DD, 'Y'},
    {0x00DE, 'T'},
    {0x00DF, 's'},
    {0x00E0, 'a'},
    {0x00E1, 'a'},
    {0x00E2, 'a'},
    {0x00E3, 'a'},
    {0x00E4, 'a'},
    {0x00E5, 'a'},
    {0x00E6, 'a'},
    {0x00E7, 'c'},
    {0x00E8, 'e'},
    {0x00E9, 'e'},
    {0x00EA, 'e'},
    {0x00EB, 'e'},
    {0x00EC, 'i'},
    {0x00ED, 'i'},
    {0x00EE, 'i'},
    {0x00EF, 'i'},
    {0x00F0, 'd'},
    {0x00F1, 'n'},
    {0x00F2, 'o'},
    {0x00F3, 'o'},
    {0x00F4, 'o'},
    {0x00F5, 'o'},
    {0x00F6, 'o'},
    {0x00F8, 'o'},
    {0x00F9, 'u'},
    {0x00FA, 'u'},
    {0x00FB, 'u'},
    {0x00FC, 'u'},
    {0x00FD, 'y'},
    {0x00FE, 't'},
    {0x00FF, 'y'},
    // OEM letters and symbols
    {0x20A7, 'P'},
    {0x2310, 0x00AC},
    {0x03B1, 'a'},
    {0x0393, 'G'},
    {0x03C0, 'p'},
    {0x03A3, 'S'},
    {0x03C3, 's'},
    {0x03C4, 't'},
    {0x03A6, 'F'},
    {0x0398, 'T'},
    {0x03A9, 'O'},
    {0x03B4, 'd'},
    {0x221E, '8'},
    {0x03C6, 'f'},
    {0x03B5, 'e'},
    {0x2229, 'n'},
    {0x2261, '='},
    {0x2265, '>'},
    {0x2264, '<'},
    {0x2320, '('},
    {0x2321, ')'},
    {0x2248, '~'},
    {0x2219, 0x00B7},
    {0x221A, 'v'},
    {0x207F, 'n'},
    {0x0131, 'i'},
    {0x2017, '_'},
    // shades and blocks
    {0x2591, '#'},
    {0x2592, '#'},
    {0x2593, '#'},
    {0x2588, '#'},
    {0x2584, '#'},
    {0x258C, '#'},
    {0x2590, '#'},
    {0x2580, '#'},
    {0x25A0, '#'},
};

constexpr char16_t BestFit(char16_t u) {
    if (u == 0x2500 || u == 0x2550) {
        return '-';
    }
    if (u == 0x2502 || u == 0x2551) {
        return '|';
    }
    if (u >= 0x2500 && u < 0x2580) {
        return '+';  // corners, tees and crossings
    }
    for (const Fit& fit : kBestFit) {
        if (fit.from == u) {
            return fit.to;
        }
    }
    return 0;
}

// ---- Conversion tables ----------------------------------------------------------------

using ByteTable = std::array<uint8_t, 256>;

constexpr int FindOem(const char16_t* high, char16_t u) {
    if (u < 0x80) {
        return u;
    }
    for (int c = 0x80; c < 0x100; ++c) {
        if (high[c - 0x80] == u) {
            return c;
        }
    }
    if (u == 0x00B6) {
        return 0x14;
    }
    if (u == 0x00A7) {
        return 0x15;
    }
    return -1;
}

constexpr int FindAnsi(char16_t u) {
    if (u < 0x80 || (u >= 0xA0 && u < 0x100)) {
        return u;
    }
    for (int c = 0x80; c < 0xA0; ++c) {
        if (kAnsiHigh[c - 0x80] == u) {
            return c;
        }
    }
    return -1;
}

constexpr ByteTable BuildAnsiToOem(const char16_t* high) {
    ByteTable table{};
    for (int c = 0; c < 0x100; ++c) {
        char16_t u = AnsiUnicode(static_cast<uint8_t>(c));
        // ASCII passes unchanged, control bytes included (0x14 and 0x15 too).
        int oem = c < 0x80 ? c : FindOem(high, u);
        if (oem < 0) {
            char16_t fit = BestFit(u);
            oem = fit != 0 ? FindOem(high, fit) : -1;
        }
        table[c] = static_cast<uint8_t>(oem < 0 ? '?' : oem);
    }
    return table;
}

constexpr ByteTable BuildOemToAnsi(const char16_t* high) {
    ByteTable table{};
    for (int c = 0; c < 0x100; ++c) {
        char16_t u = OemUnicode(high, static_cast<uint8_t>(c));
        int ansi = FindAnsi(u);
        if (ansi < 0) {
            char16_t fit = BestFit(u);
            ansi = fit != 0 ? FindAnsi(fit) : -1;
        }
        table[c] = static_cast<uint8_t>(ansi < 0 ? '?' : ansi);
    }
    return table;
}

constexpr ByteTable kAnsiToCp437 = BuildAnsiToOem(kCp437High);
constexpr ByteTable kCp437ToAnsi = BuildOemToAnsi(kCp437High);
constexpr ByteTable kAnsiToCp850 = BuildAnsiToOem(kCp850High);
constexpr ByteTable kCp850ToAnsi = BuildOemToAnsi(kCp850High);

// Printable ASCII reads the same in either OEM page and in ANSI, which lets the conversion of
// records pass runs of it unchanged.
constexpr bool PrintableAsciiMapsToItself(const ByteTable& table) {
    for (int c = 0x20; c < 0x80; ++c) {
        if (table[static_cast<size_t>(c)] != c) {
            return false;
        }
    }
    return true;
}

static_assert(PrintableAsciiMapsToItself(kCp437ToAnsi) && PrintableAsciiMapsToItself(kCp850ToAnsi));

std::atomic<uint16_t> oemPage{static_cast<uint16_t>(OemCodePage::Cp437)};

const ByteTable& AnsiToOemTable() {
    return oemPage.load(std::memory_order_relaxed) == static_cast<uint16_t>(OemCodePage::Cp850)
               ? kAnsiToCp850
               : kAnsiToCp437;
}

const ByteTable& OemToAnsiTable() {
    return oemPage.load(std::memory_order_relaxed) == static_cast<uint16_t>(OemCodePage::Cp850)
               ? kCp850ToAnsi
               : kCp437ToAnsi;
}

// ---- Case -----------------------------------------------------------------------------

constexpr bool IsAnsiLower(int c) {
    return (c >= 'a' && c <= 'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7);
}

constexpr bool IsAnsiUpper(int c) {
    return (c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7);
}

constexpr ByteTable BuildUpper() {
    ByteTable table{};
    for (int c = 0; c < 0x100; ++c) {
        table[c] = static_cast<uint8_t>(IsAnsiLower(c) ? c - 0x20 : c);
    }
    return table;
}

constexpr ByteTable BuildLower() {
    ByteTable table{};
    for (int c = 0; c < 0x100; ++c) {
        table[c] = static_cast<uint8_t>(IsAnsiUpper(c) ? c + 0x20 : c);
    }
    return table;
}

constexpr ByteTable kUpper = BuildUpper();
constexpr ByteTable kLower = BuildLower();

// ---- Collation ------------------------------------------------------------------------
//
// Strings compare in three passes over their collation elements; a later pass counts only
// when the earlier ones tie:
//   1. primary: the base character.  Order of the classes:
//        controls (0x01-0x1F, 0x7F and the five undefined bytes), by byte value
//        space and punctuation/symbols: ASCII ones by byte value, then 1252 0x80-0xBF,
//          0xD7 and 0xF7 by byte value (no-break space counts as space)
//        digits 0-9 (superscripts 1, 2, 3 count as their digit)
//        letters A-Z; accented letters count as their base letter; 'ß' counts as "ss",
//          'æ' as "ae", 'œ' as "oe", 'þ' as "th"; 'ƒ' is f, 'ð' is d, 'ª' a, 'º' o
//      A string that is a prefix of another sorts first.
//   2. secondary: the accent, plain first, then acute, grave, circumflex, ring,
//      diaeresis, tilde, cedilla, stroke, caron, ligature/expansion, other marks.
//   3. tertiary: lower case before upper case.
// A final byte comparison makes the order total (only the case-blind form may return 0
// for different strings: those that differ in case alone).

enum Accent : uint8_t {
    kPlain = 0,
    kAcute,
    kGrave,
    kCircumflex,
    kRing,
    kDiaeresis,
    kTilde,
    kCedilla,
    kStroke,
    kCaron,
    kLigature,
    kOtherMark,
};

struct Collation {
    uint8_t primary = 0;  // 0: no element (only the terminator)
    uint8_t second = 0;   // primary of an expansion's second element, or 0
    uint8_t accent = kPlain;
    uint8_t upper = 0;  // tertiary weight
};

struct LetterInfo {
    uint8_t byte;
    char base;    // lower-case base letter
    char second;  // second letter of an expansion, or 0
    uint8_t accent;
};

// Every 1252 letter outside a-z and A-Z, written by its lower-case (or only) form; the
// upper-case partner is found through the case table.
constexpr LetterInfo kLetters[] = {
    {0x83, 'f', 0, kOtherMark},  {0x9A, 's', 0, kCaron},      {0x9C, 'o', 'e', kLigature},
    {0x9E, 'z', 0, kCaron},      {0xAA, 'a', 0, kOtherMark},  {0xBA, 'o', 0, kOtherMark},
    {0xDF, 's', 's', kLigature}, {0xE0, 'a', 0, kGrave},      {0xE1, 'a', 0, kAcute},
    {0xE2, 'a', 0, kCircumflex}, {0xE3, 'a', 0, kTilde},      {0xE4, 'a', 0, kDiaeresis},
    {0xE5, 'a', 0, kRing},       {0xE6, 'a', 'e', kLigature}, {0xE7, 'c', 0, kCedilla},
    {0xE8, 'e', 0, kGrave},      {0xE9, 'e', 0, kAcute},      {0xEA, 'e', 0, kCircumflex},
    {0xEB, 'e', 0, kDiaeresis},  {0xEC, 'i', 0, kGrave},      {0xED, 'i', 0, kAcute},
    {0xEE, 'i', 0, kCircumflex}, {0xEF, 'i', 0, kDiaeresis},  {0xF0, 'd', 0, kStroke},
    {0xF1, 'n', 0, kTilde},      {0xF2, 'o', 0, kGrave},      {0xF3, 'o', 0, kAcute},
    {0xF4, 'o', 0, kCircumflex}, {0xF5, 'o', 0, kTilde},      {0xF6, 'o', 0, kDiaeresis},
    {0xF8, 'o', 0, kStroke},     {0xF9, 'u', 0, kGrave},      {0xFA, 'u', 0, kAcute},
    {0xFB, 'u', 0, kCircumflex}, {0xFC, 'u', 0, kDiaeresis},  {0xFD, 'y', 0, kAcute},
    {0xFE, 't', 'h', kLigature}, {0xFF, 'y', 0, kDiaeresis},
};

// Upper-case partners that the case table leaves alone (1252 0x80-0x9F and 0xFF keep
// their case under AnsiUpper, but still sort as capitals).
constexpr struct {
    uint8_t upper;
    uint8_t lower;
} kExtraCapitals[] = {{0x8A, 0x9A}, {0x8C, 0x9C}, {0x8E, 0x9E}, {0x9F, 0xFF}};

constexpr bool IsUndefinedAnsi(int c) {
    return c == 0x81 || c == 0x8D || c == 0x8F || c == 0x90 || c == 0x9D;
}

constexpr bool IsSymbolAnsi(int c) {
    return (c >= 0x20 && c < 0x7F && !(c >= '0' && c <= '9') && !(c >= 'A' && c <= 'Z') &&
            !(c >= 'a' && c <= 'z')) ||
           (c >= 0x80 && c < 0xC0) || c == 0xD7 || c == 0xF7;
}

using CollationTable = std::array<Collation, 256>;

constexpr CollationTable BuildCollation() {
    CollationTable table{};
    uint8_t next = 1;
    for (int c = 1; c < 0x100; ++c) {  // controls
        if (c < 0x20 || c == 0x7F || IsUndefinedAnsi(c)) {
            table[c].primary = next++;
        }
    }
    for (int c = 0x20; c < 0x100; ++c) {  // punctuation and symbols
        if (IsSymbolAnsi(c) && !IsUndefinedAnsi(c) && table[c].primary == 0) {
            table[c].primary = next++;
        }
    }
    // Letters and superscript digits claimed the symbol weights above; they are set again
    // below. No-break space sorts as space with a mark.
    table[0xA0] = {table[' '].primary, 0, kOtherMark, 0};
    uint8_t digitBase = next;
    for (int digit = 0; digit < 10; ++digit) {
        table['0' + digit] = {static_cast<uint8_t>(next++), 0, kPlain, 0};
    }
    table[0xB9] = {static_cast<uint8_t>(digitBase + 1), 0, kOtherMark, 0};
    table[0xB2] = {static_cast<uint8_t>(digitBase + 2), 0, kOtherMark, 0};
    table[0xB3] = {static_cast<uint8_t>(digitBase + 3), 0, kOtherMark, 0};
    uint8_t letterBase = next;
    auto letter = [&](char lower) { return static_cast<uint8_t>(letterBase + (lower - 'a')); };
    for (char lower = 'a'; lower <= 'z'; ++lower) {
        table[static_cast<uint8_t>(lower)] = {letter(lower), 0, kPlain, 0};
        table[static_cast<uint8_t>(lower - 0x20)] = {letter(lower), 0, kPlain, 1};
    }
    for (const LetterInfo& info : kLetters) {
        Collation weight{letter(info.base), info.second != 0 ? letter(info.second) : uint8_t{0},
                         info.accent, 0};
        table[info.byte] = weight;
        uint8_t upper = kUpper[info.byte];
        for (const auto& extra : kExtraCapitals) {
            if (extra.lower == info.byte) {
                upper = extra.upper;
            }
        }
        if (upper != info.byte) {
            weight.upper = 1;
            table[upper] = weight;
        }
    }
    return table;
}

constexpr CollationTable kCollation = BuildCollation();

// Walks the collation elements of a string: one per byte, two for an expansion.
class Elements {
public:
    explicit Elements(const uint8_t* text) : text_(text) {}

    // The next element, or null at the end; primary is the element's primary weight.
    const Collation* Next(uint8_t* primary) {
        if (*text_ == 0) {
            return nullptr;
        }
        const Collation* entry = &kCollation[*text_];
        if (expanded_) {
            *primary = entry->second;
            expanded_ = false;
            ++text_;
        } else {
            *primary = entry->primary;
            expanded_ = entry->second != 0;
            if (!expanded_) {
                ++text_;
            }
        }
        return entry;
    }

private:
    const uint8_t* text_;
    bool expanded_ = false;
};

enum class Level { Primary, Accent, Case };

// One pass; a string that runs out first sorts first.
int ComparePass(const uint8_t* first, const uint8_t* second, Level level) {
    Elements a(first);
    Elements b(second);
    for (;;) {
        uint8_t primaryA = 0;
        uint8_t primaryB = 0;
        const Collation* x = a.Next(&primaryA);
        const Collation* y = b.Next(&primaryB);
        if (x == nullptr || y == nullptr) {
            return (x != nullptr) - (y != nullptr);
        }
        uint8_t weightA = level == Level::Primary  ? primaryA
                          : level == Level::Accent ? x->accent
                                                   : x->upper;
        uint8_t weightB = level == Level::Primary  ? primaryB
                          : level == Level::Accent ? y->accent
                                                   : y->upper;
        if (weightA != weightB) {
            return weightA < weightB ? -1 : 1;
        }
    }
}

int Collate(const char* first, const char* second, bool withCase) {
    const char* textA = first != nullptr ? first : "";
    const char* textB = second != nullptr ? second : "";
    int bytes = std::strcmp(textA, textB);
    if (bytes == 0) {
        return 0;
    }
    auto a = reinterpret_cast<const uint8_t*>(textA);
    auto b = reinterpret_cast<const uint8_t*>(textB);
    for (Level level : {Level::Primary, Level::Accent, Level::Case}) {
        if (level == Level::Case && !withCase) {
            return 0;
        }
        if (int result = ComparePass(a, b, level); result != 0) {
            return result;
        }
    }
    return bytes < 0 ? -1 : 1;
}

// ---- UTF-8 ----------------------------------------------------------------------------

void AppendUtf8(std::string& out, char16_t u) {
    if (u < 0x80) {
        out.push_back(static_cast<char>(u));
    } else if (u < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (u >> 6)));
        out.push_back(static_cast<char>(0x80 | (u & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xE0 | (u >> 12)));
        out.push_back(static_cast<char>(0x80 | ((u >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (u & 0x3F)));
    }
}

// Decodes one well-formed sequence at text[0..]; returns its length, or 0 when the bytes
// there do not start one (stray continuation, overlong form, surrogate, beyond U+10FFFF,
// cut short).
size_t DecodeUtf8(std::string_view text, uint32_t* code) {
    auto byte = [&](size_t at) { return static_cast<uint8_t>(text[at]); };
    uint8_t lead = byte(0);
    size_t length = 0;
    uint32_t value = 0;
    uint32_t minimum = 0;
    if (lead < 0x80) {
        *code = lead;
        return 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        value = lead & 0x1F;
        minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        value = lead & 0x0F;
        minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        value = lead & 0x07;
        minimum = 0x10000;
    } else {
        return 0;
    }
    if (text.size() < length) {
        return 0;
    }
    for (size_t at = 1; at < length; ++at) {
        if ((byte(at) & 0xC0) != 0x80) {
            return 0;
        }
        value = (value << 6) | (byte(at) & 0x3F);
    }
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        return 0;
    }
    *code = value;
    return length;
}

}  // namespace

uint8_t AnsiUpperChar(uint8_t c) {
    return kUpper[c];
}

uint8_t AnsiLowerChar(uint8_t c) {
    return kLower[c];
}

char* AnsiUpper(char* text) {
    for (char* at = text; *at != 0; ++at) {
        *at = static_cast<char>(kUpper[static_cast<uint8_t>(*at)]);
    }
    return text;
}

char* AnsiLower(char* text) {
    for (char* at = text; *at != 0; ++at) {
        *at = static_cast<char>(kLower[static_cast<uint8_t>(*at)]);
    }
    return text;
}

void AnsiUpperBuff(char* text, size_t length) {
    for (size_t at = 0; at < length; ++at) {
        text[at] = static_cast<char>(kUpper[static_cast<uint8_t>(text[at])]);
    }
}

void AnsiLowerBuff(char* text, size_t length) {
    for (size_t at = 0; at < length; ++at) {
        text[at] = static_cast<char>(kLower[static_cast<uint8_t>(text[at])]);
    }
}

int AnsiCompare(const char* first, const char* second) {
    return Collate(first, second, true);
}

int AnsiCompareNoCase(const char* first, const char* second) {
    return Collate(first, second, false);
}

void SetOemCodePage(OemCodePage page) {
    oemPage.store(static_cast<uint16_t>(page), std::memory_order_relaxed);
}

OemCodePage GetOemCodePage() {
    return static_cast<OemCodePage>(oemPage.load(std::memory_order_relaxed));
}

uint8_t AnsiToOemChar(uint8_t c) {
    return AnsiToOemTable()[c];
}

uint8_t OemToAnsiChar(uint8_t c) {
    return OemToAnsiTable()[c];
}

void AnsiToOemBuff(const char* source, char* destination, size_t length) {
    const ByteTable& table = AnsiToOemTable();
    for (size_t at = 0; at < length; ++at) {
        destination[at] = static_cast<char>(table[static_cast<uint8_t>(source[at])]);
    }
}

void OemToAnsiBuff(const char* source, char* destination, size_t length) {
    const ByteTable& table = OemToAnsiTable();
    size_t at = 0;
    // Eight bytes at a time while all of them are printable ASCII (none at or above 0x80,
    // none below 0x20), which maps to itself; any other word goes through the table.
    constexpr uint64_t kHigh = 0x8080808080808080ull;
    constexpr uint64_t kSpaces = 0x2020202020202020ull;
    for (; at + 8 <= length; at += 8) {
        uint64_t word = 0;
        std::memcpy(&word, source + at, sizeof word);
        if (((word & kHigh) | ((word - kSpaces) & ~word & kHigh)) == 0) {
            if (destination != source) {
                std::memcpy(destination + at, &word, sizeof word);
            }
            continue;
        }
        for (size_t index = at; index < at + 8; ++index) {
            destination[index] = static_cast<char>(table[static_cast<uint8_t>(source[index])]);
        }
    }
    for (; at < length; ++at) {
        destination[at] = static_cast<char>(table[static_cast<uint8_t>(source[at])]);
    }
}

void AnsiToOem(const char* source, char* destination) {
    size_t length = std::strlen(source);
    AnsiToOemBuff(source, destination, length + 1);  // the terminator maps to itself
}

void OemToAnsi(const char* source, char* destination) {
    size_t length = std::strlen(source);
    OemToAnsiBuff(source, destination, length + 1);
}

std::string AnsiToUtf8(std::string_view ansi) {
    std::string out;
    out.reserve(ansi.size());
    for (char c : ansi) {
        AppendUtf8(out, AnsiUnicode(static_cast<uint8_t>(c)));
    }
    return out;
}

std::string Utf8ToAnsi(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    while (!utf8.empty()) {
        uint32_t code = 0;
        size_t length = DecodeUtf8(utf8, &code);
        if (length == 0) {
            out.push_back('?');  // one for each byte that starts no character
            utf8.remove_prefix(1);
            continue;
        }
        utf8.remove_prefix(length);
        int ansi = -1;
        if (code < 0x80 || (code >= 0xA0 && code < 0x100)) {
            ansi = static_cast<int>(code);
        } else if (code < 0xFFFF) {
            for (int c = 0x80; c < 0xA0; ++c) {
                if (kAnsiHigh[c - 0x80] == code) {
                    ansi = c;
                }
            }
        }
        out.push_back(ansi < 0 ? '?' : static_cast<char>(ansi));
    }
    return out;
}

}  // namespace platform
