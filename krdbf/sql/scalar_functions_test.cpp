// The scalar functions on plain values: the edge cases of each, numeric arguments out of the
// 16-bit range, results written over their own argument, the string limit, and SQLite as the
// judge of the string and date functions it shares.
#include "krdbf/sql/scalar_functions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>

#include "common/assert.h"
#include "krdbf/driver_error.h"
#include "krdbf/messages.h"
#include "platform/clock.h"
#include "tests/support/sqlite_peer.h"

namespace krdbf::sql {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A string function under test: argument, result buffer, result length.
using StringFunction = std::function<size_t(std::string_view, char*)>;

// Runs function into a fresh buffer and, a second time, over a copy of the argument in the
// buffer itself (as the evaluator does); both must agree.
std::string Call(const StringFunction& function, std::string_view argument) {
    char out[kStringBufferSize];
    // The filler makes a missing terminator show: without it a stray zero in the fresh buffer
    // could pass for the one the function must write.
    std::memset(out, '#', sizeof out);
    const size_t length = function(argument, out);
    EXPECT_LE(length, kMaxStringLength);
    EXPECT_EQ(out[length], '\0');
    const std::string result(out, length);

    char inPlace[kStringBufferSize];
    // The argument must be at most 512 characters here, since its terminator takes the last of the
    // 513 bytes.
    std::memcpy(inPlace, argument.data(), argument.size());
    inPlace[argument.size()] = 0;
    // Argument and result share their first byte, so a function that writes to out before it has
    // read what it needs gives a different result here.
    const size_t again = function(std::string_view(inPlace, argument.size()), inPlace);
    EXPECT_EQ(std::string(inPlace, again), result) << "in place";
    return result;
}

// The helpers from here to LowerIn bind the extra arguments and leave the form Call expects. They
// capture by value because the returned function outlives the parameters.
StringFunction SubstrOf(int16_t start, std::optional<int16_t> length = std::nullopt) {
    return [=](std::string_view s, char* out) { return Substr(s, start, length, out); };
}

StringFunction LeftOf(int16_t n) {
    return [=](std::string_view s, char* out) { return Left(s, n, out); };
}

StringFunction RightOf(int16_t n) {
    return [=](std::string_view s, char* out) { return Right(s, n, out); };
}

StringFunction UpperIn(CaseMapping mapping) {
    return [=](std::string_view s, char* out) { return Upper(s, mapping, out); };
}

StringFunction LowerIn(CaseMapping mapping) {
    return [=](std::string_view s, char* out) { return Lower(s, mapping, out); };
}

// Holds the clock at noon of one day while the object lives. The destructor clears the override,
// also when a failed ASSERT leaves the test early, so that the date does not leak into later
// tests.
class FrozenClock {
public:
    FrozenClock(int16_t year, uint8_t month, uint8_t day) {
        platform::SetNowOverride(platform::LocalDateTime{year, month, day, 12, 0, 0, 0});
    }

