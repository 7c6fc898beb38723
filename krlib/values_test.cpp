// Reading values: text through masks, the typed reads, pieces of long values (from the
// driver and from the fetch log), NULLs, the reading order, several columns joined, and
// the column information.
#include "krlib/values.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "krlib/column_table.h"
#include "krlib/fetch.h"
#include "krlib/messages.h"
#include "krlib/statement.h"
#include "krlib/statement_test_support.h"
#include "krutil/messages.h"

namespace krlib {
namespace {

using test::ScriptedDriver;
using test::StatementTest;

// Loads a message's text from its number, so a test can compare Message() with the whole text and
// not just compare Err() with the number.
std::string MessageOf(uint16_t code) {
    char text[512];
    LoadMessage(code, text, sizeof text);
    return text;
}

// One row of every value type: text, int16, int32, float, double, decimal (5, 2), date.
class ValuesTest : public StatementTest {
protected:
    // Scripts the driver anew, runs a statement and fetches its one row, so the handle comes back
    // with a current row and no column read. Tests call it again when they have to go back to an
    // earlier column, because reading is ascending within a row.
    KRHANDLE EveryType(const char* driver = "tdrvrows") {
        const ScriptedDriver script(driver);
        script.Result(7, 1);
        script.Column(1, "NAME", BCV_CHAR, 10, 67);
        // The last argument is the database type that ColDbType hands back. COUNT, RATIO and PRICE
        // leave it out, and ColumnInformation expects 1 for them.
        script.Column(2, "SMALL", BCV_INT16, 0, 76);
        script.Column(3, "COUNT", BCV_INT32, 0);
        script.Column(4, "RATIO", BCV_FLOAT32, 0);
        script.Column(5, "AMOUNT", BCV_FLOAT64, 0, 78);
        // A decimal's width packs two numbers: precision in the low 16 bits, scale in the high 16.
        // Here that is 5 and 2, which ColPrecision and ColScale must take apart again.
        script.Column(6, "PRICE", BCV_DECIMAL, 5 | (2 << 16));
        script.Column(7, "BORN", BCV_DATE, 9, 68);
        script.Text(1, 1, "M\xfcller");
        script.Binary<int16_t>(1, 2, -12);
        script.Binary<int32_t>(1, 3, 40000);
        script.Binary<float>(1, 4, 0.5f);
        script.Binary<double>(1, 5, 1234.5);
        // Packed decimals hold two digits a byte with the sign in the last nibble, D for minus.
        // Five digits and the sign make six nibbles, hence three bytes.
        const uint8_t price[] = {0x12, 0x34, 0x5D};  // -123.45
        script.Cell(1, 6, price, 3);
        script.Text(1, 7, "1993-03-01 00:00:00.000000");
        const KRHANDLE statement = Run(driver);
        // EXPECT and not ASSERT: a failing ASSERT leaves with a plain return, which does not
        // compile in a function that returns a handle.
        EXPECT_EQ(FetchNext(statement), 0);
        return statement;
    }

