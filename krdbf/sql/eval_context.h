// What an evaluation reads besides its code: the record each table reference of the
// statement stands on (kept by the scan), the current values of the aggregates (kept by the
// grouping), the bound parameters, the rows of the subqueries, the enclosing statement's
// context for outer references, and the connection settings that change comparisons
// (NationalCollation, LogicalLetters). The evaluator only reads these; the query layer owns
// and updates them between calls, so that an evaluation allocates nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "krdbf/sql/query.h"
#include "krdbf/sql/scalar_functions.h"

namespace krdbf {
struct FieldEntry;
struct TableDescriptor;
}  // namespace krdbf

namespace krdbf::sql {

// TableCursor::current besides record numbers: the table has no current record yet (its
// columns are unknown), or it stands on the null row of an outer join.
constexpr int64_t kRowUnpositioned = -3;
constexpr int64_t kRowNullRow = -2;

// Where one table reference of the statement stands.
struct TableCursor {
    const TableDescriptor* table = nullptr;  // its field entries
    const char* record = nullptr;            // the current record (deletion flag first)
    int64_t current = kRowUnpositioned;      // record number from 1, or kRow*
};

// Reads memo text for M columns: the memo the reference characters of the field name, at
// most 512 characters into out (513 bytes), zero-terminated; returns the length. A field
// without memo gives 0.
class MemoReader {
public:
    virtual ~MemoReader() = default;
    virtual size_t ReadMemo(const TableDescriptor& table,
                            const FieldEntry& field,
                            const char* reference,
                            char* out) = 0;
};

// Connection settings that the evaluation depends on.
struct EvalSettings {
    bool nationalCollation = false;                 // string order by the platform collation
    char logicalLetters[4] = {'F', 'T', 'N', 'Y'};  // the 2nd and 4th letter read as true
    MemoReader* memo = nullptr;                     // none: memo columns give ''
    // UPPER and LOWER under IndexExpression: Ansi for a table reference whose visibility and
    // locking bytes are both 0, Ascii otherwise.
    CaseMapping indexCaseMapping = CaseMapping::Ascii;
};

// The current value of one aggregate (AggregateEntry of the same index): its count and, for
// kinds other than COUNT, its value bytes: an 8-byte double for N and D, the aggregate's
// width of characters for C, one byte for L.
struct AggregateValue {
    uint32_t count = 0;
    const uint8_t* value = nullptr;
};

// Type letter of a parameter bound as a 32-bit integer.
constexpr char kParameterInteger = 'I';

// One bound parameter: the type letter it is read as (the ParameterEntry's, or
// kParameterInteger), the bound bytes and their length (0: no value).
struct ParameterValue {
    char type = kTypeParameter;
    const void* data = nullptr;
    uint32_t length = 0;
};

struct EvalContext;

// The values of a set subquery's first item in ascending order, NULL rows first; built by
// the evaluator on the first probe after each reset, with the same comparison its probes
// use. Stands in for the sorted result of the sort service.
struct SubquerySet {
    struct Entry {
        uint8_t type;     // kValue* (a NULL row: kValueNull)
        uint16_t length;  // string characters
        uint32_t text;    // string: offset in characters
        double number;    // number, date; logical 0 or 1
    };

    bool built = false;
    std::vector<Entry> entries;
    std::string characters;  // the strings, each followed by a zero byte
    size_t firstValue = 0;   // the first entry that is not NULL

    void Clear() {
        built = false;
        entries.clear();
        characters.clear();
        firstValue = 0;
    }
};

// The rows of one subquery, as the query layer runs it. Rows are numbered from 1. The
// evaluator positions the subquery with SeekRow and then evaluates its first select item in
// RowContext (for a column item it reads the column there).
class SubqueryRows {
public:
    virtual ~SubqueryRows() = default;

    // The subquery's description: its first select item, its compatibility mode, whether it
    // refers to an outer row (correlated).
    virtual const SelectStatement& Statement() const = 0;

    // Runs the subquery afresh for the current outer row; the sorted set is built again.
    void Reset() {
        set_.Clear();
        Restart();
    }

    // The number of rows of the current result.
    virtual uint32_t RowCount() = 0;

    // Positions on row (from 1); false when there is no such row.
    virtual bool SeekRow(uint32_t row) = 0;

    // The context in which the subquery's code reads its current row.
    virtual const EvalContext& RowContext() = 0;

    SubquerySet& SortedSet() { return set_; }

protected:
    virtual void Restart() = 0;

private:
    SubquerySet set_;
};

// Everything one evaluation reads. Arrays are indexed as the code's operands count.
struct EvalContext {
    const SelectStatement* statement = nullptr;  // aggregates' kinds, parameters' entries
    bool ansiMode = false;                       // the statement's AnsiMode
    const TableCursor* tables = nullptr;         // by FROM position
    size_t tableCount = 0;
    const TableCursor* indexTable = nullptr;  // IndexExpression: the table its columns read
    const EvalContext* outer = nullptr;       // the enclosing statement's context
    const AggregateValue* aggregates = nullptr;
    size_t aggregateCount = 0;
    const ParameterValue* parameters = nullptr;
    size_t parameterCount = 0;
    SubqueryRows* const* subqueries = nullptr;  // by SelectStatement::subqueries index
    size_t subqueryCount = 0;
    const EvalSettings* settings = nullptr;  // none: the defaults
};

}  // namespace krdbf::sql
