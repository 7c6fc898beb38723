// The mask compiler: the compiled texts, flags and counts of every element kind, the
// general formats by type and width, the default date formats, every compile error with
// its offending character, and the bound of the 200-byte record.
#include "krutil/convert/mask.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>

#include "krutil/convert/mask_test_support.h"
#include "krutil/convert/value_types.h"

namespace krutil::convert {
namespace {

using testing::MaskFixture;

// Compiles masks with the fixture's Compile or CompileMask and reads the finished record back
// through MaskView; failures are checked by return code and stored last error. SetUp gives each
// test its own Windows folder and fresh locale settings, so a test that depends on WIN.INI writes
// it first with WriteWinIni, which also rereads the settings. The later tests cover the walkers
// that split a compiled text and the default date formats.
class MaskTest : public MaskFixture {};

// One mask with the record it must compile to. Texts are given for all four sections, but flags,
// counts and power only for the first, so a row about a later section shows it through its text
// alone. A null mask is a valid input here.
struct CompiledCase {
    const char* mask;
    int16_t type;
    uint32_t width;
    std::array<const char*, 4> texts;
    uint16_t flags0;
    int16_t integers0;
    int16_t decimals0;
    // Net power of ten from the mask: 2 for a percent sign or [s*100], -3 for [S/1000], 0 without
    // scaling.
    int16_t power0;
};

const uint32_t kDecimal72 = MakeDecimalWidth(7, 2);

TEST_F(MaskTest, CompiledTextsFlagsAndCounts) {
    // Date rows turn runs of letters into a letter with digits: dddd is D40, Dddd is D41, and mm
    // behind hh: is I2, not M2. Literal letters and backslashes get a backslash so that they are
    // not taken for codes, whereas \- becomes a plain hyphen. Fractions of a second stop at six
    // digits, so S.SSSSSSSS gives S16. For general decimals a negative scale adds integer
    // positions: precision 3 and scale -2 give 3 + 2 = 5.
    const CompiledCase cases[] = {
        {"#,##0.00",
         kTypeFloat64,
         0,
         {"###0.00", "", "", ""},
         kFlagNumber | kFlagGrouping,
         4,
         2,
         0},
        {"  0.0", kTypeFloat64, 0, {"0.0", "", "", ""}, kFlagNumber, 1, 1, 0},
        {"#.##%", kTypeFloat64, 0, {"#.##%", "", "", ""}, kFlagNumber, 1, 2, 2},
        {"#,##0[S/1000]",
         kTypeInt32,
         0,
         {"###0", "", "", ""},
         kFlagNumber | kFlagGrouping,
         4,
         0,
         -3},
        {"[s*100]0", kTypeInt32, 0, {"0", "", "", ""}, kFlagNumber, 1, 0, 2},
        {"[US]#,##0.00",
         kTypeFloat64,
         0,
         {"###0.00", "", "", ""},
         kFlagNumber | kFlagGrouping | kFlagUs,
         4,
         2,
         0},
        {"[Farbe]0", kTypeInt32, 0, {"0", "", "", ""}, kFlagNumber, 1, 0, 0},
        {"0.00E+00",
         kTypeFloat64,
         0,
         {"0.00E0+00", "", "", ""},
         kFlagNumber | kFlagScientific,
         1,
         2,
         0},
        {"0.00e-0",
         kTypeFloat64,
         0,
         {"0.00E1-0", "", "", ""},
         kFlagNumber | kFlagScientific,
         1,
         2,
         0},
        {"zz9?", kTypeInt32, 0, {"ZZ9?", "", "", ""}, kFlagNumber, 4, 0, 0},
        {"*x$ (#) +-", kTypeInt32, 0, {"*x$ (#) +-", "", "", ""}, kFlagNumber, 1, 0, 0},
        {"0 'St\xFC''ck' \\k",
         kTypeInt32,
         0,
         {"0 'St\xFC''ck' \\k", "", "", ""},
         kFlagNumber,
         1,
         0,
         0},
        {"0.00;(0.00);\"zero\"",
         kTypeFloat64,
         0,
         {"0.00", "(0.00)", "\"zero\"", ""},
         kFlagNumber,
         1,
         2,
         0},
        {"0; G; [US] GF", kTypeFloat64, 0, {"0", "G1", "G7", ""}, kFlagNumber, 1, 0, 0},
        {"0;;0.0;#;ignored", kTypeFloat64, 0, {"0", "", "0.0", "#"}, kFlagNumber, 1, 0, 0},
        // general formats by type and width
        {nullptr, kTypeInt32, 0, {"G1", "", "", ""}, kFlagNumber | kFlagGeneral, 0, 0, 0},
        {"", kTypeFloat64, 0, {"G1", "", "", ""}, kFlagNumber | kFlagGeneral, 0, 0, 0},
        {"   ", kTypeFloat32, 0, {"G1", "", "", ""}, kFlagNumber | kFlagGeneral, 0, 0, 0},
        {"g", kTypeDecimal, kDecimal72, {"####0.00", "", "", ""}, kFlagNumber, 5, 2, 0},
        {"G", kTypeDecimal, MakeDecimalWidth(2, 2), {"0.00", "", "", ""}, kFlagNumber, 1, 2, 0},
        {"GN", kTypeDecimal, MakeDecimalWidth(3, -2), {"####0", "", "", ""}, kFlagNumber, 5, 0, 0},
        {"GF", kTypeFloat64, 0, {"G7", "", "", ""}, kFlagNumber | kFlagGeneral, 0, 0, 0},
        {"gc",
         kTypeFloat64,
         0,
         {"G8", "", "", ""},
         kFlagNumber | kFlagGeneral | kFlagGrouping,
         0,
         0,
         0},
        {"G",
         kTypeDate,
         kDateWidthDate,
         {"G2", "", "", ""},
         kFlagGeneral | kDatePartFlags,
         0,
         0,
         0},
        {"G",
         kTypeDate,
         kDateWidthFull,
         {"G3", "", "", ""},
         kFlagGeneral | kDatePartFlags | kFlagHour | kFlagMinute | kFlagSecond,
         0,
         0,
         0},
        {"G",
         kTypeDate,
         kDateWidthTime,
         {"G6", "", "", ""},
         kFlagGeneral | kFlagHour | kFlagMinute | kFlagSecond,
         0,
         0,
         0},
        {"GL", kTypeInt32, 0, {"G4", "", "", ""}, kFlagGeneral | kDatePartFlags, 0, 0, 0},
        {"GLT",
         kTypeDate,
         0,
         {"G5", "", "", ""},
         kFlagGeneral | kDatePartFlags | kFlagHour | kFlagMinute | kFlagSecond,
         0,
         0,
         0},
        {"GDT  ",
         kTypeDate,
         0,
         {"G3", "", "", ""},
         kFlagGeneral | kDatePartFlags | kFlagHour | kFlagMinute | kFlagSecond,
         0,
         0,
         0},
        {"GN", kTypeDate, 0, {"#######0.########", "", "", ""}, kFlagNumber | kFlagJulian, 8, 8, 0},
        {"J",
         kTypeFloat64,
         0,
         {"#######0.########", "", "", ""},
         kFlagNumber | kFlagJulian,
         8,
         8,
         0},
        // date sections
        {"dddd, d. MMMM yyyy",
         kTypeDate,
         0,
         {"D40, D1. M42 Y4", "", "", ""},
         kFlagDay | kFlagMonth | kFlagYear | kFlagDayAfter,
         0,
         0,
         0},
        {"Dddd, Mmmm d, yyyy",
         kTypeDate,
         0,
         {"D41, M41 D1, Y4", "", "", ""},
         kFlagDay | kFlagMonth | kFlagYear | kFlagDayAfter,
         0,
         0,
         0},
        {"DD\\-MM\\-YY",
         kTypeDate,
         0,
         {"D2-M2-Y2", "", "", ""},
         kFlagDay | kFlagMonth | kFlagYear | kFlagDayAfter,
         0,
         0,
         0},
        {"y yyy mmmmmm",
         kTypeDate,
         0,
         {"Y2 Y4 M40", "", "", ""},
         kFlagMonth | kFlagYear | kFlagDayAfter,
         0,
         0,
         0},
        {"hh:mm AM/PM",
         kTypeDate,
         0,
         {"H2:I2 A2", "", "", ""},
         kFlagHour | kFlagMinute | kFlagTwelveHour,
         0,
         0,
         0},
        {"h:mm a/p",
         kTypeDate,
         0,
         {"H1:I2 A3", "", "", ""},
         kFlagHour | kFlagMinute | kFlagTwelveHour,
         0,
         0,
         0},
        {"H:I:S.SSSSSSSS am/pm A/P",
         kTypeDate,
         0,
         {"H1:I1:S16 A4 A1", "", "", ""},
         kFlagHour | kFlagMinute | kFlagSecond | kFlagTwelveHour,
         0,
         0,
         0},
        {"hh:ii:ss.sss",
         kTypeDate,
         0,
         {"H2:I2:S23", "", "", ""},
         kFlagHour | kFlagMinute | kFlagSecond,
         0,
         0,
         0},
        {"'Tag' d \"M\\o\"",
         kTypeDate,
         0,
         {"\\T\\a\\g D1 \\M\\\\\\o", "", "", ""},
         kFlagDay,
         0,
         0,
         0},
        {"[US]mm/dd",
         kTypeInt32,
         0,
         {"M2/D2", "", "", ""},
         kFlagUs | kFlagMonth | kFlagDay | kFlagDayAfter,
         0,
         0,
         0},
    };
    for (const CompiledCase& c : cases) {
        SCOPED_TRACE(c.mask == nullptr ? "(null)" : c.mask);
        const BcvMask mask = Compile(c.mask, c.type, c.width);
        const MaskView view(mask);
        for (int section = 0; section < kMaskSections; ++section) {
            EXPECT_EQ(view.Text(section), c.texts[static_cast<size_t>(section)]) << section;
        }
        EXPECT_EQ(view.Flags(0), c.flags0);
        EXPECT_EQ(view.IntegerPositions(0), c.integers0);
        EXPECT_EQ(view.DecimalPositions(0), c.decimals0);
        EXPECT_EQ(view.Power(0), c.power0);
        // The record keeps the caller's type even where the mask is of another kind: [US]mm/dd
        // compiled for an integer stays kTypeInt32, and only its flags tell that it is a date.
        EXPECT_EQ(view.Type(), c.type);
        EXPECT_EQ(view.Width(), c.width);
    }
}

// Pins the byte positions themselves, which the accessors of MaskView would hide. Flags, integer
// positions, decimals and powers each hold four 16-bit values, one per section, from bytes 0, 14,
// 22 and 30; the texts start at 38.
TEST_F(MaskTest, RecordLayoutKeepsItsOffsets) {
    const BcvMask mask = Compile("#,##0.00%;0", kTypeDecimal, kDecimal72);
    uint8_t bytes[sizeof mask];
    std::memcpy(bytes, &mask, sizeof mask);
    EXPECT_EQ(bytes[0], kFlagNumber | kFlagGrouping);  // flags of section 1
    EXPECT_EQ(bytes[2], kFlagNumber);                  // flags of section 2
    EXPECT_EQ(bytes[8], kTypeDecimal);
    // Precision lies in the low 16 bits and scale above them: 7 + 2 * 65536 = 0x20007.
    EXPECT_EQ(bytes[10] | bytes[11] << 8 | bytes[12] << 16, 0x20007);
    EXPECT_EQ(bytes[14], 4);                                          // integer positions
    // The stored value is not the count itself, although DecimalPositions gives 2 for two
    // decimals. The cast to 16 bits restores the sign, as the bytes FF FF would otherwise read as
    // 65535.
    EXPECT_EQ(static_cast<int16_t>(bytes[22] | bytes[23] << 8), -1);  // 1 - 2 decimals
    EXPECT_EQ(bytes[30], 2);                                          // power of ten
    EXPECT_STREQ(reinterpret_cast<const char*>(bytes + 38), "###0.00%");
    // The first text has 8 characters and a terminator, 9 bytes in all, and the next section
    // follows without a gap.
    EXPECT_STREQ(reinterpret_cast<const char*>(bytes + 38 + 9), "0");
}

// A mask with its expected error code and the character named at the end of the message. Code 0
// marks a row that must compile, and an offending character of 0 a message that names none.
struct ErrorCase {
    std::string mask;
    int16_t type;
    int16_t code;
    char offending;
};

// The first section fixes the rules. Once it is a date, digits and number signs give 3522; once it
// is a number, a date element in a later section gives 3523, even if the value type is a date, as
// in 0.00;(0.00);hh:mm. A section of literals alone counts as a number, as in 'x';yy.
TEST_F(MaskTest, ErrorsAreRecordedWithTheOffendingCharacter) {
    // The limit is 79 characters after leading blanks. Scaling takes an operator and a power of
    // ten, so [S1000] lacks the operator (3505), [S*2] has a wrong factor (3506) and [S*1000 lacks
    // its closing bracket (3507).
    const ErrorCase cases[] = {
        {std::string(80, '0'), kTypeInt32, 3501, 0},
        {"  " + std::string(79, '0'), kTypeInt32, 0, 0},  // leading blanks do not count
        {"0.00E0", kTypeFloat64, 3502, 0},
        {"0.00E", kTypeFloat64, 3502, 0},
        {"0.00E+", kTypeFloat64, 3503, 0},
        {"0.00E+x", kTypeFloat64, 3503, 0},
        {"\"abc", kTypeInt32, 3504, 0},
        {"0 'it''s", kTypeInt32, 3504, 0},
        {"[S1000]0", kTypeInt32, 3505, 0},
        {"[S*2]0", kTypeInt32, 3506, 0},
        {"[S*10x]0", kTypeInt32, 3506, 0},
        {"[S*1000", kTypeInt32, 3507, 0},
        {"[Farbe", kTypeInt32, 3507, 0},
        {"YY/0", kTypeDate, 3522, '0'},
        {"DD.MM.YY;0", kTypeDate, 3522, ';'},
        {"DD $", kTypeDate, 3522, '$'},
        {"DD (", kTypeDate, 3522, '('},
        {"hh%", kTypeDate, 3522, '%'},
        {"dd*x", kTypeDate, 3522, '*'},
        {"dd E+0", kTypeDate, 3522, 'E'},
        {"dd x", kTypeDate, 3522, 'x'},
        {"dd#", kTypeDate, 3522, '#'},
        {"0.00MM", kTypeFloat64, 3523, 'M'},
        {"0x", kTypeInt32, 3523, 'x'},
        {"0/", kTypeInt32, 3523, '/'},
        {"Q", kTypeInt32, 3523, 'Q'},
        {"0.0.0", kTypeFloat64, 3523, '.'},
        // a date element or date format in a later section of a number mask
        {"0;DD", kTypeFloat64, 3523, 'D'},
        {"0.00;(0.00);hh:mm", kTypeDate, 3523, 'h'},
        {"'x';yy", kTypeInt32, 3523, 'y'},
        {"0;GD", kTypeFloat64, 3523, 'G'},
        {"0;;GT", kTypeInt32, 3523, 'G'},
        {"0;G", kTypeDate, 3523, 'G'},
        {"0;AM/PM", kTypeFloat64, 3523, 'A'},
        {"GD;DD", kTypeDate, 0, 0},  // the first section is a date: later ones are not used
        {"0;GC", kTypeFloat64, 0, 0},
        {"G0", kTypeInt32, 3524, '0'},
        {"GDx", kTypeDate, 3524, 'x'},
        {"GX", kTypeInt32, 3524, 'X'},
        {"G 'a'", kTypeInt32, 3524, '\''},
        {"G", kTypeDecimal, 3501, 0},  // with a precision of 200, below
    };
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(c.mask);
        BcvMask mask;
        // A pattern other than zero, so that zeros written by a failing compilation show up as
        // well.
        std::memset(&mask, 0xAB, sizeof mask);
        // The 200 digit positions of this precision cannot fit beside the header in a 200-byte
        // record, which forces 3501 for the one decimal row.
        const uint32_t width = c.type == kTypeDecimal ? MakeDecimalWidth(200, 0) : 0;
        const int16_t result = CompileMask(mask, c.mask.c_str(), c.type, width);
        EXPECT_EQ(result, c.code);
        if (c.code == 0) {
            continue;
        }
        EXPECT_EQ(LastErrorCode(), c.code);
        const std::string text = LastErrorText();
        if (c.offending != 0) {
            // Must be fatal, since the calls of back and substr below need a text that is not
            // empty.
            ASSERT_FALSE(text.empty());
            EXPECT_EQ(text.back(), c.offending);
            EXPECT_EQ(text.substr(text.size() - 3, 2), ": ");
        } else {
            EXPECT_NE(text.substr(text.size() - 2), ": ");
        }
        // A failed compilation leaves the caller's record untouched.
        const auto* bytes = reinterpret_cast<const uint8_t*>(&mask);
        for (size_t index = 0; index < sizeof mask; ++index) {
            ASSERT_EQ(bytes[index], 0xAB) << index;
        }
    }
}

// Compares whole messages in UTF-8, as LastErrorText converts them from the ANSI code page. In
// YY/0 the slash is accepted and the 0 is the character named.
TEST_F(MaskTest, MessageTextsAreTheLibrarysOwn) {
    BcvMask mask{};
    EXPECT_EQ(CompileMask(mask, "YY/0", kTypeDate, 0), 3522);
    EXPECT_EQ(LastErrorText(), "Ungültiges Zeichen in Datumsformat-String: 0");
    EXPECT_EQ(CompileMask(mask, std::string(80, '#').c_str(), kTypeInt32, 0), 3501);
    EXPECT_EQ(LastErrorText(), "Formatmaske darf 79 Zeichen nicht überschreiten.");
}

TEST_F(MaskTest, GeneralDecimalNeverOverrunsTheRecord) {
    // The widest decimal that still fits, and one beyond: the compiled text is bounded by
    // the record, and the bytes behind the caller's record stay untouched.
    struct Guarded {
        // The guard bytes need no alignment, so they begin directly behind the record and catch
        // the first byte written too far.
        BcvMask mask;
        uint8_t after[16];
    } guarded;

    std::memset(&guarded, 0x5A, sizeof guarded);
    EXPECT_EQ(CompileMask(guarded.mask, "G", kTypeDecimal, MakeDecimalWidth(150, 0)), 0);
    EXPECT_EQ(MaskView(guarded.mask).Text(0).size(), 150u);
    // 160 digits with 10 decimals need 150 + 1 + 10 = 161 characters. The 65535 below is the
    // largest precision that the low 16 bits of the width can carry.
    EXPECT_EQ(CompileMask(guarded.mask, "G", kTypeDecimal, MakeDecimalWidth(160, 10)), 3501);
    EXPECT_EQ(CompileMask(guarded.mask, "G", kTypeDecimal, MakeDecimalWidth(65535, 0)), 3501);
    for (uint8_t byte : guarded.after) {
        EXPECT_EQ(byte, 0x5A);
    }
}

TEST_F(MaskTest, DamagedRecordReadsStayInside) {
    BcvMask mask;
    std::memset(&mask, 'x', sizeof mask);  // no terminators at all
    const MaskView view(mask);
    // Without a terminator the first text runs to the end of the text area and no further. The
    // later sections would begin behind a terminator that is never found, so they come out empty.
    EXPECT_EQ(view.Text(0).size(), kMaskTextCapacity);
    EXPECT_TRUE(view.Text(1).empty());
    EXPECT_TRUE(view.Text(3).empty());
}

// The walkers that formatting, measuring and reading share: where each date code ends, a
// general date code replaced by its default format once (a general code inside that
// expansion stands for nothing), and the kind of each number element.
TEST_F(MaskTest, WalkersSplitCompiledTexts) {
    struct DateWalkCase {
        const char* text;
        const char* codes;  // letter, digit and third character of each code; literals in []
    };

    // A code is written with 0 for each digit the text lacks: S gives S00 and Y4 gives Y40. An
    // escaped Y is a literal, and a backslash at the very end gives an empty one, shown as []. G2
    // is not passed on itself but replaced by the codes of the US short date.
    const DateWalkCase dateCases[] = {
        {"Y4-M2-D2", "Y40[-]M20[-]D20"},
        {"D41, M30 S23A1", "D41[,][ ]M30[ ]S23A10"},
        {"H1:I2\\Y\\", "H10[:]I20[Y][]"},
        {"G2", "M20[/]D20[/]Y20"},
        {"M2", "M20"},
        {"S", "S00"},
    };
    for (const DateWalkCase& c : dateCases) {
        SCOPED_TRACE(c.text);
        std::string codes;
        ForEachDateCode(c.text, 0, true, [&](const DateCode& code) {
            if (code.letter == 0) {
                codes += "[" + std::string(code.literal) + "]";
            } else {
                codes += {code.letter, code.digit, code.third};
            }
        });
        EXPECT_EQ(codes, c.codes);
    }

    // The expansion's own flags come with its codes.
    const MaskView time(DefaultDateFormat(DateFormat::Time, true));
    std::string expanded = "G6";
    uint16_t flags = 0;
    ForEachDateCode(expanded, 0, true, [&](const DateCode& code) { flags |= code.flags; });
    EXPECT_EQ(flags, time.Flags(0));

    std::string kinds;
    ForEachNumberCode("#0.0E0+0'a'E$", [&](NumberElementKind kind, std::string_view element) {
        // Depends on the order of the enumerators: digit position, decimal point, exponent,
        // literal. Reordering them would change these letters although the walk stays the same.
        kinds += "DPEL"[static_cast<int>(kind)];
        kinds += std::to_string(element.size());
    });
    // The first E takes its digit and sign along as E0+, hence E3, and the 0 behind it is a digit
    // position again. The second E has neither and is a plain literal, while 'a' stays one element
    // of 3 characters, quotes included.
    EXPECT_EQ(kinds, "D1D1P1D1E3D1L3L1L1");
}

// The forms with a time are the date form, a blank and the time form. S20 stands for two-digit
// seconds without a fraction.
TEST_F(MaskTest, UsDefaultFormatsCompileToTheBuiltInForms) {
    struct Case {
        DateFormat format;
        const char* text;
    };

    const Case cases[] = {
        {DateFormat::ShortDate, "M2/D2/Y2"},
        {DateFormat::ShortDateTime, "M2/D2/Y2 H2:I2:S20"},
        {DateFormat::LongDate, "D41, M41 D1, Y4"},
        {DateFormat::LongDateTime, "D41, M41 D1, Y4 H2:I2:S20"},
        {DateFormat::Time, "H2:I2:S20"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(MaskView(DefaultDateFormat(c.format, true)).Text(0), c.text);
    }
}

// WriteWinIni rereads the settings after each write, so an expectation sees the file just written.
// The German dd.MM.yyyy gives D2.M2.Y4, where the US default has a two-digit year.
TEST_F(MaskTest, LocalDefaultFormatsFollowWinIni) {
    WriteWinIni(testing::kGermanWinIni);
    EXPECT_EQ(MaskView(DefaultDateFormat(DateFormat::ShortDate, false)).Text(0), "D2.M2.Y4");
    EXPECT_EQ(MaskView(DefaultDateFormat(DateFormat::LongDate, false)).Text(0), "D41, D1. M41 Y4");
    EXPECT_EQ(MaskView(DefaultDateFormat(DateFormat::Time, false)).Text(0), "H2:I2:S20");
    // A short date that does not compile falls back to the US form.
    WriteWinIni("[Intl]\nsShortDate=dd.MM.yy $\n");
    // The $ is refused in a date mask (3522 above), and then the whole setting is dropped, not
    // just that character.
    EXPECT_EQ(MaskView(DefaultDateFormat(DateFormat::ShortDate, false)).Text(0), "M2/D2/Y2");
    // Reading the settings again compiles anew.
    WriteWinIni("[Intl]\nsShortDate=yyyy-MM-dd\n");
    EXPECT_EQ(MaskView(DefaultDateFormat(DateFormat::ShortDate, false)).Text(0), "Y4-M2-D2");
}

}  // namespace
}  // namespace krutil::convert
