// The order of a SELECT's rows under ORDER BY and DISTINCT: at the first fetch the scan runs
// to its end once, the key of every row is evaluated while the scan stands on it (no record
// is read twice), the keys are sorted with the scan's row number carried along (the sort is
// stable, so ties keep the scan's order), DISTINCT drops a row whose select items equal the
// row before it, and the sorted order is kept in the work file: sorted row n holds the record
// numbers the tables then stand on (read in order, so that a sorted fetch reads no other
// slot). A reader that goes forward row by row gets its records read ahead: the records of
// the next rows (about kReadAheadBytes of them) are read in record order, close ones in one
// read, and each row's records are handed on once; a row asked for again, or out of order, is
// read from the files anew.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "krdbf/query/grouped_rows.h"
#include "krdbf/query/position_store.h"
#include "krdbf/query/row_scan.h"
#include "krdbf/query/sort_keys.h"
#include "krdbf/sql/code.h"
#include "krdbf/sql/eval_context.h"
#include "krdbf/sql/query.h"

namespace krdbf::query {

class SortedRows {
public:
    // True when the statement's rows are read in an order of their own.
    static bool Needed(const sql::SelectStatement& select);

    // The key of select: its ORDER BY keys, then for DISTINCT every select item. Raises 3990
    // for a DISTINCT statement whose ORDER BY names what no select item is, 30100 and 3945
    // for keys beyond the sort record's limits.
    SortedRows(const sql::SelectStatement& select,
               const sql::EvalContext& context,
               bool nationalCollation,
               WorkFile& workFile);

    // Runs the scan to its end and sorts its rows. Raises what the scan, the evaluator and
    // the sort raise (1227 when the user cancels).
    void Build(RowScan& scan);

    // Sorts the groups of a grouped statement instead (its keys read the group's values).
    void BuildOverGroups(GroupedRows& groups, RowScan& scan);

    uint32_t Count() const { return count_; }

    // Puts the scan on the records of sorted row (from 1, at most Count()), after Build.
    void PositionOn(RowScan& scan, uint32_t sortedRow);

    // The group (from 1) of sorted row (from 1, at most Count()), after BuildOverGroups.
    uint32_t GroupOf(uint32_t sortedRow);

    static constexpr size_t kReadAheadBytes = size_t{32} << 20;

    // Test setting: sorted rows made afterwards read this many bytes ahead (0: the default),
    // so that a few rows cross the read-ahead's edges.
    static void SetReadAheadBytesForTesting(size_t bytes);

private:
    // The records of the sorted rows from first on, read ahead.
    struct ReadAhead : RowScan::RecordSource {
        uint32_t first = 0;  // the first sorted row held (from 1); 0: none
        uint32_t count = 0;
        std::vector<int32_t> records;   // count x slots: each row's record numbers
        std::vector<uint32_t> entries;  // count x slots: each record's entry in its batch
        std::vector<uint8_t> taken;     // 1: handed on once already
        std::vector<std::unique_ptr<storage::RecordBatch>> batches;  // one per table
        const uint32_t* rowEntries = nullptr;                        // the row being placed

        void Read(size_t index, RecordCursor& cursor) override {
            batches[index]->Take(cursor, rowEntries[index]);
        }
    };

    // Reads the rows from sortedRow on ahead.
    void ReadAheadFrom(RowScan& scan, uint32_t sortedRow);

    // Walks the sorted records into the order (DISTINCT dropping repeated rows).
    void TakeOrder(class Sorter& sorter, size_t keyLength);
    // Slots each sorted row keeps: the record number of every table (rows), or 1 (groups).
    size_t slots_ = 1;
    std::vector<int32_t> records_;  // a row's record numbers, as PositionOn hands them on

    const sql::EvalContext* context_;
    bool distinct_;
    sql::Code keyCode_;
    SortKey key_;
    PositionStore order_;
    uint32_t count_ = 0;
    bool rows_ = false;       // the order is of rows (Build), not of groups
    uint32_t lastAsked_ = 0;  // the sorted row PositionOn placed the scan on last
    ReadAhead ahead_;
};

}  // namespace krdbf::query
