// The driver's tokenizer: NextToken cuts one token at a time from a text cursor, for the
// statement parsers, the expression compiler, the sort setup, the index code and the
// connection-string reader. There is no lexer state between calls; callers look ahead by
// saving and restoring the cursor. Character classes come from one 256-entry table and do
// not depend on any locale.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace krdbf::sql {

// Modes (low 12 bits of the mode word).
constexpr uint16_t kWordMode = 0;      // operands and operators inside SQL expressions
constexpr uint16_t kFileNameMode = 1;  // table, file and index names: up to a delimiter
constexpr uint16_t kSqlMode = 2;       // statement structure: keywords, names, punctuation
constexpr uint16_t kDbaseMode = 3;     // dBASE expressions: .AND., .T., qualified names split
constexpr uint16_t kConnectMode = 5;   // connection-string words (with # and $)
constexpr uint16_t kModeMask = 0x0FFF;

// Flags (high 4 bits).
constexpr uint16_t kTruncateLong = 0x8000;  // cut an over-long token silently
constexpr uint16_t kAllocateLong = 0x4000;  // deliver an over-long quoted token whole
constexpr uint16_t kReturnErrors = 0x2000;  // return the message number instead of raising
constexpr uint16_t kKeepCase = 0x1000;      // never upper-case

// Longest token held in the token's own buffer (the buffer has one more byte for the zero).
constexpr size_t kMaxTokenLength = 79;

// Token classes, as the callers see them in Token::kind.
enum class TokenKind : uint8_t {
    Word,       // word or file name (upper-cased unless kKeepCase)
    Symbol,     // any other single character (upper-cased like a word)
    Number,     // digits, possibly with a fraction
    Operator,   // ||, <>, <=, >=, !=, !<, !>, **, *=, =*
    OuterJoin,  // (+)
    Quoted,     // '...', "..." or `...`, quotes kept, doubled quotes stored once
    Brace,      // {...}
    Parameter,  // ? or ?name
    End,        // the text is used up (empty token)
};

// One token. text() is the token's characters (1252). A long token (only a quoted token
// read with kAllocateLong grows past 79 characters) lives in longText; buffer then holds
// its first character alone, as callers that look only at the buffer expect.
struct Token {
    char buffer[kMaxTokenLength + 1] = {};
    size_t length = 0;  // characters in buffer (long tokens: 1)
    bool isLong = false;
    std::string longText;
    TokenKind kind = TokenKind::End;

    std::string_view text() const {
        return isLong ? std::string_view(longText) : std::string_view(buffer, length);
    }

    bool empty() const { return !isLong && length == 0; }

    bool Is(std::string_view word) const { return text() == word; }
};

// NextToken: reads the token at *cursor (blanks skipped) into token and, on success,
// advances cursor past it (to the character that ended it, which is not consumed); at the
// end of the text token is empty and cursor rests on the terminating zero.
// Result 0 on success. Failures: 2700 "Token zu groß: " (more than 79 characters without
// kTruncateLong, or a non-quoted token with only kAllocateLong), 2703 "Falsches
// Hochkomma-Zeichen: " (a quoted or brace token not closed at the end of the text), both
// with the token as far as it was read; 30043 when a long token cannot be held. Without
// kReturnErrors these are raised (RaiseError) and the call does not return; with it the
// number is returned. After a failure cursor is unchanged and token holds a terminated
// string (empty after 30043).
// Requires: cursor points into a zero-terminated text.
int NextToken(Token& token, const char*& cursor, uint16_t modeAndFlags);

// Character classes of 1252 bytes. Blank: space and 9-13. Letter: A-Z, a-z, 0xC0-0xD6,
// 0xD8-0xF6, 0xF8-0xFF. Word character: letter, digit or '_'.
bool IsBlank(uint8_t c);
bool IsDigit(uint8_t c);
bool IsLetter(uint8_t c);
bool IsWordChar(uint8_t c);

}  // namespace krdbf::sql
