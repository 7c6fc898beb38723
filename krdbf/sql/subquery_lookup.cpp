// Set subqueries: the sorted set of first-item values and its probes.
#include "krdbf/sql/subquery_lookup.h"

#include <algorithm>

#include "common/assert.h"
#include "krdbf/sql/code.h"
#include "krdbf/sql/evaluator.h"
#include "krdbf/sql/field_values.h"
#include "krdbf/sql/string_compare.h"
#include "krdbf/sql/value_stack.h"
#include "krdbf/storage/table_file.h"

namespace krdbf::sql {
namespace {

using Entry = SubquerySet::Entry;

bool IsText(uint8_t type) {
    return type == kValueString;
}

// v against x, both not NULL: strings padded (trailing blanks insignificant) over their full
// lengths, by the collation when it is on; everything else as numbers; a string and a number
// by their type bytes (the compiler keeps them apart).
int CompareEntry(const SubquerySet& set,
                 const Entry& v,
                 uint8_t xType,
                 const char* xText,
                 size_t xLength,
                 double xNumber,
                 bool collated) {
    if (IsText(v.type) && IsText(xType)) {
        return ComparePadded(set.characters.data() + v.text, v.length, xText, xLength, collated);
    }
    if (!IsText(v.type) && !IsText(xType)) {
        return CompareDoubles(v.number, xNumber);
    }
    return IsText(v.type) ? -1 : 1;
}

int CompareToProbe(const SubquerySet& set, const Entry& v, const ProbeValue& x, bool collated) {
    return CompareEntry(set, v, x.type, x.text, x.length, x.number, collated);
}

// Reads the first item of the current row into the set (a NULL row for NULL, unknown and
// empty values).
void AddCurrentRow(SubqueryRows& rows, SubquerySet& set, const EvalSettings& settings) {
    const SelectStatement& statement = rows.Statement();
    KR_ASSERT(!statement.items.empty());
    const SelectItem& item = statement.items[0];
    const EvalContext& context = rows.RowContext();
    uint8_t type = kValueNull;
    const uint8_t* data = nullptr;
    size_t length = 0;
    uint8_t output[kEvalOutputSize];
    ValueStack stack;
    if (item.IsExpression()) {
        const TypedResult result = EvaluateTyped(context, item.code.data(), output, 0);
        if (result.result > 0) {
            type = result.type;
            data = output;
            length = static_cast<size_t>(result.result);
        }
    } else {
        KR_ASSERT(item.table >= 0 && static_cast<size_t>(item.table) < context.tableCount);
        const TableCursor& cursor = context.tables[item.table];
        PushFieldValue(stack, *cursor.table, cursor.table->fields[item.field], cursor.record,
                       context.ansiMode, settings);
        const StackEntry& value = stack.Top();
        if (!IsMarked(value.type) && !(value.type == kValueString && value.length == 0)) {
            type = value.type;
            data = stack.At(value);
            length = value.length;
        }
    }
    Entry entry{type, 0, 0, 0.0};
    if (type == kValueString) {
        entry.length = static_cast<uint16_t>(length);
        entry.text = static_cast<uint32_t>(set.characters.size());
        set.characters.append(reinterpret_cast<const char*>(data), length);
        set.characters.push_back('\0');
    } else if (type == kValueLogical) {
        entry.number = data[0] != 0 ? 1.0 : 0.0;
    } else if (type == kValueNumber || type == kValueDate) {
        entry.number = ReadDouble(data);
    }
    set.entries.push_back(entry);
}

// The first entry at or after lo that is not below x (binary search); hi is the end.
size_t LowerBound(const SubquerySet& set, const ProbeValue& x, bool collated) {
    size_t lo = set.firstValue;
    size_t hi = set.entries.size();
    while (lo < hi) {
        const size_t mid = lo + (hi - lo) / 2;
        if (CompareToProbe(set, set.entries[mid], x, collated) < 0) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    return lo;
}

bool Contains(const SubquerySet& set, const ProbeValue& x, bool collated) {
    const size_t at = LowerBound(set, x, collated);
    return at < set.entries.size() && CompareToProbe(set, set.entries[at], x, collated) == 0;
}

// x op v for the value v.
bool Holds(const SubquerySet& set, const Entry& v, const ProbeValue& x, uint8_t op, bool collated) {
    if (op == kOpLike) {
        return IsText(v.type) && IsText(x.type) &&
               MatchLike(x.text, x.length, set.characters.data() + v.text, v.length);
    }
    const int r = CompareToProbe(set, v, x, collated);
    return ComparisonHolds(op, r < 0 ? 1 : r > 0 ? -1 : 0);
}

}  // namespace

const SubquerySet& BuildSortedSet(SubqueryRows& rows, const EvalSettings& settings) {
    SubquerySet& set = rows.SortedSet();
    if (set.built) {
        return set;
    }
    set.Clear();
    const uint32_t count = rows.RowCount();
    set.entries.reserve(count);
    for (uint32_t row = 1; row <= count && rows.SeekRow(row); ++row) {
        AddCurrentRow(rows, set, settings);
    }
    const bool collated = settings.nationalCollation;
    // A stable merge sort stays within the range even for an inconsistent collation.
    std::stable_sort(set.entries.begin(), set.entries.end(), [&](const Entry& a, const Entry& b) {
        if (IsNullValue(a.type) || IsNullValue(b.type)) {
            return IsNullValue(a.type) && !IsNullValue(b.type);
        }
        const char* bText = IsText(b.type) ? set.characters.data() + b.text : nullptr;
        return CompareEntry(set, a, b.type, bText, b.length, b.number, collated) < 0;
    });
    set.firstValue = static_cast<size_t>(
        std::find_if(set.entries.begin(), set.entries.end(),
                     [](const Entry& entry) { return !IsNullValue(entry.type); }) -
        set.entries.begin());
    set.built = true;
    return set;
}

bool SubqueryLookup(SubqueryRows& rows,
                    const ProbeValue& x,
                    LookupForm form,
                    uint8_t op,
                    const EvalSettings& settings) {
    const SubquerySet& set = BuildSortedSet(rows, settings);
    const bool collated = settings.nationalCollation;
    const size_t size = set.entries.size();
    const bool anyNull = set.firstValue > 0;
    const bool noValue = set.firstValue == size;
    if (form == LookupForm::In || (form == LookupForm::Any && op == kOpEqual)) {
        return Contains(set, x, collated);
    }
    if (form == LookupForm::All) {
        if (size == 0) {
            return true;  // ALL over nothing holds
        }
        if (anyNull) {
            return false;  // the comparison with a NULL row is false
        }
    } else if (noValue) {
        return false;
    }
    const Entry& least = set.entries[set.firstValue];
    const Entry& greatest = set.entries[size - 1];
    if (op == kOpLike) {
        for (size_t at = set.firstValue; at < size; ++at) {
            const bool holds = Holds(set, set.entries[at], x, op, collated);
            if (form == LookupForm::All ? !holds : holds) {
                return form != LookupForm::All;
            }
        }
        return form == LookupForm::All;
    }
    const bool any = form == LookupForm::Any;
    switch (op) {
        case kOpGreater:
        case kOpGreaterEqual:
            // Some value below x: the least decides; every value below x: the greatest.
            return Holds(set, any ? least : greatest, x, op, collated);
        case kOpLess:
        case kOpLessEqual:
            return Holds(set, any ? greatest : least, x, op, collated);
        case kOpEqual:
            // ALL: every value equals x, so the least and the greatest do.
            return Holds(set, least, x, op, collated) && Holds(set, greatest, x, op, collated);
        default:
            // <>: ANY holds unless every value equals x; ALL holds when none does.
            if (any) {
                return Holds(set, least, x, op, collated) || Holds(set, greatest, x, op, collated);
            }
            return !Contains(set, x, collated);
    }
}

}  // namespace krdbf::sql
