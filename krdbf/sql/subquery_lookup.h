// The comparison of a tested value against the rows of a set subquery (IN, ANY, ALL and
// single-value subqueries). The subquery's first-item values are read once per reset into
// its sorted set, ordered with exactly the comparison the probes use (NULL rows first, then
// ascending; strings with trailing blanks insignificant, by the national collation when it is
// on), and probed by binary search or through the first or last value, never row by row.
//
// SQL answers with NULL rows under two-valued comparisons: a NULL row never equals and never
// satisfies a comparison, so IN and ANY skip NULL rows, and ALL fails when the set holds a
// NULL row (its comparison with that row is false). ALL over an empty set holds.
#pragma once

#include <cstddef>
#include <cstdint>

#include "krdbf/sql/code.h"
#include "krdbf/sql/eval_context.h"

namespace krdbf::sql {

// The tested value: a string (text with a zero byte after length characters), or a number,
// date or logical value (as 0 or 1) in number.
struct ProbeValue {
    uint8_t type = 0;  // kValueString, kValueNumber, kValueDate, kValueLogical
    const char* text = nullptr;
    size_t length = 0;
    double number = 0.0;
};

enum class LookupForm : uint8_t { In, Any, All };

// SubqueryLookup: x form op (the subquery's rows): true when the condition holds. op is the
// comparison opcode (17 to 22, or 25 LIKE) of ANY and ALL; ignored for In.
bool SubqueryLookup(SubqueryRows& rows,
                    const ProbeValue& x,
                    LookupForm form,
                    uint8_t op,
                    const EvalSettings& settings);

// BuildSortedSet: reads and sorts the subquery's first-item values when its set is not built
// yet (SubqueryLookup calls it); returns the set.
const SubquerySet& BuildSortedSet(SubqueryRows& rows, const EvalSettings& settings);

// CompareDoubles: the order of numbers and dates: ascending, a NaN after every number and
// equal to another NaN (so sort and probe agree on damaged values).
int CompareDoubles(double a, double b);

// ComparisonHolds: L op R given r, the comparison of L with R (negative: L below R).
inline bool ComparisonHolds(uint8_t op, int r) {
    switch (op) {
        case kOpGreater:
            return r > 0;
        case kOpGreaterEqual:
            return r >= 0;
        case kOpLess:
            return r < 0;
        case kOpLessEqual:
            return r <= 0;
        case kOpEqual:
            return r == 0;
        default:
            return r != 0;
    }
}

}  // namespace krdbf::sql