    // A row with a 2500-character text in a long column and a NULL beside it.
    KRHANDLE LongText(const char* driver, int32_t options) {
        const ScriptedDriver script(driver);
        script.Result(3, 2);
        script.Column(1, "ID", BCV_INT32, 0);
        script.Column(2, "MEMO", BCV_VARCHAR, 65535);
        script.Column(3, "NOTE", BCV_CHAR, 8);
        // Two rows that differ only in ID: the test reads the first with piece length 0 and the
        // second in pieces of 800, and tells by the ID which row it is on.
        for (int32_t row = 1; row <= 2; ++row) {
            script.Binary<int32_t>(row, 1, row);
            // The letter changes exactly at the 1000-byte piece borders, so a piece that starts or
            // ends one byte off shows up in the comparison.
            script.Text(row, 2,
                        std::string(1000, 'a') + std::string(1000, 'b') + std::string(500, 'c'));
            script.Null(row, 3);
        }
        const KRHANDLE statement = Run(driver);
        // The options are set before the first fetch, so both rows are fetched under them; the
        // step back to row 1 with FetchPrev depends on that.
        EXPECT_EQ(FetchSetOptions(statement, options), 0);
        EXPECT_EQ(FetchNext(statement), 0);
        return statement;
    }
};

// Reads one column through its mask after reading all columns before it without one. Skipping them
// would be allowed, as TypedReads does; reading them shows that earlier conversions leave the
// later column intact.
TEST_F(ValuesTest, EveryTypeAsTextThroughMasks) {
    struct Case {
        int16_t column;
        const char* mask;
        const char* text;
    };

    const Case cases[] = {
        {1, nullptr, "M\xfcller"},       {2, "0.00", "-12.00"},
        {3, nullptr, "40000"},           {4, "0.0", "0.5"},
        {5, "#,##0.00", "1,234.50"},     {6, "0.00", "-123.45"},
        {7, "DD.MM.YYYY", "01.03.1993"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.column);
        const KRHANDLE statement = EveryType();
        for (int16_t before = 1; before < c.column; ++before) {
            ASSERT_NE(ValChar(statement, before, nullptr, 0), nullptr);
        }
        const char* text = ValChar(statement, c.column, c.mask, 0);
        ASSERT_NE(text, nullptr) << Err() << " " << Message();
        EXPECT_STREQ(text, c.text);
        EXPECT_EQ(Err(), 0);
        // DataLen gives the length of the delivered text, not of the stored value: -12 is two
        // bytes in the row, but "-12.00" makes it 6.
        EXPECT_EQ(DataLen(statement), static_cast<int32_t>(std::strlen(c.text)));
    }
}

TEST_F(ValuesTest, TypedReads) {
    KRHANDLE statement = EveryType();
    EXPECT_EQ(ValInt(statement, 2), -12);
    EXPECT_EQ(ValInt(statement, 3), 0);  // 40000 does not fit
    EXPECT_EQ(Err(), krutil::kMsgOverflowInt16);
    // A fresh row, so that column 3 can be read again without relying on what the failed read did
    // to the reading order.
    statement = EveryType();
    EXPECT_EQ(ValLong(statement, 3), 40000);
    EXPECT_EQ(ValFloat(statement, 4), 0.5f);
    EXPECT_EQ(ValDouble(statement, 5), 1234.5);
    // Precision 5 and scale 2 are the column's own, so no conversion is needed and the three
    // stored bytes are expected unchanged.
    const uint8_t* same = ValDecimal(statement, 6, 5, 2);
    ASSERT_NE(same, nullptr);
    EXPECT_EQ(std::memcmp(same, "\x12\x34\x5D", 3), 0);  // the column's bytes
    EXPECT_EQ(DataLen(statement), 3);
    statement = EveryType();
    // Four bytes suffice for the largest target used below: precision 7 is seven digits and a
    // sign, eight nibbles.
    uint8_t converted[4] = {};
    // Precision 4 with scale 2 leaves two digits before the point, and 123.45 needs three, so the
    // value is refused and not cut.
    EXPECT_EQ(ValDecimalBuf(statement, converted, 6, 4, 2), krutil::kMsgOverflowDecimal);
    statement = EveryType();
    // Seven digits with one decimal: the result is -123.4 and not -123.5, stored as 0001234 and
    // the sign, 00 01 23 4D.
    EXPECT_EQ(ValDecimalBuf(statement, converted, 6, 7, 1), 0);
    EXPECT_EQ(std::memcmp(converted, "\x00\x01\x23\x4D", 4), 0);  // -123.4
    // Text read as numbers through the mask of the target.
    statement = EveryType();
    // The 0 returned here could also be a real value, so a caller of the typed reads has to look
    // at Err() to tell a failure.
    EXPECT_EQ(ValLong(statement, 1), 0);
    EXPECT_EQ(Err(), krutil::kMsgTextNotNumber);
}

TEST_F(ValuesTest, ColumnsAreReadInAscendingOrderOnce) {
    const KRHANDLE statement = EveryType();
    ASSERT_NE(ValChar(statement, 2, nullptr, 0), nullptr);
    EXPECT_EQ(ValChar(statement, 1, nullptr, 0), nullptr);
    EXPECT_EQ(Err(), kMsgColumnOrder);
    EXPECT_EQ(Message(), MessageOf(kMsgColumnOrder));
    // The order rule holds across the read functions: column 2 was already delivered whole as
    // text, so reading it as a number is refused as well.
    EXPECT_EQ(ValLong(statement, 2), 0);
    EXPECT_EQ(Err(), kMsgColumnOrder);
    // A refused read leaves the same -2 in DataLen as a NULL does; Err() tells the two apart.
    EXPECT_EQ(DataLen(statement), -2);
    EXPECT_EQ(ValChar(statement, 8, nullptr, 0), nullptr);
    EXPECT_EQ(Err(), kMsgBadColumn);
    EXPECT_EQ(ValChar(statement, 3, nullptr, 5), nullptr);  // pieces are for text only
    EXPECT_EQ(Err(), kMsgPieceLengthNotZero);
    EXPECT_EQ(ValLong(statement, 3), 40000);  // the refusal did not consume the column
    // A new row starts over.
    ASSERT_EQ(FetchNext(statement), -5);
}

TEST_F(ValuesTest, LongValuesWholeAndInPieces) {
    // Four runs, two drivers with and without random access, must give the same pieces, wherever
    // the long value is read from.
    for (const char* driver : {"tdrvrows", "tdrvfwd"}) {
        for (int32_t options : {0, kOptionRandomAccess}) {
            SCOPED_TRACE(std::string(driver) + " " + std::to_string(options));
            KRHANDLE statement = LongText(driver, options);
            EXPECT_EQ(ValLong(statement, 1), 1);
            const char* whole = ValChar(statement, 2, nullptr, 0);
            ASSERT_NE(whole, nullptr);
            EXPECT_EQ(std::string(whole), std::string(1000, 'a'));
            EXPECT_EQ(Err(), -1);
            // While pieces remain DataLen is -1, not the 1000 characters just delivered; the real
            // length comes with the last piece.
            EXPECT_EQ(DataLen(statement), -1);
            // The rest follows in pieces, then the column is done.
            EXPECT_EQ(std::string(ValChar(statement, 2, nullptr, 0)), std::string(1000, 'b'));
            EXPECT_EQ(Err(), -1);
            EXPECT_EQ(std::string(ValChar(statement, 2, nullptr, 0)), std::string(500, 'c'));
            EXPECT_EQ(Err(), 0);
            // Once a piece has come back with Err() 0 the column counts as read, so a further call
            // is an order error and not an empty text.
            EXPECT_EQ(ValChar(statement, 2, nullptr, 0), nullptr);
            EXPECT_EQ(Err(), kMsgColumnOrder);

            ASSERT_EQ(FetchNext(statement), 0);
            char piece[801];

            // 800 does not divide 1000, so pieces 2 and 3 each span a border between two 1000-byte
            // blocks: 200 a's and 600 b's, then 400 b's and 400 c's. The last holds the remaining
            // 2500 - 2400 = 100 characters.
            const struct {
                int16_t err;
                std::string text;
            } pieces[] = {
                {-1, std::string(800, 'a')},
                {-1, std::string(200, 'a') + std::string(600, 'b')},
                {-1, std::string(400, 'b') + std::string(400, 'c')},
                {0, std::string(100, 'c')},
            };

            for (const auto& expected : pieces) {
                EXPECT_EQ(ValCharBuf(statement, piece, 2, nullptr, 800), expected.err);
                EXPECT_EQ(std::string(piece), expected.text);
                EXPECT_EQ(DataLen(statement),
                          expected.err == -1 ? -1 : static_cast<int32_t>(expected.text.size()));
            }
            // The NULL beside it.
            const char* note = ValChar(statement, 3, nullptr, 0);
            // For text a NULL value is an empty string with Err() -2; a null pointer is kept for
            // errors.
            ASSERT_NE(note, nullptr);
            EXPECT_STREQ(note, "");
            EXPECT_EQ(Err(), -2);
            EXPECT_EQ(DataLen(statement), -2);
            // Stepping back is tried only with random access set, since it needs the fetch log.
            if (options != 0) {
                ASSERT_EQ(FetchPrev(statement), 0);  // from the log's long-value file
                ASSERT_EQ(ValLong(statement, 1), 1);
                EXPECT_EQ(std::string(ValChar(statement, 2, nullptr, 1000)),
                          std::string(1000, 'a'));
                EXPECT_EQ(Err(), -1);
            }
        }
    }
}

TEST_F(ValuesTest, NullsAndTheBufferOfTheLastText) {
    rows_.Result(2, 2);
    rows_.Column(1, "A", BCV_CHAR, 8);
    rows_.Column(2, "B", BCV_INT32, 0);
    rows_.Text(1, 1, "vorher");
    rows_.Binary<int32_t>(1, 2, 5);
    rows_.Null(2, 1);
    rows_.Null(2, 2);
    const KRHANDLE statement = Run("tdrvrows");
    ASSERT_EQ(FetchNext(statement), 0);
    char buffer[16];
    EXPECT_EQ(ValCharBuf(statement, buffer, 1, nullptr, 0), 0);
    EXPECT_STREQ(buffer, "vorher");
    ASSERT_EQ(FetchNext(statement), 0);
    EXPECT_EQ(ValCharBuf(statement, buffer, 1, nullptr, 0), -2);
    EXPECT_STREQ(buffer, "");  // never the previous text
    EXPECT_EQ(DataLen(statement), -2);
    // A NULL number reads as 0, so Err() -2 is what separates it from a stored 0.
    EXPECT_EQ(ValLong(statement, 2), 0);
    EXPECT_EQ(Err(), -2);
    // Puts known text into the buffer, so that the empty string after the refused read must have
    // been written by that call.
    std::strcpy(buffer, "alt");
    EXPECT_EQ(ValCharBuf(statement, buffer, 2, nullptr, 0), kMsgColumnOrder);
    EXPECT_STREQ(buffer, "");
}

TEST_F(ValuesTest, SeveralColumnsJoined) {
    rows_.Result(3, 1);
    for (int16_t column = 1; column <= 3; ++column) {
        rows_.Column(column, "C", BCV_CHAR, 5);
    }
    rows_.Text(1, 1, "eins");
    rows_.Null(1, 2);
    rows_.Text(1, 3, "drei");
    KRHANDLE statement = Run("tdrvrows");
    ASSERT_EQ(FetchNext(statement), 0);
    char area[32];
    // The buffer starts one byte into the area, and the X in front of it is a guard. A join that
    // steps back over a trailing separator would overwrite it when no column was delivered.
    std::memset(area, 'X', sizeof area);
    char* buffer = area + 1;
    // The NULL column adds no text but keeps its place between the separators, and its -2 does not
    // become the result. The length is 4 + 2 + 4 = 10.
    EXPECT_EQ(ValMultiCharBuf(statement, buffer, 1, 3, nullptr, nullptr, ","), 0);
    EXPECT_STREQ(buffer, "eins,,drei");
    EXPECT_EQ(DataLen(statement), 10);
    // No column delivered: an empty text, nothing written before the buffer.
    ASSERT_EQ(FetchNext(statement), -5);
    // The single row is used up, so -5, the end of the rows, comes back from the join as it did
    // from the fetch.
    EXPECT_EQ(ValMultiCharBuf(statement, buffer, 1, 3, nullptr, nullptr, ","), -5);
    EXPECT_STREQ(buffer, "");
    EXPECT_EQ(area[0], 'X');
    // First column above last is an empty range, not an error: it answers 0 even after the end of
    // the rows.
    EXPECT_EQ(ValMultiCharBuf(statement, buffer, 3, 1, nullptr, nullptr, ","), 0);
    EXPECT_STREQ(buffer, "");
    EXPECT_EQ(area[0], 'X');

    statement = Run("tdrvrows");
    ASSERT_EQ(FetchNext(statement), 0);
    const char* joined = ValMultiChar(statement, 1, 3, nullptr, nullptr, ";");
    ASSERT_NE(joined, nullptr);
    EXPECT_STREQ(joined, "eins;;drei");
    EXPECT_EQ(DataLen(statement), 10);
    // A stop keeps the text read so far and the error.
    statement = Run("tdrvrows");
    ASSERT_EQ(FetchNext(statement), 0);
    // Reading column 2 first puts column 1 out of order, so the join stops at its first column.
    // The text so far is empty, yet the pointer is not null.
    ASSERT_NE(ValChar(statement, 2, nullptr, 0), nullptr);
    joined = ValMultiChar(statement, 1, 3, nullptr, nullptr, ";");
    ASSERT_NE(joined, nullptr);
    EXPECT_STREQ(joined, "");
    EXPECT_EQ(Err(), kMsgColumnOrder);
}

// Columns the application bound without a fetch log have no row buffer; a value read from
// such a statement is asked of the driver.
TEST_F(ValuesTest, BoundColumnsCanBeReadAsValues) {
    rows_.Result(2, 1);
    rows_.Column(1, "A", BCV_CHAR, 8);
    rows_.Column(2, "B", BCV_INT32, 0);
    rows_.Text(1, 1, "gebunden");
    rows_.Binary<int32_t>(1, 2, 99);
    const KRHANDLE statement = Run("tdrvrows");
    char text[9];
    // On the way in the length is the size of the buffer: eight characters and the terminator.
    int32_t textLength = sizeof text;
    int32_t number = 0;
    int32_t numberLength = sizeof number;
    ASSERT_EQ(BindCol(statement, 1, text, &textLength), 0);
    ASSERT_EQ(BindCol(statement, 2, &number, &numberLength), 0);
    ASSERT_EQ(FetchNext(statement), 0);
    EXPECT_STREQ(text, "gebunden");
    EXPECT_STREQ(ValChar(statement, 1, nullptr, 0), "gebunden");
    EXPECT_EQ(ValLong(statement, 2), 99);
    // One driver call for each value read, which shows that the values did not come from the
    // application's bound variables.
    EXPECT_EQ(rows_.Calls("DBGETDATA"), 2);
}

TEST_F(ValuesTest, ColumnInformation) {
    // The limit is set before the statement runs: NAME fits the four characters, COUNT loses its
    // last one.
    rows_.Get<void (*)(uint32_t)>("TDRV_SETNAMELENGTH")(4);  // the driver's longest name
    const KRHANDLE statement = EveryType();
    EXPECT_EQ(NumCols(statement), 7);
    EXPECT_STREQ(ColName(statement, 1), "NAME");
    char name[49];
    EXPECT_EQ(ColNameBuf(statement, name, 3), 0);
    EXPECT_STREQ(name, "COUN");  // cut to the driver's longest name

    struct Case {
        int16_t column;
        int16_t type;
        int16_t dbType;
        int32_t width;
    };

    // Widths are storage sizes: text of 10 characters takes 11 bytes, the decimal 3, and the date
    // 27 for its 26-character text and terminator.
    const Case cases[] = {{1, BCV_CHAR, 67, 11},  {2, BCV_INT16, 76, 2},   {3, BCV_INT32, 1, 4},
                          {4, BCV_FLOAT32, 1, 4}, {5, BCV_FLOAT64, 78, 8}, {6, BCV_DECIMAL, 1, 3},
                          {7, BCV_DATE, 68, 27}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.column);
        EXPECT_EQ(ColType(statement, c.column), c.type);
        EXPECT_EQ(ColDbType(statement, c.column), c.dbType);
        EXPECT_EQ(ColWidth(statement, c.column), c.width);
    }
    EXPECT_EQ(ColPrecision(statement, 6), 5);
    EXPECT_EQ(ColScale(statement, 6), 2);
    EXPECT_EQ(ColDateStart(statement, 7), 0);
    EXPECT_EQ(ColDateEnd(statement, 7), 9);
    // A question that does not fit the column's type answers 0 and sets Err(); the 0 alone could
    // be taken for a real scale.
    EXPECT_EQ(ColScale(statement, 1), 0);
    EXPECT_EQ(Err(), kMsgColumnInfoIrrelevant);
    EXPECT_EQ(Message(), MessageOf(kMsgColumnInfoIrrelevant));
    EXPECT_EQ(ColDateEnd(statement, 6), 0);
    EXPECT_EQ(Err(), kMsgColumnInfoIrrelevant);
    // These functions return the message number as their result, so a caller must not take it for
    // a type or a width. ColName has no such way out and returns null.
    EXPECT_EQ(ColType(statement, 0), kMsgBadColumn);
    EXPECT_EQ(ColWidth(0, 1), kMsgInvalidHandle);
    EXPECT_EQ(ColName(statement, 8), nullptr);
    EXPECT_EQ(NumCols(0), kMsgInvalidHandle);
    // A driver's longer names are cut to the 48 characters the table keeps.
    rows_.Get<void (*)(uint32_t)>("TDRV_SETNAMELENGTH")(60);
    rows_.Result(1, 0);
    rows_.Column(1, std::string(55, 'N').c_str(), BCV_CHAR, 3);
    EXPECT_EQ(std::string(ColName(Run("tdrvrows"), 1)), std::string(48, 'N'));
    // A statement that returns no rows has no columns to describe.
    rows_.Result(0, 0);
    const KRHANDLE update = Run("tdrvrows", "DELETE FROM T");
    EXPECT_EQ(NumCols(update), 0);
    EXPECT_EQ(ColType(update, 1), kMsgBadColumn);
}

}  // namespace
}  // namespace krlib
