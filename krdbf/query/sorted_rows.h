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
//
// When the select items read few bytes of the records (kCarryBytes at most, no subquery
// among them) and no DISTINCT drops rows, those bytes ride in the sort records instead: the
// sorted records are then walked as the rows are fetched, not before, and a row fetched for
// the first time in order takes its fields from its sort record, as the scan read them
// (the rest of its record blank), without touching the table again. The walk writes the
// work file as it goes, so that a row asked again, or out of order, is read from the files
// anew as above; a write of this driver to a table since the scan also makes the rows read
// anew.
#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <utility>
#include <vector>

#include "krdbf/query/grouped_rows.h"
#include "krdbf/query/position_store.h"
#include "krdbf/query/row_scan.h"
#include "krdbf/query/sort_keys.h"
#include "krdbf/query/sorter.h"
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
    // While the sorted records are walked, raises what the sorter raises (the run file's
    // messages); after such a raise every row the walk did not reach raises it again.
    void PositionOn(RowScan& scan, uint32_t sortedRow);

    // The group (from 1) of sorted row (from 1, at most Count()), after BuildOverGroups.
    uint32_t GroupOf(uint32_t sortedRow);

    static constexpr size_t kReadAheadBytes = size_t{32} << 20;
    // The most record bytes per row that ride in the sort records.
    static constexpr size_t kCarryBytes = 64;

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

    // A stretch of a table's record that rides in the sort record at carriedAt.
    struct CarriedRange {
        uint32_t table;
        uint16_t from;
        uint16_t length;
        uint32_t carriedAt;  // in the sort record
    };

    // Puts each table on its record from the carried bytes of the sort record at hand.
    struct CarriedSource : RowScan::RecordSource {
        const std::vector<CarriedRange>* ranges = nullptr;
        const uint8_t* sortRecord = nullptr;
        const int32_t* records = nullptr;

        void Read(size_t index, RecordCursor& cursor) override;
    };

    // The ranges of the records the select items read, in the order of the tables; false
    // when they cannot ride along (too many bytes, a subquery among the items).
    bool PlanCarry(const RowScan& scan, size_t carriedAt);
    // Walks the sorted records until sortedRow is walked; true when the rows up to it are
    // in the work file. Places the scan on sortedRow from its sort record when that row is
    // the one after the last asked and the tables are as the scan saw them.
    bool WalkTo(RowScan& scan, uint32_t sortedRow, size_t keyLength);
    // Reads the rows from sortedRow on ahead.
    void ReadAheadFrom(RowScan& scan, uint32_t sortedRow);

    // Walks the sorted records into the order (DISTINCT dropping repeated rows).
    void TakeOrder(Sorter& sorter, size_t keyLength);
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

    // Carrying: the fields the select items read (table and field index; carriable_ false
    // when something else is read), the ranges of the records they take, the sorter still
    // being walked, the rows walked into the work file, and each table's change count when
    // the scan ended.
    bool carriable_ = false;
    std::vector<std::pair<uint32_t, uint16_t>> itemFields_;
    std::vector<CarriedRange> carried_;
    std::unique_ptr<Sorter> walk_;
    uint32_t walked_ = 0;
    size_t keyLength_ = 0;
    std::vector<uint32_t> changeCounts_;
    CarriedSource carriedSource_;
    std::vector<uint8_t> lastRecord_;  // the last sort record, once the sorter is gone
    std::exception_ptr walkFailure_;   // what stopped the walk
};

}  // namespace krdbf::query
