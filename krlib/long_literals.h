// Long string literals for Oracle servers: a literal of 255 characters or more cannot stand
// in the SQL text the server receives, so krExecSQL replaces it by a "?" parameter and sends
// its text with DBSETPARAM after preparing.
#pragma once

#include <string>
#include <vector>

namespace krlib {

// At most this many literals become parameters; later ones stay in the text.
constexpr size_t kMaxLongLiterals = 256;

struct RewrittenSql {
    std::string text;                   // the SQL with each long literal replaced by "?"
    std::vector<std::string> literals;  // their decoded texts, in order
};

// Scans sql once: outside a literal, "[" starts a bracketed name that runs to the next "]";
// a single quote starts a literal, in which two quotes in a row stand for one. A literal
// whose closing quote stands more than 255 characters after its opening quote (its text,
// doubled quotes counted twice, is 255 characters or longer) is replaced. A literal never
// closed stays as it is; so does one whose decoded text would be longer than 65535 bytes
// (the most DBSETPARAM can pass).
RewrittenSql RewriteLongLiterals(const std::string& sql);

}  // namespace krlib
