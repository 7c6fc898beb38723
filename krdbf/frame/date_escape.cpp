// The date-escape rewrite of statement texts.
#include "krdbf/frame/date_escape.h"

#include <cstddef>

namespace krdbf {

namespace {

constexpr std::string_view kTimestampShape = "dddd-dd-dd dd:dd:dd.dddddd";

bool IsQuote(char c) {
    return c == '\'' || c == '"' || c == '`';
}

// True when text at position holds a timestamp of the shape above.
bool IsTimestamp(std::string_view text, size_t position) {
    if (text.size() - position < kTimestampShape.size()) {
        return false;
    }
    for (size_t index = 0; index < kTimestampShape.size(); ++index) {
        const char c = text[position + index];
        const char shape = kTimestampShape[index];
        if (shape == 'd' ? (c < '0' || c > '9') : c != shape) {
            return false;
        }
    }
    return true;
}

size_t SkipBlanks(std::string_view text, size_t position) {
    while (position < text.size() && text[position] == ' ') {
        ++position;
    }
    return position;
}

}  // namespace

std::string RewriteDateEscapes(std::string_view text) {
    std::string result;
    result.reserve(text.size());
    char quote = 0;  // the quote character of the quoted text we are in, 0 outside
    size_t position = 0;
    while (position < text.size()) {
        const char c = text[position];
        if (quote != 0) {
            quote = c == quote ? 0 : quote;
            result += c;
            ++position;
            continue;
        }
        if (IsQuote(c)) {
            quote = c;
            result += c;
            ++position;
            continue;
        }
        if (c != '[') {
            result += c;
            ++position;
            continue;
        }
        // An escape: "[", blanks, an optional "d" and blanks, "'", the timestamp, "'", "]".
        size_t at = SkipBlanks(text, position + 1);
        if (at < text.size() && (text[at] == 'd' || text[at] == 'D')) {
            at = SkipBlanks(text, at + 1);
        }
        const size_t stamp = at + 1;
        const bool escape = at < text.size() && text[at] == '\'' && IsTimestamp(text, stamp) &&
                            stamp + kTimestampShape.size() + 1 < text.size() &&
                            text[stamp + kTimestampShape.size()] == '\'' &&
                            text[stamp + kTimestampShape.size() + 1] == ']';
        if (!escape) {
            result += c;  // not an escape: the parser sees the bracket as it stands
            ++position;
            continue;
        }
        const std::string_view year = text.substr(stamp, 4);
        result += '{';
        result += text.substr(stamp + 5, 2);
        result += '/';
        result += text.substr(stamp + 8, 2);
        result += '/';
        result += year.substr(0, 2) == "19" ? year.substr(2) : year;
        result += '}';
        position = stamp + kTimestampShape.size() + 2;
    }
    return result;
}

}  // namespace krdbf
