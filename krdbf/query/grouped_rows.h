// Grouping and aggregates: at the first fetch the scan runs to its end once; for every row
// found the GROUP BY key and the aggregates' argument values are evaluated while the scan
// stands on it and sorted together with the row's number; the sorted records are walked
// group by group, every aggregate accumulating the values that are not NULL (COUNT(*)
// counting rows, a DISTINCT aggregate each value once), and each group keeps its aggregate
// values and the number of its last row, so that its other columns are read from that row.
// HAVING is tested on each group as it is finished. A statement with aggregates and no GROUP
// BY is one group of all its rows, also of none.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "krdbf/query/position_store.h"
#include "krdbf/query/row_scan.h"
#include "krdbf/query/seen_keys.h"
#include "krdbf/query/sort_keys.h"
#include "krdbf/sql/code.h"
#include "krdbf/sql/eval_context.h"
#include "krdbf/sql/query.h"

namespace krdbf::query {

class GroupedRows {
public:
    // True when the statement's rows are groups.
    static bool Needed(const sql::SelectStatement& select);

    // context is the statement's evaluation context; its aggregates are pointed at the
    // current group's values. Raises 30100 and 3945 for keys beyond the sort record's limits.
    GroupedRows(const sql::SelectStatement& select,
                sql::EvalContext& context,
                bool nationalCollation);

    // Runs the scan to its end and forms the groups. Raises what the scan, the evaluator and
    // the sort raise, and 3972 for an AVG over a group without values.
    void Build(RowScan& scan);

    uint32_t Count() const { return static_cast<uint32_t>(lastRows_.size()); }

    // Puts the scan on the last row of group (from 1, at most Count()) and the context's
    // aggregates on the group's values.
    void Seek(RowScan& scan, uint32_t group);

private:
    struct Accumulator {
        uint32_t count = 0;
        double sum = 0;
        bool have = false;             // best holds a value
        std::vector<uint8_t> best;     // MIN, MAX: the value so far
        std::optional<SeenKeys> seen;  // DISTINCT: the values of the group so far
    };

    void Accumulate(size_t index, const uint8_t* value, bool null);
    // Ends the group whose last row is lastRow: its values are kept unless HAVING fails.
    void FinishGroup(RowScan& scan, uint32_t lastRow);
    void ResetAccumulators();
    void PointAt(size_t group);

    const sql::SelectStatement* select_;
    sql::EvalContext* context_;
    bool collated_;
    sql::Code keyCode_;
    SortKey key_;
    size_t keyLength_ = 0;
    std::vector<size_t> valueSize_;    // bytes of each aggregate's argument value
    std::vector<size_t> valueOffset_;  // where it lies in the sort record
    size_t recordLength_ = 0;
    std::vector<Accumulator> accumulators_;
    // The groups: the last row of each, and per aggregate its count and value bytes.
    std::vector<uint32_t> lastRows_;
    std::vector<uint32_t> counts_;
    std::vector<uint8_t> values_;
    size_t groupValueBytes_ = 0;
    std::vector<sql::AggregateValue> current_;
};

}  // namespace krdbf::query
