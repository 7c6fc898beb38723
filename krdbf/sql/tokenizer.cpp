// NextToken: one pass over the characters of a token. The first character chooses the
// token's class (looking at most two characters ahead); the class decides which following
// characters belong to the token. The 79-character limit, the long form for quoted tokens
// and the upper-casing of word-like tokens are applied as the characters are stored.
#include "krdbf/sql/tokenizer.h"

#include <array>
#include <new>

#include "krdbf/driver_error.h"
#include "krdbf/messages.h"
#include "platform/codepage.h"

namespace krdbf::sql {
namespace {

constexpr uint8_t kClassBlank = 0x01;
constexpr uint8_t kClassDigit = 0x02;
constexpr uint8_t kClassLetter = 0x04;
constexpr uint8_t kClassWord = 0x08;

constexpr std::array<uint8_t, 256> MakeClassTable() {
    std::array<uint8_t, 256> table{};
    table[' '] = kClassBlank;
    for (int c = 9; c <= 13; ++c) {
        table[static_cast<size_t>(c)] = kClassBlank;
    }
    for (int c = '0'; c <= '9'; ++c) {
        table[static_cast<size_t>(c)] = kClassDigit | kClassWord;
    }
    for (int c = 0; c < 256; ++c) {
        const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                            (c >= 0xC0 && c <= 0xFF && c != 0xD7 && c != 0xF7);
        if (letter) {
            table[static_cast<size_t>(c)] = kClassLetter | kClassWord;
        }
    }
    table['_'] = kClassWord;
    return table;
}

constexpr std::array<uint8_t, 256> kClasses = MakeClassTable();

// The classes a token can have while it is read.
enum class Reading : uint8_t {
    Single,  // one character, ends at once
    FileName,
    Word,         // word characters only (WordMode; DbaseMode words not begun by a period)
    SqlWord,      // word characters, '#', '$', backslash pairs
    DottedWord,   // DbaseMode word begun by a period: up to and including a second period
    ConnectWord,  // word characters, '#', '$'
    Number,
    Fraction,
    Operator,
    OuterJoin,
    Quoted,
    Brace,
    Parameter,
};

bool IsTwoCharOperator(uint8_t first, uint8_t second) {
    switch (first) {
        case '|':
            return second == '|';
        case '<':
            return second == '>' || second == '=';
        case '>':
            return second == '=';
        case '!':
            return second == '=' || second == '<' || second == '>';
        case '*':
            return second == '*' || second == '=';
        case '=':
            return second == '*';
        default:
            return false;
    }
}

bool IsFileNameDelimiter(uint8_t c) {
    return c == ',' || c == '/' || c == '(' || c == ')';
}

// Chooses the class from the first character c (and what follows it).
Reading ChooseClass(uint16_t mode, const uint8_t* at) {
    const uint8_t c = at[0];
    const uint8_t next = at[1];
    if (mode == kFileNameMode && !IsFileNameDelimiter(c)) {
        return Reading::FileName;
    }
    if (IsDigit(c)) {
        return Reading::Number;
    }
    if (c == '.' && IsDigit(next)) {
        return Reading::Fraction;
    }
    if (IsLetter(c) || c == '_') {
        switch (mode) {
            case kSqlMode:
                return Reading::SqlWord;
            case kConnectMode:
                return Reading::ConnectWord;
            default:
                return Reading::Word;
        }
    }
    if (c == '#' && mode == kSqlMode) {
        return Reading::SqlWord;
    }
    if (c == '#' && mode == kConnectMode) {
        return Reading::ConnectWord;
    }
    if (c == '.' && mode == kDbaseMode) {
        return Reading::DottedWord;
    }
    if (c == '\'' || c == '"' || c == '`') {
        return Reading::Quoted;
    }
    if (c == '{') {
        return Reading::Brace;
    }
    if (IsTwoCharOperator(c, next)) {
        return Reading::Operator;
    }
    if (c == '(' && next == '+' && at[2] == ')') {
        return Reading::OuterJoin;
    }
    if (c == '?') {
        return Reading::Parameter;
    }
    return Reading::Single;
}

TokenKind KindOf(Reading reading) {
    switch (reading) {
        case Reading::Single:
            return TokenKind::Symbol;
        case Reading::Number:
        case Reading::Fraction:
            return TokenKind::Number;
        case Reading::Operator:
            return TokenKind::Operator;
        case Reading::OuterJoin:
            return TokenKind::OuterJoin;
        case Reading::Quoted:
            return TokenKind::Quoted;
        case Reading::Brace:
            return TokenKind::Brace;
        case Reading::Parameter:
            return TokenKind::Parameter;
        default:
            return TokenKind::Word;
    }
}

// Word-like classes are upper-cased unless the caller keeps case.
bool IsUpperCased(Reading reading) {
    switch (reading) {
        case Reading::Single:
        case Reading::FileName:
        case Reading::Word:
        case Reading::SqlWord:
        case Reading::DottedWord:
        case Reading::ConnectWord:
            return true;
        default:
            return false;
    }
}

// The characters of the token being read. Up to 79 stay in the caller's buffer; a quoted
// token read with kAllocateLong moves on into a string of its own.
class TokenWriter {
public:
    explicit TokenWriter(Token& token) : token_(token) {}

