// The locale records and default masks from WIN.INI "Intl" (missing file, missing keys, a
// German setting), the names from the string table, and mask translation both ways.
#include "krutil/convert/locale.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "krutil/convert/value_types.h"
#include "platform/codepage.h"
#include "tests/support/windows_folder.h"

namespace krutil::convert {
namespace {

// Works because the DateFormat values run from 0 to 4, exactly the indexes of dateFormatTexts. The
// text is returned as a copy, so it stays as it was when the settings are read again.
std::string Text(DateFormat format, const LocaleSettings& settings) {
    return settings.dateFormatTexts[static_cast<size_t>(format)];
}

// Points the Windows directory at a fresh temporary folder for each test; WriteWinIni
// puts a WIN.INI there and reads the settings again.
class LocaleTest : public ::testing::Test {
protected:
    // The fresh folder must be in place before InitLocale(), which reads WIN.INI at once. In the
    // other order a test would start with settings read from wherever the Windows directory
    // pointed before.
    void SetUp() override {
        windows_.emplace();
        InitLocale();
    }

    // The locale records, mask letters and settings belong to the process, not to the fixture, so
    // whatever a test changed has to be undone here. The folder goes first, so that the closing
    // InitLocale() does not read the test's own WIN.INI again.
    void TearDown() override {
        windows_.reset();
        SetMaskLettersForTest("");  // the string table's letters again
        InitLocale();
    }

    // Writes WIN.INI (UTF-8 text converted to 1252 bytes) and reads the settings again.
    void WriteWinIni(const std::string& utf8) {
        windows_->WriteFile(platform::Utf8ToAnsi(utf8));
        ReadProfileSettings();
    }