    ~FrozenClock() { platform::SetNowOverride(std::nullopt); }
};

TEST(ScalarFunctionsTest, StringFunctions) {
    struct Case {
        const char* name;
        StringFunction function;
        const char* argument;
        const char* expected;
    };

    // RTRIM and LTRIM remove blanks only, so a tab stops them. In the ANSI rows the bytes 0xDF,
    // 0xF7 and 0xFF are expected to stay as they are in upper case, and 0xD7 in lower case.
    const Case cases[] = {
        {"RTRIM", RTrim, "  ab  ", "  ab"},
        {"RTRIM blanks", RTrim, "    ", ""},
        {"RTRIM keeps tabs", RTrim, "ab\t ", "ab\t"},
        {"LTRIM", LTrim, "  ab  ", "ab  "},
        {"LTRIM blanks", LTrim, "   ", ""},
        {"LTRIM keeps tabs", LTrim, "\t ab", "\t ab"},
        {"SUBSTR 2,2", SubstrOf(2, 2), "ABCDE", "BC"},
        {"SUBSTR 4", SubstrOf(4), "ABCDE", "DE"},
        {"SUBSTR 6", SubstrOf(6), "ABCDE", ""},
        {"SUBSTR 0", SubstrOf(0), "ABCDE", ""},
        {"SUBSTR -1", SubstrOf(-1), "ABCDE", ""},
        {"SUBSTR 5", SubstrOf(5), "ABCDE", "E"},
        {"SUBSTR 2,0", SubstrOf(2, 0), "ABCDE", ""},
        {"SUBSTR 2,-1", SubstrOf(2, -1), "ABCDE", "BCDE"},
        {"SUBSTR 2,9", SubstrOf(2, 9), "ABCDE", "BCDE"},
        {"SUBSTR 1 of ''", SubstrOf(1), "", ""},
        {"LEFT 0", LeftOf(0), "ABCDE", ""},
        {"LEFT 2", LeftOf(2), "ABCDE", "AB"},
        {"LEFT 5", LeftOf(5), "ABCDE", "ABCDE"},
        {"LEFT 9", LeftOf(9), "ABCDE", "ABCDE"},
        {"LEFT -1", LeftOf(-1), "ABCDE", "ABCDE"},
        {"RIGHT 9", RightOf(9), "ABCDE", "ABCDE"},
        {"RIGHT 2", RightOf(2), "ABCDE", "DE"},
        {"RIGHT 0", RightOf(0), "ABCDE", ""},
        {"RIGHT -3", RightOf(-3), "ABCDE", "ABCDE"},
        {"RIGHT keeps blanks", RightOf(3), "AB   ", "   "},
        // Windows 1252 letters change only under the ANSI mapping.
        {"UPPER ASCII", UpperIn(CaseMapping::Ascii), "ab\xe4\xf6\xfc z1", "AB\xe4\xf6\xfc Z1"},
        {"UPPER ANSI", UpperIn(CaseMapping::Ansi), "ab\xe4\xf6\xfc\xdf\xf7\xff",
         "AB\xc4\xd6\xdc\xdf\xf7\xff"},
        {"LOWER ASCII", LowerIn(CaseMapping::Ascii), "AB\xc4\xd6\xdc Z1", "ab\xc4\xd6\xdc z1"},
        {"LOWER ANSI", LowerIn(CaseMapping::Ansi), "AB\xc4\xd6\xdc\xd7", "ab\xe4\xf6\xfc\xd7"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Call(c.function, c.argument), c.expected);
    }
    EXPECT_EQ(Len("AB  "), 4.0);
    EXPECT_EQ(Len(""), 0.0);
}

TEST(ScalarFunctionsTest, SpaceAndItsLimit) {
    char out[kStringBufferSize];
    EXPECT_EQ(Space(0, out), 0u);
    EXPECT_STREQ(out, "");
    EXPECT_EQ(Space(3, out), 3u);
    EXPECT_STREQ(out, "   ");
    // The largest result: 512 blanks and the terminator fill the buffer to its last byte.
    EXPECT_EQ(Space(512, out), 512u);
    EXPECT_EQ(std::string(out), std::string(512, ' '));
    // 513 is the first count above the limit and -1 the first below zero; the other two are the
    // ends of the 16-bit range.
    for (const int16_t n : {int16_t{513}, int16_t{-1}, int16_t{32767}, int16_t{-32768}}) {
        SCOPED_TRACE(n);
        try {
            Space(n, out);
            // Without this line a Space that returned normally would pass, because the checks sit
            // in the handler.
            ADD_FAILURE() << "no error";
        } catch (const DriverError& error) {
            EXPECT_EQ(error.messageId, kMsgStringTooLong);
        }
    }
}

// Numeric arguments reach the functions through TruncateToInt16: far outside the 16-bit
// range they clamp, so they act as the nearest count instead of wrapping round.
TEST(ScalarFunctionsTest, NumericArgumentsOutsideTheIntegerRange) {
    const std::string_view s = "ABCDE";
    char out[kStringBufferSize];
    EXPECT_EQ(Left(s, TruncateToInt16(1e10), out), 5u);
    EXPECT_EQ(Left(s, TruncateToInt16(65536.0), out), 5u);  // a wrap would give ''
    EXPECT_EQ(Right(s, TruncateToInt16(kInf), out), 5u);
    // Minus infinity clamps to a negative count, which RIGHT takes as the whole string.
    EXPECT_EQ(Right(s, TruncateToInt16(-kInf), out), 5u);
    // NaN becomes 0, so LEFT gives '' and, in the next line, SUBSTR has a start below 1 and gives
    // '' too.
    EXPECT_EQ(Left(s, TruncateToInt16(kNaN), out), 0u);
    EXPECT_EQ(Substr(s, TruncateToInt16(kNaN), std::nullopt, out), 0u);
    EXPECT_EQ(Substr(s, TruncateToInt16(-1e300), std::nullopt, out), 0u);
    // The start clamps to 32767, which lies beyond the five characters.
    EXPECT_EQ(Substr(s, TruncateToInt16(1e300), std::nullopt, out), 0u);
    // 2.9 is cut to 2 and not rounded to 3, and the clamped length runs past the end: "BCDE", four
    // characters.
    EXPECT_EQ(Substr(s, TruncateToInt16(2.9), TruncateToInt16(1e300), out), 4u);
    EXPECT_EQ(Substr(s, 2, TruncateToInt16(-1e300), out), 4u);
    EXPECT_EQ(Substr(s, 2, TruncateToInt16(kNaN), out), 0u);
    EXPECT_EQ(Space(TruncateToInt16(kNaN), out), 0u);
    EXPECT_EQ(Space(TruncateToInt16(2.9), out), 2u);
    // -0.5 is cut towards zero. Were it rounded down to -1, SPACE would raise.
    EXPECT_EQ(Space(TruncateToInt16(-0.5), out), 0u);
    EXPECT_THROW(Space(TruncateToInt16(65537.0), out), DriverError);  // a wrap would give 1
    EXPECT_THROW(Space(TruncateToInt16(1e300), out), DriverError);
    EXPECT_THROW(Space(TruncateToInt16(-kInf), out), DriverError);
    // STR: a NaN width is 0, not above the decimals: 3949; a huge one 3945.
    EXPECT_THROW(Str(1.0, TruncateToInt16(kNaN), 0, out), DriverError);
    try {
        Str(1.0, TruncateToInt16(1e300), 0, out);
    } catch (const DriverError& error) {
        EXPECT_EQ(error.messageId, kMsgStringTooLong);
    }
    EXPECT_EQ(Str(1.0, TruncateToInt16(10.9), TruncateToInt16(kNaN), out), 10u);
    EXPECT_STREQ(out, "         1");
    // DTOC and CTOD formats and orders: clamped like the rest.
    EXPECT_EQ(Dtoc(DateFromParts(1999, 12, 31), TruncateToInt16(1e300), '/', out), 10u);
    EXPECT_STREQ(out, "12/31/1999");  // 32767: order 7, four digits
}

// A double cannot reach a 16-bit parameter without TruncateToInt16.
template <class T>
constexpr bool kSpaceTakes = requires(T n, char* out) {
    Space(n, out);
};

template <class T>
constexpr bool kSubstrTakes = requires(T n, char* out) {
    Substr("", n, std::nullopt, out);
};

// The start is a fixed int16_t, so that the type of the length alone decides. An int16_t length is
// converted to the std::optional of the parameter.
template <class T>
constexpr bool kSubstrLengthTakes = requires(T n, char* out) {
    Substr("", int16_t{1}, n, out);
};

template <class T>
constexpr bool kStrTakes = requires(T n, char* out) {
    Str(1.0, n, int16_t{0}, out);
};

template <class T>
constexpr bool kStrDecimalsTakes = requires(T n, char* out) {
    Str(1.0, int16_t{9}, n, out);
};

template <class T>
constexpr bool kLeftTakes = requires(T n, char* out) {
    Left("", n, out);
};

template <class T>
constexpr bool kCtodTakes = requires(T n) {
    Ctod("", n, '/');
};

static_assert(kSpaceTakes<int16_t> && !kSpaceTakes<double>);
static_assert(kSubstrTakes<int16_t> && !kSubstrTakes<double>);
static_assert(kSubstrLengthTakes<int16_t> && !kSubstrLengthTakes<double>);
// float shows that the refusal covers floating types other than double.
static_assert(kStrTakes<int16_t> && !kStrTakes<double> && !kStrTakes<float>);
static_assert(kStrDecimalsTakes<int16_t> && !kStrDecimalsTakes<double>);
static_assert(kLeftTakes<int16_t> && !kLeftTakes<const double&>);
static_assert(kCtodTakes<int16_t> && !kCtodTakes<double>);

TEST(ScalarFunctionsTest, DateFunctions) {
    // The clock supplies the year for the text "7/4" below, which names none.
    const FrozenClock clock(2024, 6, 15);
    const double date = DateFromParts(1999, 12, 31);
    char out[kStringBufferSize];

    EXPECT_EQ(Month(date), 12.0);
    EXPECT_EQ(Day(date), 31.0);
    EXPECT_EQ(Year(date), 1999.0);
    EXPECT_EQ(Year(kBlankDate), 0.0);
    EXPECT_EQ(Month(kBlankDate), 0.0);
    EXPECT_EQ(Day(kBlankDate), 0.0);
    // A fraction of a day must not carry into the next one: rounded up, 1999-12-31 would become a
    // day of 2000.
    EXPECT_EQ(Year(date + 0.5), 1999.0);
    // Ten million days are more than 27,000 years, well beyond the year 9999.
    EXPECT_THROW(Year(date + 1e7), DriverError);
    EXPECT_THROW(Month(kNaN), DriverError);

    struct DtocCase {
        double date;
        int16_t format;
        char separator;
        const char* expected;
    };

    // Adding 10 to a format asks for a year of four digits: 12 is order 2 with "1999". The blank
    // date keeps the separators and the width, so format 10 leaves four blanks for its year.
    const DtocCase dtocCases[] = {
        {date, 0, '/', "12/31/99"},          {date, 1, '.', "31.12.99"},
        {date, 12, '-', "1999-12-31"},       {kBlankDate, 0, '/', "  /  /  "},
        {kBlankDate, 10, '/', "  /  /    "},
    };
    for (const DtocCase& c : dtocCases) {
        SCOPED_TRACE(c.expected);
        const size_t length = Dtoc(c.date, c.format, c.separator, out);
        // Building the string from the returned length checks that length as well as the text.
        EXPECT_EQ(std::string(out, length), c.expected);
    }

    EXPECT_EQ(Dtos(date, out), 8u);
    EXPECT_STREQ(out, "19991231");
    EXPECT_EQ(Dtos(kBlankDate, out), 8u);
    EXPECT_STREQ(out, "        ");

    struct CtodCase {
        const char* text;
        int16_t order;
        char separator;
        double expected;
    };

    // A year of two digits counts from 1900 even with the clock in 2024: "05" is 1905. 2000 has a
    // February 29 and 1900 has none, so one text gives a date and the other the blank date.
    const CtodCase ctodCases[] = {
        {"12/31/99", 0, '/', date},
        {"01/01/05", 0, '/', DateFromParts(1905, 1, 1)},
        {"7/4", 0, '/', DateFromParts(2024, 7, 4)},
        {"  /  /  ", 0, '/', kBlankDate},
        {"31.12.1999", 1, '.', date},
        {"1999-12-31", 2, '-', date},
        {"02/29/2000", 0, '/', DateFromParts(2000, 2, 29)},
        // Refused by the conversion: the blank date, no error.
        {"02/29/1900", 0, '/', kBlankDate},
        {"1999-12", 2, '-', kBlankDate},
        {"13/01/1999", 0, '/', kBlankDate},
        {"abc", 0, '/', kBlankDate},
        {"12/31/99999", 0, '/', kBlankDate},
        {"1/2/3/4", 0, '/', kBlankDate},
    };
    for (const CtodCase& c : ctodCases) {
        SCOPED_TRACE(c.text);
        // Exact comparison works because the expected values come from the same day numbers
        // without fractions.
        EXPECT_EQ(Ctod(c.text, c.order, c.separator), c.expected);
    }
}

TEST(ScalarFunctionsTest, StrAndVal) {
    char out[kStringBufferSize];
    EXPECT_EQ(Str(-5.0, 10, 0, out), 10u);
    EXPECT_STREQ(out, "        -5");
    EXPECT_EQ(Str(3.14159, 8, 2, out), 8u);
    EXPECT_STREQ(out, "    3.14");
    try {
        // The width must be greater than the decimals, so 2 and 2 are refused.
        Str(1.0, 2, 2, out);
        ADD_FAILURE() << "no error";
    } catch (const DriverError& error) {
        EXPECT_EQ(error.messageId, kMsgBadScale);
    }
    // Leading blanks are skipped and the number ends at the first character that cannot continue
    // it. An exponent is not read, so "1e3" below is 1.
    EXPECT_EQ(Val("  -12.50xyz"), -12.5);
    EXPECT_EQ(Val("abc"), 0.0);
    EXPECT_EQ(Val("1e3"), 1.0);
}

// The evaluator never hands in more than 512 characters; where assertions are checked a
// longer argument is a programmer error, elsewhere it is cut so that no buffer overflows.
TEST(ScalarFunctionsTest, ArgumentsBeyondTheStringLimit) {
    const std::string tooLong(600, 'a');
    char out[kStringBufferSize];
#if defined(KR_ASSERTIONS)
    EXPECT_THROW(Upper(tooLong, CaseMapping::Ansi, out), common::AssertionFailure);
#else
    EXPECT_EQ(Upper(tooLong, CaseMapping::Ansi, out), kMaxStringLength);
    EXPECT_EQ(std::string(out), std::string(512, 'A'));
#endif
    // The limit itself is allowed: 512 characters must pass without an assertion and without a
    // cut.
    const std::string atLimit(512, 'b');
    EXPECT_EQ(Upper(atLimit, CaseMapping::Ascii, out), kMaxStringLength);
    EXPECT_EQ(LTrim(atLimit, out), kMaxStringLength);
}

// Random ASCII strings with blanks: SQLite's substr, ltrim, rtrim, upper, lower and length
// compute the same as ours where their arguments mean the same (start from 1, lengths from
// 0; LEFT and RIGHT as substr for 1 <= n <= length).
TEST(ScalarFunctionsTest, StringFunctionsAgreeWithSqlite) {
    kr_test::SqlitePeer sqlite;
    // The placeholders are the string, start, length and n. A negative start counts from the end
    // in SQLite, so substr(?1, -?4) is RIGHT.
    auto query = sqlite.Prepare(
        "SELECT substr(?1, ?2, ?3), substr(?1, ?2), ltrim(?1), rtrim(?1), upper(?1), "
        "lower(?1), length(?1), substr(?1, 1, ?4), substr(?1, -?4)");
    // The fixed seed gives the same strings on each run, so a failure can be repeated.
    std::mt19937 random(99);
    // Five of the 25 characters are blanks, so that the trims often have work to do. All are
    // ASCII, where bytes and characters are the same and SQLite's length can be compared with LEN.
    const std::string alphabet = "  aAbBzZ09 ~!@%_-.,xyXY  ";
    for (int round = 0; round < 5000; ++round) {
        std::string s;
        const size_t size = random() % 40;
        for (size_t at = 0; at < size; ++at) {
            s += alphabet[random() % alphabet.size()];
        }
        // Start runs from 1 to size + 3 and length from 0 to size + 2, so both also go past the
        // end of the string.
        const auto start = static_cast<int16_t>(1 + random() % (size + 3));
        const auto length = static_cast<int16_t>(random() % (size + 3));
        // n stays between 1 and size. For an empty string 1 merely fills the placeholder, and the
        // LEFT and RIGHT checks are skipped.
        const auto n = static_cast<int16_t>(size == 0 ? 1 : 1 + random() % size);
        ASSERT_TRUE(query.Run({s, int64_t{start}, int64_t{length}, int64_t{n}}));
        SCOPED_TRACE("'" + s + "'");
        ASSERT_EQ(Call(SubstrOf(start, length), s), query.Text(0));
        ASSERT_EQ(Call(SubstrOf(start), s), query.Text(1));
        ASSERT_EQ(Call(LTrim, s), query.Text(2));
        ASSERT_EQ(Call(RTrim, s), query.Text(3));
        ASSERT_EQ(Call(UpperIn(CaseMapping::Ascii), s), query.Text(4));
        ASSERT_EQ(Call(LowerIn(CaseMapping::Ascii), s), query.Text(5));
        ASSERT_EQ(Len(s), static_cast<double>(query.Integer(6)));
        if (size > 0) {
            ASSERT_EQ(Call(LeftOf(n), s), query.Text(7));
            ASSERT_EQ(Call(RightOf(n), s), query.Text(8));
        }
    }
}

// YEAR, MONTH, DAY, DTOS and DTOC against strftime over random days of the years 1 to 9999.
TEST(ScalarFunctionsTest, DateFunctionsAgreeWithSqlite) {
    kr_test::SqlitePeer sqlite;
    // The last column builds DD.MM.YY by hand: substr from position 3 leaves the last two digits
    // of the year.
    auto query = sqlite.Prepare(
        "SELECT CAST(strftime('%Y', ?1) AS INTEGER), CAST(strftime('%m', ?1) AS INTEGER), "
        "CAST(strftime('%d', ?1) AS INTEGER), strftime('%Y%m%d', ?1), "
        "strftime('%m/%d/%Y', ?1), strftime('%d.%m.', ?1) || substr(strftime('%Y', ?1), 3)");
    std::mt19937 random(5);
    for (int round = 0; round < 20000; ++round) {
        // The + 1 lets the last day be drawn as well.
        const double date = kFirstDayNumber + random() % (kLastDayNumber - kFirstDayNumber + 1);
        // SQLite reads a plain number as a Julian day, which begins at noon. Half a day less is
        // the midnight at which the calendar day begins.
        ASSERT_TRUE(query.Run({date - 0.5}));
        SCOPED_TRACE(date);
        ASSERT_EQ(Year(date), static_cast<double>(query.Integer(0)));
        ASSERT_EQ(Month(date), static_cast<double>(query.Integer(1)));
        ASSERT_EQ(Day(date), static_cast<double>(query.Integer(2)));
        char out[kStringBufferSize];
        // Both constructor arguments are evaluated before the constructor reads out, so the text
        // is complete by then.
        ASSERT_EQ(std::string(out, Dtos(date, out)), query.Text(3));
        ASSERT_EQ(std::string(out, Dtoc(date, 10, '/', out)), query.Text(4));
        ASSERT_EQ(std::string(out, Dtoc(date, 1, '.', out)), query.Text(5));
    }
}

}  // namespace
}  // namespace krdbf::sql