    size_t length() const { return token_.isLong ? token_.longText.size() : token_.length; }

    uint8_t last() const {
        const std::string_view text = token_.text();
        return text.empty() ? 0 : static_cast<uint8_t>(text.back());
    }

    bool full() const { return !token_.isLong && token_.length == kMaxTokenLength; }

    void Append(uint8_t c) {
        if (token_.isLong) {
            token_.longText.push_back(static_cast<char>(c));
        } else {
            token_.buffer[token_.length++] = static_cast<char>(c);
        }
    }

    // Truncation: the last position takes every further character.
    void Overwrite(uint8_t c) { token_.buffer[kMaxTokenLength - 1] = static_cast<char>(c); }

    // Moves the token into longText; the buffer keeps its first character. May throw
    // std::bad_alloc.
    void MakeLong(size_t reserve) {
        token_.longText.reserve(reserve);
        token_.longText.assign(token_.buffer, token_.length);
        token_.isLong = true;
    }

    void DropLast() {
        if (token_.isLong) {
            token_.longText.pop_back();
        } else {
            --token_.length;
        }
    }

    void Finish() {
        if (token_.isLong) {
            token_.buffer[0] = token_.longText.empty() ? '\0' : token_.longText[0];
            token_.buffer[1] = '\0';
            token_.length = 1;
        } else {
            token_.buffer[token_.length] = '\0';
        }
    }

private:
    Token& token_;
};

void ResetToken(Token& token) {
    token.buffer[0] = '\0';
    token.length = 0;
    token.isLong = false;
    token.longText.clear();
    token.kind = TokenKind::End;
}

int Fail(Token& token, uint16_t flags, uint16_t messageId) {
    if (messageId == kMsgOutOfMemoryCommand) {
        ResetToken(token);
        if ((flags & kReturnErrors) == 0) {
            RaiseErrorId(messageId);
        }
        return messageId;
    }
    if ((flags & kReturnErrors) == 0) {
        RaiseError(messageId, token.text());
    }
    return messageId;
}

}  // namespace

bool IsBlank(uint8_t c) {
    return (kClasses[c] & kClassBlank) != 0;
}

bool IsDigit(uint8_t c) {
    return (kClasses[c] & kClassDigit) != 0;
}

bool IsLetter(uint8_t c) {
    return (kClasses[c] & kClassLetter) != 0;
}

bool IsWordChar(uint8_t c) {
    return (kClasses[c] & kClassWord) != 0;
}

int NextToken(Token& token, const char*& cursor, uint16_t modeAndFlags) {
    const uint16_t mode = modeAndFlags & kModeMask;
    const uint16_t flags = modeAndFlags & ~kModeMask;
    ResetToken(token);

    const uint8_t* at = reinterpret_cast<const uint8_t*>(cursor);
    while (IsBlank(*at)) {
        ++at;
    }
    if (*at == 0) {
        cursor = reinterpret_cast<const char*>(at);
        return 0;
    }

    TokenWriter writer(token);
    const Reading reading = ChooseClass(mode, at);
    Reading current = reading;
    const uint8_t opener = *at;
    writer.Append(*at++);
    bool truncating = false;
    bool closed = current == Reading::Single;

    // Stores c, applying the length limit; false when the token must stop with 2700.
    auto store = [&](uint8_t c) -> bool {
        if (truncating) {
            writer.Overwrite(c);
            return true;
        }
        if (writer.full()) {
            if ((flags & kAllocateLong) != 0 && current == Reading::Quoted) {
                // The rest of the token always fits: the unread text plus some room.
                size_t rest = 0;
                while (at[rest] != 0) {
                    ++rest;
                }
                writer.MakeLong(kMaxTokenLength + rest + 100);
            } else if ((flags & kTruncateLong) != 0) {
                truncating = true;
                writer.Overwrite(c);
                return true;
            } else {
                return false;
            }
        }
        writer.Append(c);
        return true;
    };

    try {
        while (!closed) {
            const uint8_t c = *at;
            bool accept = false;
            int extra = 0;  // characters taken together with c
            switch (current) {
                case Reading::Single:
                    break;
                case Reading::FileName:
                    accept = c != 0 && !IsBlank(c) && !IsFileNameDelimiter(c) && c != ';';
                    break;
                case Reading::Word:
                    accept = IsWordChar(c);
                    break;
                case Reading::ConnectWord:
                    accept = IsWordChar(c) || c == '#' || c == '$';
                    break;
                case Reading::SqlWord:
                    if (c == '\\' &&
                        (at[1] == '-' || at[1] == '+' || at[1] == '*' || at[1] == '/')) {
                        accept = true;
                        extra = 1;
                    } else {
                        accept = IsWordChar(c) || c == '#' || c == '$';
                    }
                    break;
                case Reading::DottedWord:
                    accept = IsWordChar(c) || c == '.';
                    closed = c == '.';
                    break;
                case Reading::Number:
                    if (c == '.') {
                        accept = true;
                        current = Reading::Fraction;
                    } else {
                        accept = IsDigit(c);
                    }
                    break;
                case Reading::Fraction:
                    accept = IsDigit(c);
                    break;
                case Reading::Operator:
                    accept = true;
                    closed = true;
                    break;
                case Reading::OuterJoin:
                    accept = true;
                    closed = writer.length() == 2;
                    break;
                case Reading::Parameter:
                    accept = writer.length() == 1 ? IsLetter(c) : IsWordChar(c);
                    break;
                case Reading::Brace:
                    if (c == 0) {
                        writer.Finish();
                        return Fail(token, flags, kMsgBadQuote);
                    }
                    accept = true;
                    closed = c == '}';
                    break;
                case Reading::Quoted:
                    if (c == 0) {
                        // Only a single closing quote ends a quoted token; the text ran out.
                        writer.Finish();
                        return Fail(token, flags, kMsgBadQuote);
                    }
                    accept = true;
                    if (c == opener) {
                        if (at[1] == opener) {
                            ++at;  // a doubled quote is stored once
                        } else {
                            closed = true;
                        }
                    }
                    break;
            }
            if (!accept) {
                break;
            }
            if (!store(c)) {
                writer.Finish();
                return Fail(token, flags, kMsgTokenTooLong);
            }
            ++at;
            for (; extra > 0; --extra) {
                if (!store(*at)) {
                    writer.Finish();
                    return Fail(token, flags, kMsgTokenTooLong);
                }
                ++at;
            }
        }
    } catch (const std::bad_alloc&) {
        return Fail(token, flags, kMsgOutOfMemoryCommand);
    }

    // In DbaseMode "1.AND." is the number 1 and the operator .AND.: a number that ends in
    // a period before a letter gives the period back.
    if (mode == kDbaseMode && current == Reading::Fraction && writer.last() == '.' &&
        IsLetter(*at)) {
        writer.DropLast();
        --at;
    }
    writer.Finish();
    token.kind = KindOf(current);
    if (IsUpperCased(reading) && (flags & kKeepCase) == 0) {
        if (token.isLong) {
            platform::AnsiUpperBuff(token.longText.data(), token.longText.size());
        }
        platform::AnsiUpperBuff(token.buffer, token.length);
    }
    cursor = reinterpret_cast<const char*>(at);
    return 0;
}

}  // namespace krdbf::sql
