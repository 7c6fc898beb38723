// The one scan over SQL text that finds long literals.
#include "krlib/long_literals.h"

namespace krlib {

namespace {

// Rewriting is one forward pass with two marks: position is where scanning goes on, copied is
// where the text not yet taken over begins. Text is copied only when a literal is replaced and
// once at the end, so whatever is left alone comes through byte for byte.
constexpr size_t kLongDistance = 255;
constexpr size_t kMaxParameterLength = 65535;

}  // namespace

RewrittenSql RewriteLongLiterals(const std::string& sql) {
    RewrittenSql result;
    size_t copied = 0;  // sql[0, copied) is in result.text
    size_t position = 0;
    while (position < sql.size()) {
        const char c = sql[position];
        if (c == '[') {
            const size_t close = sql.find(']', position + 1);
            position = close == std::string::npos ? sql.size() : close + 1;
            continue;
        }
        if (c != '\'') {
            ++position;
            continue;
        }
        const size_t open = position;
        std::string decoded;
        size_t scan = open + 1;
        bool closed = false;
        while (scan < sql.size()) {
            if (sql[scan] == '\'') {
                // In 'it''s' the closing quote stands 6 after the opening one, while decoded holds
                // 4 characters.
                if (scan + 1 < sql.size() && sql[scan + 1] == '\'') {
                    decoded += '\'';
                    scan += 2;
                    continue;
                }
                closed = true;
                break;
            }
            decoded += sql[scan];
            ++scan;
        }
        if (!closed) {
            break;  // an unclosed literal runs to the end of the text
        }
        const size_t close = scan;
        // The distance is one more than the raw length: 254 characters give 255 and stay, 255 give
        // 256 and are replaced.
        if (close - open > kLongDistance && result.literals.size() < kMaxLongLiterals &&
            decoded.size() <= kMaxParameterLength) {
            result.text.append(sql, copied, open - copied);
            result.text += '?';
            copied = close + 1;
            result.literals.push_back(std::move(decoded));
        }
        position = close + 1;
    }
    // When a replaced literal ends the text, copied equals sql.size() and this appends nothing.
    result.text.append(sql, copied, std::string::npos);
    return result;
}

}  // namespace krlib
