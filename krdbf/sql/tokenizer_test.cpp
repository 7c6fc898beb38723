// Tokenizer cases: each text is read to its end in one mode, and the tokens (or the message
// number of the failure) are compared.
#include "krdbf/sql/tokenizer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "krdbf/driver_error.h"

namespace krdbf::sql {
namespace {

// Drives NextToken over fixed texts and checks the tokens, their kinds, the cursor and the
// failures. ReadAll calls it repeatedly on one cursor until an empty token or an error comes back,
// and the table of modes compares the resulting Outcome row by row. Other tests call NextToken
// directly, because they look at the kind, the buffer or the cursor, which Outcome does not keep;
// the last one checks the character classes alone. Failures come in two forms, a returned message
// number with kReturnErrors and a thrown DriverError without it, and in both the cursor must stay
// where it was.
struct Outcome {
    std::vector<std::string> tokens;
    int error = 0;
    std::string errorText;
};

// Reads text to its end with ReturnErrors, collecting the tokens.
Outcome ReadAll(const char* text, uint16_t mode) {
    Outcome outcome;
    const char* cursor = text;
    Token token;
    // Bounds the number of calls, so that a tokenizer that stops advancing ends in a test failure
    // and not in an endless loop.
    for (int guard = 0; guard < 1000; ++guard) {
        const char* before = cursor;
        const int result = NextToken(token, cursor, mode | kReturnErrors);
        if (result != 0) {
            outcome.error = result;
            // After a failure the token holds the message's argument, for example 'abc for a
            // string without its closing quote.
            outcome.errorText = std::string(token.text());
            EXPECT_EQ(cursor, before) << "the cursor moved on a failure";
            return outcome;
        }
        // An empty token means the end of the text. An empty string literal does not stop the
        // loop, since its token keeps both quotes.
        if (token.empty()) {
            EXPECT_EQ(*cursor, '\0');
            return outcome;
        }
        outcome.tokens.emplace_back(token.text());
    }
    ADD_FAILURE() << "no end";
    return outcome;
}

// A row without error and errorText expects success; a failing row leaves tokens empty and is
// judged by number and argument.
struct Case {
    const char* text;
    uint16_t mode;
    std::vector<std::string> tokens;
    int error = 0;
    const char* errorText = "";
};

TEST(TokenizerTest, TokensOfEachMode) {
    // The same text can split differently by mode: 1.AND.2 gives 1, .AND., 2 in kDbaseMode, but
    // 1., AND, .2 in kWordMode. A doubled quote collapses to one, so 'O'' is still open at its end
    // and reports 'O' as its argument. The literals with \xD7 and \x80 are written in two pieces
    // because a hex escape would otherwise take the following b as another digit.
    const Case cases[] = {
        {"   \t\r\n", kWordMode, {}},
        {"", kSqlMode, {}},
        {"a.b", kWordMode, {"A", ".", "B"}},
        {"a.b", kDbaseMode, {"A", ".B"}},
        {"tbl.col", kDbaseMode, {"TBL", ".COL"}},
        {"1.5.3", kWordMode, {"1.5", ".3"}},
        {"1.", kWordMode, {"1."}},
        {".5", kSqlMode, {".5"}},
        {"1e5", kWordMode, {"1", "E5"}},
        {"-5", kSqlMode, {"-", "5"}},
        {"12abc", kWordMode, {"12", "ABC"}},
        {"1.AND.2", kDbaseMode, {"1", ".AND.", "2"}},
        {"1.and.x", kDbaseMode, {"1", ".AND.", "X"}},
        {"1.AND.2", kWordMode, {"1.", "AND", ".2"}},
        {"x.or..t.", kDbaseMode, {"X", ".OR.", ".T."}},
        {"..", kDbaseMode, {".."}},
        {"''", kSqlMode, {"''"}},
        {"'a''b'", kSqlMode, {"'a'b'"}},
        {"'it''s' x", kSqlMode, {"'it's'", "X"}},
        {"'abc", kSqlMode, {}, 2703, "'abc"},
        {"'O''", kSqlMode, {}, 2703, "'O'"},
        {"\"Mixed Case\"", kSqlMode, {"\"Mixed Case\""}},
        {"`a'b` c", kSqlMode, {"`a'b`", "C"}},
        {"x<>y", kWordMode, {"X", "<>", "Y"}},
        {"=<", kWordMode, {"=", "<"}},
        {"=>", kWordMode, {"=", ">"}},
        {"a*=b=*c", kWordMode, {"A", "*=", "B", "=*", "C"}},
        {"|| != !< !> ** <= >=", kWordMode, {"||", "!=", "!<", "!>", "**", "<=", ">="}},
        {"a(+)", kWordMode, {"A", "(+)"}},
        {"a(+", kWordMode, {"A", "(", "+"}},
        {"?", kSqlMode, {"?"}},
        {"?abc", kSqlMode, {"?abc"}},
        {"?a_1 x", kSqlMode, {"?a_1", "X"}},
        {"?1", kSqlMode, {"?", "1"}},
        {"{01/02/90}", kSqlMode, {"{01/02/90}"}},
        {"{d 'x'} y", kSqlMode, {"{d 'x'}", "Y"}},
        {"{01/02/90", kSqlMode, {}, 2703, "{01/02/90"},
        {"a#b$c", kSqlMode, {"A#B$C"}},
        {"#x", kSqlMode, {"#X"}},
        {"#x", kWordMode, {"#", "X"}},
        {"a\\-b", kSqlMode, {"A\\-B"}},
        {"a\\x", kSqlMode, {"A", "\\", "X"}},
        {"a#b$c", kWordMode, {"A", "#", "B", "$", "C"}},
        {"a\\-b", kWordMode, {"A", "\\", "-", "B"}},
        {"a#b$c", kConnectMode, {"A#B$C"}},
        {"c:\\data\\orders.dbf,x", kFileNameMode, {"C:\\DATA\\ORDERS.DBF", ",", "X"}},
        {"(emp.dbf) a/b;c", kFileNameMode, {"(", "EMP.DBF", ")", "A", "/", "B", ";C"}},
        {"'x y'", kFileNameMode, {"'X", "Y'"}},
        {"\xE4pfel", kWordMode, {"\xC4PFEL"}},
        {"a\xD7"
         "b",
         kWordMode,
         {"A", "\xD7", "B"}},
        {"\xFF\xF8", kWordMode, {"\xFF\xD8"}},
        {"a\x80"
         "b",
         kWordMode,
         {"A", "\x80", "B"}},
        {"_x1", kWordMode, {"_X1"}},
        {"abc", kSqlMode | kKeepCase, {"abc"}},
        {"ab.c", kFileNameMode | kKeepCase, {"ab.c"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("text: ") + c.text + " mode " + std::to_string(c.mode));
        const Outcome outcome = ReadAll(c.text, c.mode);
        EXPECT_EQ(outcome.error, c.error);
        if (c.error == 0) {
            EXPECT_EQ(outcome.tokens, c.tokens);
        } else {
            EXPECT_EQ(outcome.errorText, c.errorText);
        }
    }
}

TEST(TokenizerTest, TokenKinds) {
    struct KindCase {
        const char* text;
        uint16_t mode;
        TokenKind kind;
    };

    const KindCase cases[] = {
        {"abc", kSqlMode, TokenKind::Word},      {"x.dbf", kFileNameMode, TokenKind::Word},
        {",", kSqlMode, TokenKind::Symbol},      {"1.5", kSqlMode, TokenKind::Number},
        {".5", kSqlMode, TokenKind::Number},     {"<>", kSqlMode, TokenKind::Operator},
        {"(+)", kSqlMode, TokenKind::OuterJoin}, {"'a'", kSqlMode, TokenKind::Quoted},
        {"{x}", kSqlMode, TokenKind::Brace},     {"?p", kSqlMode, TokenKind::Parameter},
        {"  ", kSqlMode, TokenKind::End},
    };
    for (const KindCase& c : cases) {
        SCOPED_TRACE(c.text);
        const char* cursor = c.text;
        Token token;
        // Stops the test on a failure, as the kind would then say nothing about the row.
        ASSERT_EQ(NextToken(token, cursor, c.mode), 0);
        EXPECT_EQ(token.kind, c.kind);
    }
}

// A token held in the buffer has at most 79 characters. Beyond that the flags decide: no flag
// gives 2700, kTruncateLong shortens the token, and kAllocateLong keeps a quoted token whole but
// still refuses a plain word of 80.
TEST(TokenizerTest, LengthLimit) {
    const std::string word79(79, 'a');
    const std::string word80(80, 'a');
    // The different last character shows what truncation keeps: 84 b and a z become 78 B and a Z,
    // so the final character survives in the 79th place. For a quoted token this preserves the
    // closing quote.
    std::string word85(84, 'b');
    word85 += 'z';
    const std::string quoted200 = "'" + std::string(198, 'q') + "'";

    struct LimitCase {
        std::string text;
        uint16_t flags;
        int error;
        std::string token;  // expected token, or the error's argument
        bool isLong;
    };

    // Arguments of 2700 are the first 79 characters in their original case, while accepted words
    // are upper-cased. The unclosed string of 101 characters reports 2703 with its whole text, so
    // an error argument can be long as well.
    const LimitCase cases[] = {
        {word79, 0, 0, std::string(79, 'A'), false},
        {word80, 0, 2700, std::string(79, 'a'), false},
        {word80, kAllocateLong, 2700, std::string(79, 'a'), false},
        {word85, kTruncateLong, 0, std::string(78, 'B') + "Z", false},
        {quoted200, kAllocateLong, 0, quoted200, true},
        {quoted200, kTruncateLong, 0, "'" + std::string(77, 'q') + "'", false},
        {quoted200, 0, 2700, "'" + std::string(78, 'q'), false},
        {"'" + std::string(100, 'q'), kAllocateLong, 2703, "'" + std::string(100, 'q'), true},
    };
    for (const LimitCase& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 10) + "... length " + std::to_string(c.text.size()) +
                     " flags " + std::to_string(c.flags));
        const char* cursor = c.text.c_str();
        Token token;
        const int result = NextToken(token, cursor, kSqlMode | kReturnErrors | c.flags);
        EXPECT_EQ(result, c.error);
        EXPECT_EQ(std::string(token.text()), c.token);
        EXPECT_EQ(token.isLong, c.isLong);
        // Truncation shortens only the token: the cursor still passes the whole source text.
        if (c.error == 0) {
            EXPECT_EQ(*cursor, '\0') << "the whole token is consumed";
        } else {
            EXPECT_EQ(cursor, c.text.c_str());
        }
        // For a long token the buffer holds just the opening quote and a zero byte; the full text
        // is reached through text().
        if (token.isLong) {
            EXPECT_EQ(token.buffer[0], '\'');
            EXPECT_EQ(token.buffer[1], '\0');
        }
    }
}

TEST(TokenizerTest, FailuresAreRaisedWithoutReturnErrors) {
    struct RaiseCase {
        const char* text;
        uint16_t message;
        const char* argument;
    };

    // Both strings must outlive the table, whose rows keep only their c_str() pointers.
    const std::string word80(80, 'x');
    const std::string word79(79, 'x');
    const RaiseCase cases[] = {
        {"'abc", 2703, "'abc"},
        {"{1", 2703, "{1"},
        {word80.c_str(), 2700, word79.c_str()},
    };
    for (const RaiseCase& c : cases) {
        SCOPED_TRACE(c.text);
        const char* cursor = c.text;
        Token token;
        try {
            NextToken(token, cursor, kSqlMode);
            // Reached only when NextToken returns, which means that the expected exception was not
            // thrown.
            ADD_FAILURE() << "no raise";
        } catch (const DriverError& error) {
            EXPECT_EQ(error.messageId, c.message);
            EXPECT_EQ(error.text, c.argument);
        }
        EXPECT_EQ(cursor, c.text);
    }
}

TEST(TokenizerTest, CursorStopsOnTheCharacterThatEndsTheToken) {
    const char* text = "  abc,def";
    const char* cursor = text;
    Token token;
    ASSERT_EQ(NextToken(token, cursor, kSqlMode), 0);
    EXPECT_EQ(token.text(), "ABC");
    // The two blanks and abc take offsets 0 to 4, so the cursor rests on the comma at 5, which the
    // next call returns as its own token.
    EXPECT_EQ(cursor, text + 5);
    // Look-ahead by saving and restoring the cursor.
    const char* saved = cursor;
    ASSERT_EQ(NextToken(token, cursor, kSqlMode), 0);
    EXPECT_EQ(token.text(), ",");
    cursor = saved;
    ASSERT_EQ(NextToken(token, cursor, kSqlMode), 0);
    EXPECT_EQ(token.text(), ",");
    // The buffer is read as a zero-terminated string; characters left from the earlier ABC would
    // show up here.
    EXPECT_EQ(std::string(token.buffer), ",");
}

TEST(TokenizerTest, CharacterClassesFollowTheAnsiLetters) {
    int letters = 0;
    // The counter is an int because a uint8_t would wrap to 0 and never reach 256.
    for (int c = 0; c < 256; ++c) {
        letters += IsLetter(static_cast<uint8_t>(c)) ? 1 : 0;
    }
    // 52 ASCII letters, 23 from 0xC0 to 0xD6, 31 from 0xD8 to 0xF6 and 8 from 0xF8 to 0xFF; the
    // gaps are 0xD7 and 0xF7.
    EXPECT_EQ(letters, 52 + 23 + 31 + 8);
    EXPECT_FALSE(IsLetter(0xD7));
    EXPECT_FALSE(IsLetter(0xF7));
    EXPECT_FALSE(IsLetter(0xBF));
    EXPECT_TRUE(IsLetter(0xC0));
    EXPECT_TRUE(IsWordChar('_'));
    // Only the mode lets $ into a word: a#b$c is one token in kSqlMode but five in kWordMode.
    EXPECT_FALSE(IsWordChar('$'));
    EXPECT_TRUE(IsBlank('\v'));
    EXPECT_FALSE(IsBlank(0xA0));
}

}  // namespace
}  // namespace krdbf::sql
