// The row scan of a SELECT: the nested loop over the tables of the FROM list in their order,
// testing the statement's condition at every level (a partial combination is kept while the
// condition cannot be decided yet), left outer joins (a combination of the tables before an
// optional table still yields a row, with that table on its null row, when no record of it
// qualifies), and the position store that makes every row found readable again by its number.
// Rows are found only as far as they are asked for: a request for row n scans until n rows
// are stored or the tables end.
//
//   SeekRow(n): n already found --> RestoreRow(n): the tables back on the row's records,
//                                   re-read from the files
//               else            --> step the scan (NextRecord, TestRow) until row n is stored
//
// Record ranges and index ranges (the restriction planner), sorting and grouping come from
// other layers through the seams marked below; this scan reads every visible record.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "krdbf/query/join_index.h"
#include "krdbf/query/position_store.h"
#include "krdbf/sql/eval_context.h"
#include "krdbf/storage/table_file.h"

namespace krdbf::sql {
struct TableRef;
}

namespace krdbf::query {

// What the condition says of the current combination of records.
enum class RowTest : uint8_t {
    Qualifies,      // true, or not yet decidable while later tables stand on no record
    Fails,          // false or NULL
    FailsButMatch,  // false, but the outer-join condition matched: no null row follows
};

// The statement's condition (WHERE) as the scan asks it. The evaluator implements it.
class RowCondition {
public:
    virtual ~RowCondition() = default;
    // Tests the records the tables 0..level stand on; the tables after level stand on none.
    virtual RowTest Test(size_t level) = 0;

    // For the table at level (after the first): an equality with a table before it that
    // every qualifying combination meets, so that the scan may visit only the records that
    // match. False: none.
    virtual bool EqualityLink(size_t /*level*/, JoinLink* /*link*/) { return false; }
};

// The scan's state of one table of the FROM list.
struct ScanTable {
    explicit ScanTable(sql::TableRef& tableRef);

    sql::TableRef* ref;
    RecordCursor cursor;
    storage::RecordBlock block;
    // -3 before the first record of a pass, -2 the null row, else the record number.
    int64_t current = -3;
    uint32_t counter = 0;      // record number last stepped to
    uint32_t recordCount = 0;  // as read when the pass started
    bool noMatchYet = true;    // no record qualified yet for the tables before it
    // The equality join's index of the table, made at the first entry when the condition
    // links it to a table before it; whether this pass visits only the records of list, and
    // how many of them it has visited.
    std::unique_ptr<JoinIndex> index;
    JoinLink link;
    bool indexTried = false;
    bool listed = false;
    RecordList list;
    size_t listAt = 0;
    // The stored bytes of the current record in the block while only the condition has
    // looked at them (the cursor does not hold the record yet); null otherwise.
    const char* peeked = nullptr;
};

constexpr int64_t kBeforeFirst = -3;
constexpr int64_t kNullRow = kSlotNullRow;

class RowScan {
public:
    // tables: the statement's FROM list in order. condition may be null (every combination
    // qualifies). cancelEvery: the cancel check runs every this many records stepped.
    RowScan(std::vector<sql::TableRef*> tables, RowCondition* condition, WorkFile& workFile);

    // Positions the tables on row n (from 1): true when it exists. With refresh an existing
    // row is read again even when the tables stand on it. Raises 1227 when the user cancels
    // and the file messages of the tables and the work file.
    bool SeekRow(uint32_t n, bool refresh = false);

    // Puts the tables on the given records (record numbers, or kNullRow), read again from
    // the files: a row kept elsewhere (a sorted result) rather than by its number here.
    void PositionOn(const int32_t* records);

    // Puts table index's cursor on its record (a record number): what PositionOn asks of a
    // reader that has the records at hand.
    class RecordSource {
    public:
        virtual ~RecordSource() = default;
        virtual void Read(size_t index, RecordCursor& cursor) = 0;
    };

    // As PositionOn, with the records read by source.
    void PositionOn(const int32_t* records, RecordSource& source);

    // Runs the scan to its end (fetch LAST): the number of rows.
    uint32_t RowCount();

    uint32_t CurrentRow() const { return currentRow_; }

    uint32_t RowsFound() const { return rowsFound_; }

    bool Complete() const { return complete_; }

    size_t TableCount() const { return tables_.size(); }

    const ScanTable& Table(size_t index) const { return *tables_[index]; }

    // True when table index stands on its null row in the current row.
    bool OnNullRow(size_t index) const { return tables_[index]->current == kNullRow; }

    // Where each table stands, as the evaluator reads it (kept up to date for every test of
    // the condition and after every positioning); record points at the current record.
    const sql::TableCursor* Cursors() const { return cursors_.data(); }

    const char* Record(size_t index) const { return cursors_[index].record; }

    // Forgets every row found, so that the next SeekRow starts a new pass.
    void Reset();

    // Runs the scan to its end for a reader that keeps each row's records itself (the sort of
    // ORDER BY and DISTINCT, the groups): consumer is called for every row found, while the
    // tables stand on it. The rows are counted but not kept in the work file, so the scan
    // cannot go back to a row by its number afterwards; the reader places it with PositionOn.
    // A reader that reads nothing of the records (a count of rows) passes recordsRead false:
    // the records of a one-table scan are then only looked at in the table's block, never
    // copied. Raises what SeekRow raises.
    void ForEachRow(const std::function<void()>& consumer, bool recordsRead = true);

private:
    bool NextRecord(size_t index);
    void Place(const int32_t* records, RecordSource* source);
    void Unpeek(size_t index);
    void Materialize(size_t index);
    void Enter(size_t level);
    // Steps the scan from the table at level_ until row target is stored or the tables end.
    void Scan(uint32_t target);
    void StoreRow(uint32_t row);
    bool RestoreRow(uint32_t row);
    void ReadCurrent(ScanTable& table);
    RowTest Test(size_t level);
    // Brings the evaluator's view of the tables up to date; tables after level stand on no
    // record.
    void UpdateCursors(size_t level);

    std::vector<std::unique_ptr<ScanTable>> tables_;
    std::vector<sql::TableCursor> cursors_;
    RowCondition* condition_;
    const std::function<void()>* consumer_ = nullptr;  // during ForEachRow
    bool lookOnly_ = false;  // during ForEachRow: the rows' records are never read
    PositionStore positions_;
    uint32_t rowsFound_ = 0;
    uint32_t currentRow_ = 0;
    size_t level_ = 0;      // the table the scan steps next
    bool started_ = false;  // a pass is under way
    bool complete_ = false;
    bool onScanPosition_ = true;  // the tables stand where the scan left them
    bool onCurrentRow_ = false;   // the tables stand on the records of currentRow_
    uint32_t steps_ = 0;          // records stepped, for the cancel check
    bool keepRows_ = true;
};

}  // namespace krdbf::query
