// Harness for SQL text: the input, cut at its first zero byte, is a statement as a caller
// hands it to the driver. It is read to its end by the tokenizer in every mode (with no
// flag, with either length flag, and with all flags), raising and returning, and its tokens
// go through the literal readers (number scanners, fixed-width number fields, bounded
// copies, the growable text buffer, the case-blind compare); the whole text also goes
// through the quote-aware search and the connection-string reader. Driver messages are
// normal outcomes; a broken promise of the tokenizer's contract is a finding.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "krdbf/driver_error.h"
#include "krdbf/frame/connection.h"
#include "krdbf/messages.h"
#include "krdbf/sql/front_end.h"
#include "krdbf/sql/literals.h"
#include "krdbf/sql/tokenizer.h"
#include "krdbf/storage/table_file.h"
#include "krutil.h"

namespace {

using namespace krdbf;
using namespace krdbf::sql;

constexpr uint16_t kModes[] = {kWordMode, kFileNameMode, kSqlMode, kDbaseMode,
                               4,         kConnectMode,  kModeMask};
constexpr uint16_t kFlagSets[] = {0, kTruncateLong, kAllocateLong,
                                  kTruncateLong | kAllocateLong | kKeepCase};

bool IsScanMessage(uint16_t id) {
    return id == kMsgNumberTooLarge || id == kMsgNumberInvalid;
}

bool IsTokenMessage(int id) {
    return id == kMsgTokenTooLong || id == kMsgBadQuote || id == kMsgOutOfMemoryCommand;
}

// A zero-terminated copy of a token on the heap, exactly as long as it must be, so that a
// read past its terminator is seen.
std::unique_ptr<char[]> ExactCopy(std::string_view text) {
    std::unique_ptr<char[]> copy(new char[text.size() + 1]);
    std::memcpy(copy.get(), text.data(), text.size());
    copy[text.size()] = '\0';
    return copy;
}

// The number scanners on a token that begins (after blanks and signs) with a digit.
void ReadNumber(const char* text, uint32_t tried, size_t length) {
    try {
        const uint32_t value = ScanUnsigned32(text);
        KR_FUZZ_CHECK(value == tried);
        const size_t width = length % 26;
        const std::unique_ptr<char[]> field(new char[width + 1]);
        const size_t written = FormatUnsignedField(field.get(), value, width, value % 2 == 0);
        KR_FUZZ_CHECK(field[width] == '\0' && written <= 10 && written <= width);
        char digits[11];
        KR_FUZZ_CHECK(FormatUnsigned(digits, value) == std::strlen(digits));
    } catch (const DriverError& error) {
        KR_FUZZ_CHECK(IsScanMessage(error.messageId));
    }
    try {
        (void)ScanUnsigned16(text);
    } catch (const DriverError& error) {
        KR_FUZZ_CHECK(IsScanMessage(error.messageId));
    }
}

// The literal readers on one token.
void ReadLiterals(const Token& token, const Token& previous) {
    const std::unique_ptr<char[]> text = ExactCopy(token.text());
    const uint32_t tried = TryScanUnsigned32(text.get());
    // The raising scanners only where a number may stand: a raise costs more than all the
    // other checks of a token, and a word is refused at its first character anyway.
    const size_t start = token.text().find_first_not_of(" \t\n\v\f\r+");
    if (start != std::string_view::npos && IsDigit(static_cast<uint8_t>(token.text()[start]))) {
        ReadNumber(text.get(), tried, token.text().size());
    }
    const std::unique_ptr<char[]> other = ExactCopy(previous.text());
    const int forward = CompareNoCase(text.get(), other.get());
    KR_FUZZ_CHECK(forward >= -1 && forward <= 1);
    KR_FUZZ_CHECK(CompareNoCase(other.get(), text.get()) == -forward);
    if (!token.text().empty() && !previous.text().empty()) {
        const bool differs = CharDiffersNoCase(token.text()[0], previous.text()[0]);
        KR_FUZZ_CHECK(differs == CharDiffersNoCase(previous.text()[0], token.text()[0]));
    }
    const size_t size = token.text().size() % 90;
    const std::unique_ptr<char[]> bounded(new char[size + 1]);
    KR_FUZZ_CHECK(CopyBounded(bounded.get(), text.get(), size) == bounded.get());
    if (size > 0) {
        KR_FUZZ_CHECK(std::strlen(bounded.get()) < size);
    }
}

// Reads text to its end in one mode, stepping over one character after each failure, and
// checks what every call promises; with literals, the tokens also go through the literal
// readers and the text buffer.
void ReadThrough(const char* text, size_t length, uint16_t modeAndFlags, bool literals) {
    const char* const end = text + length;
    const char* cursor = text;
    Token token;
    Token previous;
    char* buffer = nullptr;  // the tokens again, as the catalog texts collect them
    char* position = nullptr;
    size_t capacity = 0;
    for (size_t guard = 0;; ++guard) {
        KR_FUZZ_CHECK(guard <= 2 * length + 2);  // every call moves on or ends
        const char* const before = cursor;
        const int result = NextToken(token, cursor, modeAndFlags | kReturnErrors);
        KR_FUZZ_CHECK(token.isLong || token.length <= kMaxTokenLength);
        KR_FUZZ_CHECK(token.buffer[token.length] == '\0');
        if (token.isLong) {
            KR_FUZZ_CHECK((modeAndFlags & kAllocateLong) != 0);
            KR_FUZZ_CHECK(token.length == 1 && token.longText.size() > kMaxTokenLength);
        }
        if (result != 0) {
            KR_FUZZ_CHECK(IsTokenMessage(result));
            KR_FUZZ_CHECK(cursor == before);
            // The raising form fails the same way and leaves the cursor too.
            const char* again = before;
            Token raised;
            try {
                (void)NextToken(raised, again, modeAndFlags);
                KR_FUZZ_CHECK(false);
            } catch (const DriverError& error) {
                KR_FUZZ_CHECK(error.messageId == result && again == before);
            }
            if (*cursor == '\0') {
                break;
            }
            ++cursor;
            continue;
        }
        KR_FUZZ_CHECK(cursor >= before && cursor <= end);
        if (token.kind == TokenKind::End) {
            KR_FUZZ_CHECK(token.empty() && *cursor == '\0');
            break;
        }
        KR_FUZZ_CHECK(cursor > before);
        if (!literals) {
            continue;
        }
        ReadLiterals(token, previous);
        const std::string_view piece = token.text();
        try {
            GrowTextBuffer(&buffer, &position, &capacity, piece.size() + 1);
            std::memcpy(position, piece.data(), piece.size());
            position += piece.size();
            *position = '\0';
        } catch (const DriverError& error) {
            KR_FUZZ_CHECK(error.messageId == kMsgOutOfMemoryCommand);
        }
        previous = token;
    }
    if (buffer != nullptr) {
        KR_FUZZ_CHECK(std::strlen(buffer) == static_cast<size_t>(position - buffer));
        MEMFREE(nullptr, buffer);
    }
}

// The statement as the driver takes it, on a fresh connection that sees the tables of the
// private folder; whatever the statement opened is closed with the connection.
void RunStatement(const char* text) {
    Connection* connection = CreateConnection(ConnectOptions{});
    KR_FUZZ_CHECK(connection != nullptr);
    try {
        // The statement parser and the expression compiler; a DriverError is their answer
        // to bad text.
        sql::CheckSqlText(*connection, text);
    } catch (const DriverError&) {
    }
    CloseConnection(connection);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::SetUpProcess();
    // Tables for statements to name: C:\ORDERS.DBF with a memo, C:\ITEMS.DBF.
    storage::CreateTableFile("C:\\ORDERS.DBF",
                             {{"ORDERNO", 'N', 8, 0},
                              {"CUSTOMER", 'C', 20, 0},
                              {"AMOUNT", 'N', 10, 2},
                              {"DAY", 'D', 8, 0},
                              {"PAID", 'L', 1, 0},
                              {"NOTE", 'M', 10, 0}},
                             3, false);
    storage::CreateTableFile("C:\\ITEMS.DBF",
                             {{"ORDERNO", 'N', 8, 0}, {"PART", 'C', 12, 0}, {"PRICE", 'F', 12, 3}},
                             3, false);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const size_t length = strnlen(reinterpret_cast<const char*>(data), size);
    const std::unique_ptr<char[]> text =
        ExactCopy(std::string_view(reinterpret_cast<const char*>(data), length));
    for (uint16_t mode : kModes) {
        for (uint16_t flags : kFlagSets) {
            // The tokens of both case forms go through the literal readers.
            ReadThrough(text.get(), length, mode | flags, flags == 0 || (flags & kKeepCase) != 0);
        }
    }
    for (char quote : {'\'', '"', '`'}) {
        for (char wanted : {',', ';', '=', ')'}) {
            const char* found = FindOutsideQuotes(text.get(), wanted, quote, '"', '`');
            KR_FUZZ_CHECK(found == nullptr ||
                          (found >= text.get() && found < text.get() + length && *found == wanted));
        }
    }
    ConnectOptions options;
    try {
        ApplyConnectString(options, text.get());
    } catch (const DriverError& error) {
        KR_FUZZ_CHECK(IsTokenMessage(error.messageId) || IsScanMessage(error.messageId));
    }
    RunStatement(text.get());
    return 0;
}
