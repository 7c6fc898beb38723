// Sort keys made from a statement's code, shared by ORDER BY, DISTINCT, GROUP BY and UNION:
// every key part is an expression's code followed by a sort-key node that ends the part at
// its offset in the sort record, so that one evaluation writes the whole key; the parts are
// described to the sorter at the same offsets.
#pragma once

#include <cstddef>
#include <cstdint>

#include "krdbf/query/sort_keys.h"
#include "krdbf/sql/code.h"
#include "krdbf/sql/query.h"

namespace krdbf::query {

// Bytes a key part of a value of type takes: the double of a number or date in its
// sortable form, one byte for a logical, the width of a string.
size_t KeyPartLength(char type, uint16_t width);

// The code of a select item as a key expression: its own code, or its column node.
sql::Code ItemKeyCode(const sql::SelectItem& item);

// True when two programs have the same nodes.
bool SameCode(const sql::Code& a, const sql::Code& b);

// Builds a key's code and its description part by part.
class KeyBuilder {
public:
    // flags (kKeyAnsiNulls) apply to every part. Without key only the code is built (the
    // members of a UNION after the first, whose parts the first member's key describes).
    KeyBuilder(SortKey* key, uint8_t flags) : key_(key), flags_(flags) {}

    // Appends a part: code's value of type and width. Raises 30100 beyond 64 parts or the
    // sort record's length.
    void Add(const sql::Code& code, char type, uint16_t width, bool descending);

    // The finished code (one evaluation writes every part) and the key's length.
    sql::Code Finish();

    size_t KeyLength() const { return offset_; }

private:
    SortKey* key_;
    uint8_t flags_;
    sql::Code code_;
    size_t offset_ = 0;
};

}  // namespace krdbf::query
