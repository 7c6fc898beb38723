// The SELECT entry of the SQL front end: text preparation, the statement-kind check and the
// parse session.
#include "krdbf/sql/front_end.h"

#include <string>

#include "krdbf/driver_error.h"
#include "krdbf/messages.h"
#include "krdbf/sql/select_parser.h"
#include "krdbf/sql/tokenizer.h"

namespace krdbf::sql {

std::string_view WithoutTrailingSemicolon(std::string_view text) {
    size_t end = text.size();
    while (end > 0 && IsBlank(static_cast<uint8_t>(text[end - 1]))) {
        --end;
    }
    if (end > 0 && text[end - 1] == ';') {
        --end;
    }
    return text.substr(0, end);
}

std::unique_ptr<SelectStatement> PrepareSelect(TableOwner& connection, std::string_view text) {
    // The text ends at its first zero, as a C caller's text would.
    const size_t zero = text.find('\0');
    if (zero != std::string_view::npos) {
        text = text.substr(0, zero);
    }
    std::string buffer(WithoutTrailingSemicolon(text));
    const char* cursor = buffer.c_str();
    const char* peek = cursor;
    Token first;
    NextToken(first, peek, kSqlMode | kTruncateLong);
    if (!first.Is("SELECT")) {
        RaiseErrorId(kMsgOnlyStatements);
    }
    ParseSession session(connection);
    return ParseSelect(session, cursor, 0, nullptr);
}

void CheckSqlText(TableOwner& connection, std::string_view text) {
    PrepareSelect(connection, text).reset();
}

}  // namespace krdbf::sql