    // Optional, so that the folder lives exactly from SetUp() to TearDown() and can be dropped
    // before the final InitLocale().
    std::optional<kr_test::ScopedWindowsFolder> windows_;
};

// The shared German settings with the rest of a full "Intl" section, after another section.
const std::string kGermanIni = std::string(
                                   "[windows]\n"
                                   "load=\n") +
                               kr_test::kGermanIntl +
                               "sLanguage=deu\n"
                               "sTime=:\n"
                               "s1159=\n"
                               "s2359=\n"
                               "iDigits=3\n"
                               "iCurrDigits=2\n"
                               "iLzero=1\n";

// The US texts "AM" and "PM" are stored in upper case, unlike the local ones, which are lowered
// when read. Names are stored in lower case because masks apply their own case codes. The first
// and last entries of the tables are checked to catch a list that is shifted by one.
TEST_F(LocaleTest, UsRecordIsFixed) {
    const LocaleRecord& us = UsLocale();
    EXPECT_EQ(us.currency, "$");
    EXPECT_EQ(us.decimalSeparator, '.');
    EXPECT_EQ(us.thousandsSeparator, ',');
    EXPECT_EQ(us.exponentLetter, 'e');
    EXPECT_EQ(us.morning, "AM");
    EXPECT_EQ(us.afternoon, "PM");
    EXPECT_EQ(us.monthNames[0], "january");
    EXPECT_EQ(us.monthNames[11], "december");
    EXPECT_EQ(us.monthAbbreviations[4], "may");
    EXPECT_EQ(us.dayNames[0], "sunday");
    EXPECT_EQ(us.dayAbbreviations[6], "sat");
    EXPECT_TRUE(us.alternativeMonthNames[0].empty());
    const LocaleSettings& settings = UsSettings();
    EXPECT_EQ(Text(DateFormat::Time, settings), "H:II:SS AM/PM");
    // The C++ literal doubles each backslash; the mask text itself is MM\/DD\/YY, with the date
    // separator escaped so that it stands for itself.
    EXPECT_EQ(Text(DateFormat::ShortDate, settings), "MM\\/DD\\/YY");
    EXPECT_EQ(Text(DateFormat::LongDate, settings), "Dddd, Mmmm d, yyyy");
}

// SetUp() leaves the folder without a WIN.INI, and this test writes none, so each value here is a
// default. The record holds "am" and "pm" in lower case while the time mask still says AM/PM: the
// mask text carries the US marker, not the record's texts.
TEST_F(LocaleTest, MissingWinIniGivesTheDefaults) {
    const LocaleRecord& local = LocalLocale();
    EXPECT_EQ(local.currency, "$");
    EXPECT_EQ(local.decimalSeparator, '.');
    EXPECT_EQ(local.thousandsSeparator, ',');
    EXPECT_EQ(local.morning, "am");
    EXPECT_EQ(local.afternoon, "pm");
    const LocaleSettings& settings = LocalSettings();
    EXPECT_TRUE(settings.twelveHourClock);
    EXPECT_EQ(settings.decimals, 2);
    EXPECT_EQ(settings.currencyDecimals, 2);
    EXPECT_EQ(Text(DateFormat::Time, settings), "H:II:SS AM/PM");
    EXPECT_EQ(Text(DateFormat::LongDate, settings), "Dddd, Mmmm d, yyyy");
    EXPECT_EQ(Text(DateFormat::LongDateTime, settings), "Dddd, Mmmm d, yyyy H:II:SS AM/PM");
    EXPECT_EQ(Text(DateFormat::ShortDate, settings), "MM\\/DD\\/YY");
    EXPECT_EQ(Text(DateFormat::ShortDateTime, settings), "MM\\/DD\\/YY H:II:SS AM/PM");
    EXPECT_EQ(settings.fixedMask, "0.00");
    EXPECT_EQ(settings.currencyPositiveMask, "$#,##0.00");
    EXPECT_EQ(settings.currencyNegativeMask, "($#,##0.00)");
}

TEST_F(LocaleTest, NamesAndMaskLettersComeFromTheStringTable) {
    const LocaleRecord& local = LocalLocale();
    // The conversion matters because the record holds 1252 bytes: "Mär" is 4 bytes in UTF-8 but 3
    // in 1252, and abbreviations are cut from their message in steps of 3 bytes.
    EXPECT_EQ(local.monthNames[2], platform::Utf8ToAnsi("März"));
    EXPECT_EQ(local.monthNames[11], "Dezember");
    EXPECT_EQ(local.monthAbbreviations[2], platform::Utf8ToAnsi("Mär"));
    EXPECT_EQ(local.monthAbbreviations[11], "Dez");
    EXPECT_EQ(local.dayNames[0], "Sonntag");
    EXPECT_EQ(local.dayNames[6], "Samstag");
    EXPECT_EQ(local.dayAbbreviations[3], "Mit");
    // An alternative name that is missing shows up as an empty string, so code that reads these
    // tables has to expect empty entries.
    for (const std::string& name : local.alternativeMonthNames) {
        EXPECT_TRUE(name.empty());
    }
    for (const std::string& name : local.alternativeDayAbbreviations) {
        EXPECT_TRUE(name.empty());
    }
    EXPECT_EQ(LocalSettings().maskLetters, "ymdhis");
}

TEST_F(LocaleTest, MissingKeysKeepTheirDefaults) {
    WriteWinIni("[Intl]\nsCurrency=DM\n");
    EXPECT_EQ(LocalLocale().currency, "DM");
    EXPECT_EQ(LocalLocale().decimalSeparator, '.');
    EXPECT_EQ(LocalLocale().thousandsSeparator, ',');
    EXPECT_EQ(Text(DateFormat::ShortDate, LocalSettings()), "MM\\/DD\\/YY");
    // The mask keeps "$" although the currency is now "DM". In default masks "$" is the
    // US-convention sign for the currency symbol, not the symbol itself.
    EXPECT_EQ(LocalSettings().currencyPositiveMask, "$#,##0.00");
}

// A key that is present but empty acts like an absent key for the separators, the date separator
// included. This is not so for s1159 and s2359, where an empty value stays empty (see
// GermanSettings).
TEST_F(LocaleTest, EmptySeparatorsFallBack) {
    WriteWinIni("[Intl]\nsDecimal=\nsThousand=\nsDate=\n");
    EXPECT_EQ(LocalLocale().decimalSeparator, '.');
    EXPECT_EQ(LocalLocale().thousandsSeparator, ',');
    EXPECT_EQ(Text(DateFormat::ShortDate, LocalSettings()), "MM\\/DD\\/YY");
}

// The default masks stay in US conventions whatever the local separators are: with ',' as the
// decimal separator the fixed mask is still "0.000", its three zeros coming from iDigits=3. Only
// the layout, the order and the digit counts follow the settings.
TEST_F(LocaleTest, GermanSettings) {
    WriteWinIni(kGermanIni);
    const LocaleRecord& local = LocalLocale();
    EXPECT_EQ(local.currency, "DM");
    EXPECT_EQ(local.decimalSeparator, ',');
    EXPECT_EQ(local.thousandsSeparator, '.');
    // "s1159=" is present and empty, so the text is empty; the default "am" applies only when the
    // key is absent.
    EXPECT_EQ(local.morning, "");
    EXPECT_EQ(local.afternoon, "");
    const LocaleSettings& settings = LocalSettings();
    EXPECT_FALSE(settings.twelveHourClock);
    EXPECT_EQ(settings.decimals, 3);
    EXPECT_EQ(Text(DateFormat::Time, settings), "HH:II:SS");
    EXPECT_EQ(Text(DateFormat::ShortDate, settings), "DD\\.MM\\.YY");
    EXPECT_EQ(Text(DateFormat::ShortDateTime, settings), "DD\\.MM\\.YY HH:II:SS");
    EXPECT_EQ(Text(DateFormat::LongDate, settings), "Dddd, d. Mmmm yyyy");
    EXPECT_EQ(settings.fixedMask, "0.000");
    EXPECT_EQ(settings.currencyPositiveMask, "#,##0.00 $");
    EXPECT_EQ(settings.currencyNegativeMask, "-#,##0.00 $");
    // Names stay those of the string table.
    EXPECT_EQ(local.monthNames[0], "Januar");
}

TEST_F(LocaleTest, DefaultMasksFromSettings) {
    struct Case {
        const char* ini;
        DateFormat format;
        const char* expected;
    };

    // iDate gives the order of the short date, and a value out of range such as 7 acts like 0. An
    // sShortDate text overrides iDate; in it the characters equal to sDate are escaped, so
    // "yyyy-MM-dd" with sDate=/ is left as it is. In sLongDate, runs of three or four letters get
    // a capital first letter (dddd becomes Dddd), while "dd MM" and quoted text are kept. The time
    // separator is not escaped.
    const Case cases[] = {
        {"iDate=1\nsDate=-\n", DateFormat::ShortDate, "DD\\-MM\\-YY"},
        {"iDate=2\nsDate=.\n", DateFormat::ShortDate, "YY\\.MM\\.DD"},
        {"iDate=0\n", DateFormat::ShortDate, "MM\\/DD\\/YY"},
        {"iDate=7\nsDate=-\n", DateFormat::ShortDate, "MM\\-DD\\-YY"},
        {"sShortDate=dd.MM.yyyy\nsDate=.\n", DateFormat::ShortDate, "dd\\.MM\\.yyyy"},
        {"sShortDate=yyyy-MM-dd\nsDate=/\n", DateFormat::ShortDate, "yyyy-MM-dd"},
        {"sShortDate=d/M/yy 'at'/\nsDate=/\n", DateFormat::ShortDate, "d\\/M\\/yy 'at'\\/"},
        {"iTime=0\niTLZero=0\nsTime=:\n", DateFormat::Time, "H:II:SS AM/PM"},
        {"iTime=1\niTLZero=0\nsTime=.\n", DateFormat::Time, "H.II.SS"},
        {"iTime=0\niTLZero=1\n", DateFormat::Time, "HH:II:SS AM/PM"},
        {"sLongDate=dddd, MMMM dd, yyyy\n", DateFormat::LongDate, "Dddd, Mmmm dd, yyyy"},
        {"sLongDate=ddd d MMM yy\n", DateFormat::LongDate, "Ddd d Mmm yy"},
        {"sLongDate=dd MM\n", DateFormat::LongDate, "dd MM"},
        {"sLongDate='dddd MMMM' dddd\n", DateFormat::LongDate, "'dddd MMMM' Dddd"},
        {"iTime=1\nsLongDate=d. MMMM\n", DateFormat::LongDateTime, "d. Mmmm H:II:SS"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ini);
        // Each case writes a complete section, so keys it does not name are back at their
        // defaults. The case "iDate=0" expects '/' although the case before it set sDate to '.'.
        WriteWinIni(std::string("[Intl]\n") + c.ini);
        EXPECT_EQ(Text(c.format, LocalSettings()), c.expected);
    }
}

TEST_F(LocaleTest, NumberAndCurrencyMasks) {
    struct Case {
        const char* ini;
        const char* fixed;
        const char* positive;
        const char* negative;
    };

    // iCurrency places the symbol in the positive mask and iNegCurr places symbol and sign in the
    // negative one, independently of each other. Values past the last layout (4 and 11) fall back
    // to layout 0. With iLzero=0 the leading "0" becomes "#", so no decimals give "$#,###". A
    // negative iDigits such as -4 counts as 0, and without decimals the point is left out too.
    const Case cases[] = {
        {"iCurrency=0\niNegCurr=0\n", "0.00", "$#,##0.00", "($#,##0.00)"},
        {"iCurrency=1\niNegCurr=1\n", "0.00", "#,##0.00$", "-$#,##0.00"},
        {"iCurrency=2\niNegCurr=2\n", "0.00", "$ #,##0.00", "$-#,##0.00"},
        {"iCurrency=3\niNegCurr=3\n", "0.00", "#,##0.00 $", "$#,##0.00-"},
        {"iNegCurr=4\n", "0.00", "$#,##0.00", "(#,##0.00$)"},
        {"iNegCurr=5\n", "0.00", "$#,##0.00", "-#,##0.00$"},
        {"iNegCurr=6\n", "0.00", "$#,##0.00", "#,##0.00-$"},
        {"iNegCurr=7\n", "0.00", "$#,##0.00", "#,##0.00$-"},
        {"iNegCurr=8\n", "0.00", "$#,##0.00", "-#,##0.00 $"},
        {"iNegCurr=9\n", "0.00", "$#,##0.00", "-$ #,##0.00"},
        {"iNegCurr=10\n", "0.00", "$#,##0.00", "#,##0.00 $-"},
        {"iNegCurr=11\niCurrency=4\n", "0.00", "$#,##0.00", "($#,##0.00)"},
        {"iLzero=0\niDigits=1\niCurrDigits=0\n", "#.0", "$#,###", "($#,###)"},
        {"iDigits=0\n", "0", "$#,##0.00", "($#,##0.00)"},
        {"iDigits=-4\n", "0", "$#,##0.00", "($#,##0.00)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ini);
        WriteWinIni(std::string("[Intl]\n") + c.ini);
        EXPECT_EQ(LocalSettings().fixedMask, c.fixed);
        EXPECT_EQ(LocalSettings().currencyPositiveMask, c.positive);
        EXPECT_EQ(LocalSettings().currencyNegativeMask, c.negative);
    }
}

// The limit is 7 bytes: the 10 letters of "VORMITTAGS" become "vormitt". Only the morning and
// afternoon texts are lowered; the currency symbol keeps its case.
TEST_F(LocaleTest, TextsAreCutToTheRecordAndLowerCased) {
    WriteWinIni("[Intl]\nsCurrency=ABCDEFGHIJ\ns1159=VORMITTAGS\ns2359=Nachm\n");
    EXPECT_EQ(LocalLocale().currency, "ABCDEFG");
    EXPECT_EQ(LocalLocale().morning, "vormitt");
    EXPECT_EQ(LocalLocale().afternoon, "nachm");
}

// The states are set by hand here in place of the mask compiler. A Failed slot must be reset as
// well, because the new settings may give a text that does compile.
TEST_F(LocaleTest, ReadingAgainResetsTheCompiledFormats) {
    CompiledFormat& format = LocalCompiledFormat(DateFormat::ShortDate);
    format.state = CompileState::Compiled;
    // A marker to show that the mask contents are cleared too, not just the state.
    format.mask.opaque[0] = 42;
    LocalCompiledFormat(DateFormat::Time).state = CompileState::Failed;
    WriteWinIni("[Intl]\niDate=1\n");
    EXPECT_EQ(LocalCompiledFormat(DateFormat::ShortDate).state, CompileState::NotCompiled);
    EXPECT_EQ(LocalCompiledFormat(DateFormat::ShortDate).mask.opaque[0], 0u);
    EXPECT_EQ(LocalCompiledFormat(DateFormat::Time).state, CompileState::NotCompiled);
    EXPECT_EQ(Text(DateFormat::ShortDate, LocalSettings()), "DD\\/MM\\/YY");
}

// One pair of equivalent masks with the value type and width passed to the translation. The local
// text is UTF-8 and is converted to 1252 before use. Depending on the table, either column can be
// the input.
struct TranslationCase {
    const char* us;
    int16_t type;
    uint32_t width;
    const char* local;
};

// Set roundTrip only for pairs that reverse exactly: "HH:MM" becomes "HH:II", which translates
// back to "HH:II", not "HH:MM". A failing ASSERT leaves this helper and skips the remaining cases,
// but the calling test goes on.
void ExpectTranslations(const TranslationCase* cases, size_t count, bool roundTrip) {
    for (size_t index = 0; index < count; ++index) {
        const TranslationCase& c = cases[index];
        SCOPED_TRACE(c.us);
        char out[kMaxMaskLength + 1];
        ASSERT_EQ(UsToLocal(out, c.us, c.type, c.width), 0);
        EXPECT_STREQ(out, platform::Utf8ToAnsi(c.local).c_str());
        if (roundTrip) {
            ASSERT_EQ(LocalToUs(out, platform::Utf8ToAnsi(c.local).c_str(), c.type, c.width), 0);
            EXPECT_STREQ(out, c.us);
        }
    }
}

TEST_F(LocaleTest, GermanMaskTranslationBothWays) {
    std::string ini = kGermanIni;
    // The 7 is the length of "s1159=\n" with its line break, so the whole line is replaced. The
    // shared settings leave both texts empty, and the AM/PM cases below need real ones. If the
    // line were not found, replace() would throw.
    ini.replace(ini.find("s1159=\n"), 7, "s1159=vorm\n");
    ini.replace(ini.find("s2359=\n"), 7, "s2359=nachm\n");
    WriteWinIni(ini);
    // For number types '.' and ',' change places and "$" becomes the currency text. Quoted text,
    // bracketed parts and escaped characters are copied: in "\.0.0" only the second point changes.
    // The AM/PM marker takes the local texts in its own case, and A/P takes their first letters.
    // MM after an hour comes out as II even though the mask letters are the US ones.
    const TranslationCase cases[] = {
        {"#,##0.00", kTypeFloat64, 0, "#.##0,00"},
        {"#,##0.00;(#,##0.00);'null'", kTypeDecimal, 0, "#.##0,00;(#.##0,00);'null'"},
        {"$#,##0.00", kTypeInt32, 0, "DM#.##0,00"},
        {"0.00 $", kTypeFloat32, 0, "0,00 DM"},
        {"'1,5.'0.0", kTypeFloat64, 0, "'1,5.'0,0"},
        {"\"a.b\"0.0", kTypeFloat64, 0, "\"a.b\"0,0"},
        {"\\.0.0", kTypeInt16, 0, "\\.0,0"},
        {"0.00[S/1000]", kTypeFloat64, 0, "0,00[S/1000]"},
        {"0.00E+00", kTypeFloat64, 0, "0,00E+00"},
        {"#,##0.00", kTypeChar, 10, "#,##0.00"},  // text masks keep their separators
        {"DD.MM.YYYY", kTypeDate, 9, "DD.MM.YYYY"},
        {"HH:MM AM/PM", kTypeDate, 25, "HH:II VORM/NACHM"},
        {"hh:mm am/pm", kTypeDate, 25, "hh:ii vorm/nachm"},
        {"H:MM A/P", kTypeDate, 25, "H:II V/N"},
        {"G", kTypeFloat64, 0, "G"},
        {"GC", kTypeFloat64, 0, "GC"},
    };
    ExpectTranslations(cases, std::size(cases), false);

    // Back to US conventions.
    const TranslationCase back[] = {
        {"#,##0.00", kTypeFloat64, 0, "#.##0,00"},
        {"$#,##0.00", kTypeInt32, 0, "DM#.##0,00"},
        {"$#,##0.00", kTypeInt32, 0, "dm#.##0,00"},
        {"0.00;(0.00)", kTypeDecimal, 0, "0,00;(0,00)"},
        {"'1,5.'0.0", kTypeFloat64, 0, "'1,5.'0,0"},
        {"HH:II AM/PM", kTypeDate, 25, "HH:II VORM/NACHM"},
        {"hh:ii am/pm", kTypeDate, 25, "hh:ii vorm/nachm"},
        {"H:II A/P", kTypeDate, 25, "H:II V/N"},
    };
    // Here the local column is the input and the us column the expected result, the reverse of
    // ExpectTranslations().
    for (const TranslationCase& c : back) {
        SCOPED_TRACE(c.local);
        char out[kMaxMaskLength + 1];
        ASSERT_EQ(LocalToUs(out, c.local, c.type, c.width), 0);
        EXPECT_STREQ(out, c.us);
    }
}

// The flag counts in either case, at either end of the mask, and for the whole mask: in the third
// mask it stands in the second section, yet the "0.0" before it is not translated either.
TEST_F(LocaleTest, UsFlagLeavesTheMaskUnchanged) {
    WriteWinIni(kGermanIni);
    const char* masks[] = {"[US]#,##0.00", "#,##0.00[us]", "0.0;[US]$#,##0.00"};
    for (const char* mask : masks) {
        SCOPED_TRACE(mask);
        char out[kMaxMaskLength + 1];
        ASSERT_EQ(UsToLocal(out, mask, kTypeFloat64, 0), 0);
        EXPECT_STREQ(out, mask);
    }
    char out[kMaxMaskLength + 1];
    ASSERT_EQ(UsToLocal(out, "'[US]'0.0", kTypeFloat64, 0), 0);  // quoted: no flag
    EXPECT_STREQ(out, "'[US]'0,0");
}

TEST_F(LocaleTest, MaskLettersAreTranslated) {
    WriteWinIni(kGermanIni);
    // The letters stand in the order year, month, day, hour, minutes, seconds, so y becomes j, d
    // becomes t, h becomes s, i becomes n and s becomes x. The local S means hours while the US S
    // means seconds; the letters therefore cannot be replaced one after another over the whole
    // text, or the new S of an hour would turn into X.
    SetMaskLettersForTest("jmtsnx");
    const TranslationCase cases[] = {
        {"DD.MM.YYYY", kTypeDate, 9, "TT.MM.JJJJ"},
        {"dd.mm.yy", kTypeDate, 9, "tt.mm.jj"},
        {"DD.MM.YY HH:II:SS", kTypeDate, 25, "TT.MM.JJ SS:NN:XX"},
        {"D. MMMM YYYY", kTypeDate, 9, "T. MMMM JJJJ"},
        // minutes written as M after an hour
        {"HH:MM", kTypeDate, 25, "SS:NN"},
        {"HH:MM", kTypeDate, 0, "SS:NN"},
        {"HH MMM", kTypeDate, 0, "SS NNN"},
        {"MM/DD HH:MM", kTypeDate, 0, "MM/TT SS:NN"},
        // a date letter ends the number part: separators after it stay
        {"0.0 DD.MM", kTypeFloat64, 0, "0,0 TT.MM"},
    };
    ExpectTranslations(cases, std::size(cases), false);
    // Local minutes have a letter of their own, N, and come back as II. The masks that write
    // minutes as MM are therefore not repeated here.
    const TranslationCase back[] = {
        {"DD.MM.YYYY", kTypeDate, 9, "TT.MM.JJJJ"},
        {"DD.MM.YY HH:II:SS", kTypeDate, 25, "TT.MM.JJ SS:NN:XX"},
        {"dd.mm.yy", kTypeDate, 9, "tt.mm.jj"},
    };
    for (const TranslationCase& c : back) {
        SCOPED_TRACE(c.local);
        char out[kMaxMaskLength + 1];
        ASSERT_EQ(LocalToUs(out, c.local, c.type, c.width), 0);
        EXPECT_STREQ(out, c.us);
    }
}

TEST_F(LocaleTest, ReadingAgainKeepsNamesAndMaskLetters) {
    // Set before the file is read, so that the test shows the letters surviving both
    // ReadProfileSettings() and a later InitLocale().
    SetMaskLettersForTest("jmtsnx");
    WriteWinIni(kGermanIni);
    EXPECT_EQ(LocalSettings().maskLetters, "jmtsnx");
    InitLocale();  // the string table is loaded by the first run only
    EXPECT_EQ(LocalSettings().maskLetters, "jmtsnx");
    EXPECT_EQ(LocalLocale().monthNames[1], "Februar");
}

TEST_F(LocaleTest, TranslationsLongerThanAMaskFail) {
    WriteWinIni("[Intl]\nsCurrency=EURO\n");
    char out[kMaxMaskLength + 1];
    // Exactly 79 characters without anything to translate: the longest mask that is still
    // accepted.
    const std::string longest(kMaxMaskLength, '0');
    ASSERT_EQ(UsToLocal(out, longest.c_str(), kTypeFloat64, 0), 0);
    EXPECT_EQ(std::string(out), longest);

    const std::string tooLong(kMaxMaskLength + 1, '0');
    // The input alone is one character over the limit. The buffer still holds the previous result
    // at this point, so the check for "" shows that a failure clears it.
    EXPECT_EQ(UsToLocal(out, tooLong.c_str(), kTypeFloat64, 0), 3501);
    EXPECT_STREQ(out, "");
    EXPECT_EQ(LocalToUs(out, tooLong.c_str(), kTypeFloat64, 0), 3501);

    const std::string growing(20, '$');  // 20 x "EURO" = 80 characters
    EXPECT_EQ(UsToLocal(out, growing.c_str(), kTypeFloat64, 0), 3501);
    EXPECT_STREQ(out, "");
    // One "$" fewer: 19 x 4 = 76 characters fit into 79. The limit thus applies to the result as
    // well as to the input, since 20 characters are far from too long as input.
    const std::string fits(19, '$');
    EXPECT_EQ(UsToLocal(out, fits.c_str(), kTypeFloat64, 0), 0);
    EXPECT_EQ(std::string(out).size(), 76u);
}

TEST_F(LocaleTest, KrExeCheck) {
    // The test program is not KR.EXE.
    EXPECT_EQ(IsKrExeLoaded(), 0);
    SetKrExeLoadedForTest(1);
    EXPECT_EQ(IsKrExeLoaded(), 1);
    // The forced answer holds for the whole process and TearDown() does not undo it, so the test
    // has to end by restoring the real check.
    SetKrExeLoadedForTest(-1);
    EXPECT_EQ(IsKrExeLoaded(), 0);
}

}  // namespace
}  // namespace krutil::convert
