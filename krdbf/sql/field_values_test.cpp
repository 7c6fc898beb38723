// Tests of column reading: every field type in both modes, and damaged or extreme fields
// (NaN bit patterns in F fields, 20-digit N fields, dates 00000000 and 99999999, zero bytes)
// that must give a value or a clean refusal, never a read outside the field.
#include "krdbf/sql/field_values.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "krdbf/driver_error.h"
#include "krdbf/messages.h"
#include "krdbf/sql/eval_test_fixture.h"
#include "krdbf/storage/table_file.h"

namespace krdbf::sql {
namespace {

// A stand-alone memo reader that needs no memo file. It hands out its text already cut to
// kMaxStringLength with a zero behind it, so out must have room for kMaxStringLength + 1 bytes.
class LongMemo : public MemoReader {
public:
    size_t ReadMemo(const TableDescriptor&,
                    const FieldEntry&,
                    const char* reference,
                    char* out) override {
        // Reference "0000000001": a 600-character memo; anything else: none.
        if (std::string(reference, 10) != "0000000001") {
            out[0] = 0;
            return 0;
        }
        std::memset(out, 'm', kMaxStringLength);
        out[kMaxStringLength] = 0;
        return kMaxStringLength;
    }
};

// The pushed value of a field of the given shape holding bytes (the field alone).
std::string Read(char type,
                 uint8_t length,
                 uint8_t decimals,
                 const std::string& bytes,
                 bool ansi,
                 const EvalSettings& settings = {}) {
    TableDescriptor table;
    FieldEntry field;
    field.type = type;
    field.length = length;
    field.decimals = decimals;
    // Byte 0 of the record is the place of the deletion flag, here the leading guard digit, so the
    // field starts at 1.
    field.offset = 1;
    // The field between guard bytes that are digits: a read beyond it would change the value.
    std::string record = "9" + bytes + "99999999";
    ValueStack stack;
    try {
        PushFieldValue(stack, table, field, record.data(), ansi, settings);
    } catch (const DriverError& error) {
        // A refusal becomes text like a value does, so one table can expect either. An error
        // without a text of its own leaves the blank at the end, as in "raised 1244 ".
        return "raised " + std::to_string(error.messageId) + " " + error.text;
    }
    const StackEntry& top = stack.Top();
    TypedResult result;
    result.type = top.type;
    // Render takes the size of the value from result: the length of a string, 8 bytes for a number
    // or date, 1 for a logical and 0 for NULL. The NULL check comes last because it must override
    // the 8 set here.
    result.result = static_cast<int16_t>(top.type == kValueString ? top.length : 8);
    if (top.type == kValueLogical) {
        result.result = 1;
    }
    if (IsNullValue(top.type)) {
        result.result = 0;
    }
    return testing::Render(result, stack.At(top));
}

using DamagedRecordTest = testing::EvalTest;

TEST(FieldValuesTest, EveryFieldTypeReadsByTheRulesOfItsMode) {
    // The eight bytes of a NaN double are put into the field as they are. An F field is read as
    // characters, so they must be refused and not taken for a binary number.
    std::string nan(8, '\0');
    const double quietNan = std::numeric_limits<double>::quiet_NaN();
    std::memcpy(nan.data(), &quietNan, 8);

    // Bytes with a zero inside are built with an explicit length, since a plain literal would end
    // at the zero. The 20-digit fields exceed the 15 digits of ReadPlainInteger and so test the
    // slower path. D:1e+100 is the blank date as Render shows it; 19000229 belongs there because
    // 1900 was no leap year.
    const struct {
        char type;
        uint8_t length;
        uint8_t decimals;
        std::string bytes;
        const char* ansi;
        const char* dbase;  // nullptr: as ANSI
    } cases[] = {
        {'C', 5, 0, "ab   ", "C:'ab   '", nullptr},
        {'C', 5, 0, std::string("ab\0cd", 5), "C:'ab'", nullptr},
        {'N', 5, 0, "   42", "N:42", nullptr},
        {'N', 5, 0, "  -42", "N:-42", nullptr},
        {'N', 5, 0, "     ", "NULL", "N:0"},
        {'N', 8, 2, "  -12.50", "N:-12.5", nullptr},
        {'N', 8, 2, "  12.5  ", "N:12.5", nullptr},  // a "." elsewhere: read loosely
        {'N', 6, 2, "   125", "N:125", nullptr},     // decimals without "."
        {'N', 6, 2, " 1-2.5", "raised 3950  1-2.5", nullptr},
        {'N', 5, 0, "  1.5", "raised 1244 ", nullptr},
        {'N', 5, 0, "  1e5", "raised 1244 ", nullptr},
        {'N', 5, 0, " ****", "raised 1244 ", nullptr},
        {'N', 5, 0, std::string("  \0 1", 5), "raised 1244 ", nullptr},
        {'N', 20, 0, "12345678901234567890", "N:1.23456789012346e+19", nullptr},
        {'N', 20, 0, "-9999999999999999999", "N:-1e+19", nullptr},
        {'N', 20, 10, "123456789.0123456789", "N:123456789.012346", nullptr},
        {'F', 8, 0, nan, "raised 1244 ", nullptr},
        {'F', 8, 0, std::string(8, '\xff'), "raised 1244 ", nullptr},
        {'F', 10, 3, "    -1.250", "N:-1.25", nullptr},
        {'D', 8, 0, "19990101", "D:2451180", nullptr},
        {'D', 8, 0, "        ", "NULL", "D:1e+100"},
        {'D', 8, 0, "00000000", "NULL", "D:1e+100"},
        {'D', 8, 0, "99999999", "NULL", "D:1e+100"},
        {'D', 8, 0, "19991300", "NULL", "D:1e+100"},
        {'D', 8, 0, "1999    ", "NULL", "D:1e+100"},
        {'D', 8, 0, "1999-1-1", "NULL", "D:1e+100"},
        {'D', 8, 0, "19000229", "NULL", "D:1e+100"},
        {'D', 8, 0, "99991231", "D:5373484", nullptr},
        {'L', 1, 0, "T", "L:1", nullptr},
        {'L', 1, 0, "Y", "L:1", nullptr},
        {'L', 1, 0, "F", "L:0", nullptr},
        {'L', 1, 0, "?", "L:0", nullptr},
        {'L', 1, 0, " ", "NULL", "L:0"},
        {'L', 1, 0, std::string(1, '\0'), "NULL", "L:0"},
        {'M', 10, 0, "          ", "C:''", nullptr},
    };

    // Each case runs in both modes, and the dBASE run falls back to the ANSI text where dbase is
    // nullptr.
    for (const auto& c : cases) {
        EXPECT_EQ(Read(c.type, c.length, c.decimals, c.bytes, true), c.ansi)
            << c.type << " '" << c.bytes << "'";
        EXPECT_EQ(Read(c.type, c.length, c.decimals, c.bytes, false),
                  c.dbase != nullptr ? c.dbase : c.ansi)
            << "dBASE " << c.type << " '" << c.bytes << "'";
    }
}

TEST(FieldValuesTest, MemoTextComesThroughTheReaderCutTo512) {
    LongMemo memo;
    EvalSettings settings;
    // The settings hold only a pointer, so memo must live as long as they are used.
    settings.memo = &memo;
    EXPECT_EQ(Read('M', 10, 0, "0000000001", true, settings),
              "C:'" + std::string(kMaxStringLength, 'm') + "'");
    // A blank memo reference gives an empty string even in ANSI mode, unlike the other blank field
    // types that become NULL.
    EXPECT_EQ(Read('M', 10, 0, "          ", true, settings), "C:''");
}

TEST(FieldValuesTest, LogicalLettersComeFromTheSettings) {
    EvalSettings settings;
    // Exactly four letters are copied, without the closing zero. "J" lands at indexes 1 and 3, the
    // two that count as true, so "T" turns false although it is true with the default letters.
    std::memcpy(settings.logicalLetters, "NJNJ", 4);
    EXPECT_EQ(Read('L', 1, 0, "J", true, settings), "L:1");
    EXPECT_EQ(Read('L', 1, 0, "T", true, settings), "L:0");
}

// Random bytes in every field of the fixture records: each expression gives a value or one
// of the messages for bad data, never a read outside the record or undefined behaviour (the
// sanitizer build checks).
TEST_F(DamagedRecordTest, RandomFieldBytesGiveValuesOrCleanRefusals) {
    // Besides plain reads, the damaged fields serve as lengths, positions, divisors and operands,
    // for example QTY in LEFT and SPACE or PRICE in MOD, so extreme values reach the functions
    // too.
    const char* expressions[] = {
        "NAME",
        "QTY",
        "PRICE",
        "DAY",
        "OK",
        "QTY * PRICE - 1",
        "DAY + QTY",
        "DAY - DAY",
        "YEAR(DAY) + MONTH(DAY) + DAY(DAY)",
        "DTOC(DAY, 10)",
        "DTOS(DAY)",
        "STR(PRICE, 12, 3)",
        "LEFT(NAME, QTY)",
        "SUBSTR(NAME, QTY, PRICE)",
        "SPACE(QTY)",
        "UPPER(NAME) + LOWER(NAME)",
        "NAME LIKE '%a_'",
        "QTY BETWEEN PRICE AND 10",
        "QTY IN (1, PRICE)",
        "IIF(OK, QTY, PRICE)",
        "CTOD(NAME)",
        "VAL(NAME) ** 2",
        "MOD(QTY, PRICE)",
        "NAME - NAME",
    };
    // A DriverError with any other number fails the test.
    const uint16_t allowed[] = {kMsgDecimalFormat, kMsgConversionFailed, kMsgInvalidDate,
                                kMsgFloatingPoint, kMsgStringTooLong};
    for (const char* expression : expressions) {
        // Each expression is compiled once; the rounds below change only the record bytes and the
        // mode.
        auto bound = Bind(std::string("SELECT ") + expression + " FROM FIX", true);
        ASSERT_NE(bound, nullptr) << expression;
        // The seed starts again for each expression, so all of them meet the same 300 records and
        // a failure can be repeated.
        uint32_t seed = 99;
        auto next = [&] {
            // The unsigned product wraps without undefined behaviour. Bits 16 to 23 are taken
            // because the lowest bits of such a generator repeat after very few steps.
            seed = seed * 1103515245u + 12345u;
            return static_cast<char>(seed >> 16);
        };
        std::string record(31, ' ');
        for (int round = 0; round < 300; ++round) {
            // Byte 0, the deletion flag, stays blank.
            for (size_t at = 1; at < record.size(); ++at) {
                // Mostly digits, blanks and signs, so that many records read as numbers.
                const char c = next();
                const char* likely = " 0123456789-.T";
                // Three of four bytes pick one of the 14 likely characters: 0x95 is 149, 149 % 14
                // is 9, which gives "8". A byte whose two low bits are 0, such as 0x00 or 0x80,
                // goes in raw. The unsigned cast keeps the index from being negative for bytes
                // from 0x80 up.
                record[at] = (c & 3) != 0 ? likely[static_cast<unsigned char>(c) % 14] : c;
            }
            bound->cursors[0].record = record.data();
            // The same bytes run in both modes, since a blank field is NULL in one and a value in
            // the other.
            for (bool ansi : {true, false}) {
                bound->context.ansiMode = ansi;
                uint8_t output[kEvalOutputSize];
                try {
                    (void)EvaluateTyped(bound->context, bound->itemCode.data(), output, 0);
                } catch (const DriverError& error) {
                    // A refusal is as good as a value here, and the value itself is not checked.
                    EXPECT_NE(std::find(std::begin(allowed), std::end(allowed), error.messageId),
                              std::end(allowed))
                        << expression << " raised " << error.messageId;
                }
            }
        }
    }
}

}  // namespace
}  // namespace krdbf::sql
