// Grouping and aggregates: at the first fetch the scan runs to its end once; for every row
// found the GROUP BY key and the aggregates' argument values are evaluated while the scan
// stands on it, every aggregate accumulating the values that are not NULL (COUNT(*) counting
// rows, a DISTINCT aggregate each value once), and each group keeps its aggregate values and
// the records of its last row, so that its other columns are read from that row. HAVING is
// tested on each group as it is finished, the groups in the order of their keys. A statement
// with aggregates and no GROUP BY is one group of all its rows, also of none. The finished
// groups are fixed-length records, read back by group number: the first kGroupMemoryBytes of
// them in memory, the rest in a group file, so that memory stays bounded for any number of
// groups.
//
// Groups are formed in memory, found by their key bytes (equal keys are equal bytes), as long
// as kHashGroupBytes hold them; the rows of any further key go with their key and values to
// the sort, whose groups are merged with those in memory in key order. Statements with a
// DISTINCT aggregate sort every row. Either way a group accumulates its rows in scan order.
//
// A DISTINCT aggregate remembers the values of its group in a set of kDistinctValueBytes;
// once that is full, the group's values that are not in it go to a sort of their own, and
// each of those is accumulated once when the group ends. Memory stays bounded for groups of
// any number of different values.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "krdbf/query/position_store.h"
#include "krdbf/query/row_scan.h"
#include "krdbf/query/scratch_file.h"
#include "krdbf/query/seen_keys.h"
#include "krdbf/query/sort_keys.h"
#include "krdbf/query/sorter.h"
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

    uint32_t Count() const { return groupCount_; }

    // The memory the groups formed in memory may take.
    static constexpr size_t kHashGroupBytes = size_t{8} << 20;

    // Test setting: groupings made afterwards keep at most this many groups in memory (0:
    // as kHashGroupBytes allows), so that a few groups also go through the sort.
    static void SetHashGroupLimitForTesting(size_t groups);

    // The memory the finished groups take before they go to the group file.
    static constexpr size_t kGroupMemoryBytes = size_t{4} << 20;

    // Test setting: groupings made afterwards keep this many bytes of finished groups in
    // memory (0: kGroupMemoryBytes), so that a few groups go to the file.
    static void SetGroupMemoryForTesting(size_t bytes);

    // The memory the set of a DISTINCT aggregate's values may take.
    static constexpr size_t kDistinctValueBytes = size_t{4} << 20;
    // The memory budget of the sort that takes the values beyond the set.
    static constexpr size_t kDistinctSortBytes = size_t{8} << 20;

    // Test setting: groupings made afterwards keep this many bytes of DISTINCT aggregate
    // values in their sets (0: kDistinctValueBytes), so that a few values go to the sort.
    static void SetDistinctValueMemoryForTesting(size_t bytes);

    // Puts the scan on the last row of group (from 1, at most Count()) and the context's
    // aggregates on the group's values.
    void Seek(RowScan& scan, uint32_t group);

private:
    struct Accumulator {
        uint32_t count = 0;
        double sum = 0;
        bool have = false;              // best holds a value
        std::vector<uint8_t> best;      // MIN, MAX: the value so far
        std::optional<SeenKeys> seen;   // DISTINCT: the values of the group so far
        std::unique_ptr<Sorter> spill;  // DISTINCT: the group's values the set had no room for
    };

    // A group formed in memory.
    struct HashGroup {
        std::vector<Accumulator> accumulators;
        std::vector<int32_t> lastRecords;
    };

    bool RecordsRead() const;
    void Accumulate(Accumulator& accumulator, size_t index, const uint8_t* value, bool null);
    // Counts value (not NULL, and new to the group if DISTINCT) into accumulator.
    void AddValue(Accumulator& accumulator, size_t index, const uint8_t* value);
    // Accumulates once each of the different values a DISTINCT aggregate's sort took.
    void AddSpilledValues(Accumulator& accumulator, size_t index);
    // Accumulates the aggregate values of a row's record into accumulators.
    void Consume(std::vector<Accumulator>& accumulators, const uint8_t* record);
    // Ends the group of accumulators_ whose last row stands on lastRecords (the first 0: a
    // group without rows): its values are kept unless HAVING fails.
    void FinishGroup(RowScan& scan, const int32_t* lastRecords);
    void ResetAccumulators(std::vector<Accumulator>& accumulators);
    // Points the context's aggregates at the values of a group record.
    void PointAt(const uint8_t* group);
    // Places the scan on the last row of a group record, when the group has rows.
    void PositionOnGroup(RowScan& scan, const uint8_t* group);
    // The record of group (from 0): in memory, or read from the group file (valid until
    // the next call).
    const uint8_t* GroupRecord(uint32_t group);

    const sql::SelectStatement* select_;
    sql::EvalContext* context_;
    bool collated_;
    sql::Code keyCode_;
    SortKey key_;
    size_t keyLength_ = 0;
    std::vector<size_t> valueSize_;    // bytes of each aggregate's argument value
    std::vector<size_t> valueOffset_;  // where it lies in the sort record
    // Per DISTINCT aggregate: the key of the sort of its values (the value's bytes).
    std::vector<std::unique_ptr<SortKey>> distinctKeys_;
    size_t distinctValueBytes_ = kDistinctValueBytes;
    size_t recordLength_ = 0;
    size_t slots_ = 1;       // tables of the statement: a row's record numbers
    bool hashable_ = false;  // GROUP BY without DISTINCT aggregates
    size_t hashGroupLimit_ = 0;
    std::vector<Accumulator> accumulators_;
    // The finished groups as fixed-length records: the first groupMemoryBytes_ of them in
    // memory, the others in the group file.
    static constexpr uint32_t kNoGroup = 0xFFFFFFFF;
    uint32_t groupCount_ = 0;
    uint32_t memoryGroups_ = 0;
    size_t groupRecordLength_ = 0;
    size_t groupMemoryBytes_ = kGroupMemoryBytes;
    std::vector<uint8_t> groups_;
    ScratchFile groupFile_;
    std::vector<uint8_t> readBuffer_;  // the group last read from the file
    uint32_t readGroup_ = kNoGroup;
    std::vector<uint8_t> pending_;  // the group being finished
    std::vector<int32_t> records_;  // a group's last row, as PositionOn takes it
    size_t groupValueBytes_ = 0;
    std::vector<sql::AggregateValue> current_;
};

}  // namespace krdbf::query
