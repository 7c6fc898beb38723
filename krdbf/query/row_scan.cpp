// The nested-loop scan and the position store behind it.
#include "krdbf/query/row_scan.h"

#include <algorithm>
#include <cstring>

#include "common/assert.h"
#include "krdbf/cancel_check.h"
#include "krdbf/sql/query.h"
#include "krdbf/storage/dbf_format.h"

namespace krdbf::query {

namespace {

// The cancel check runs every this many records stepped.
constexpr uint32_t kCancelEvery = 16;

// The row number that means "beyond any row": the scan runs to its end.
constexpr uint32_t kLastRow = 0xFFFFFFFF;

// The null row of an outer join: every field blank, so that it reads as null.
void BlankRecord(RecordCursor& cursor) {
    if (cursor.buffer.size() >= 2) {
        std::memset(cursor.buffer.data(), ' ', cursor.buffer.size() - 2);
    }
}

}  // namespace

ScanTable::ScanTable(sql::TableRef& tableRef)
    : ref(&tableRef), cursor(*tableRef.table), block(*tableRef.table) {}

RowScan::RowScan(std::vector<sql::TableRef*> tables, RowCondition* condition, WorkFile& workFile)
    : condition_(condition), positions_(workFile) {
    KR_ASSERT(!tables.empty());
    tables_.reserve(tables.size());
    for (sql::TableRef* ref : tables) {
        KR_ASSERT(ref != nullptr && ref->table != nullptr);
        tables_.push_back(std::make_unique<ScanTable>(*ref));
        // Records are read into the scan's own buffers, which keep their place: the
        // evaluator and the delivery read them there.
        cursors_.push_back(
            sql::TableCursor{ref->table, tables_.back()->cursor.buffer.data(), kBeforeFirst});
    }
}

void RowScan::UpdateCursors(size_t level) {
    for (size_t index = 0; index < tables_.size(); ++index) {
        cursors_[index].current = index <= level ? tables_[index]->current : kBeforeFirst;
    }
}

void RowScan::Reset() {
    positions_.Clear();
    rowsFound_ = 0;
    currentRow_ = 0;
    level_ = 0;
    started_ = false;
    complete_ = false;
    onScanPosition_ = true;
    onCurrentRow_ = false;
}

RowTest RowScan::Test(size_t level) {
    if (condition_ == nullptr) {
        return RowTest::Qualifies;
    }
    UpdateCursors(level);
    return condition_->Test(level);
}

// The cursor of table index holds the record again (after a look at the block's bytes).
void RowScan::Unpeek(size_t index) {
    ScanTable& table = *tables_[index];
    table.peeked = nullptr;
    cursors_[index].record = table.cursor.buffer.data();
}

// A table whose record the condition has only looked at in the block reads it now.
void RowScan::Materialize(size_t index) {
    ScanTable& table = *tables_[index];
    if (table.peeked != nullptr) {
        table.block.Read(table.cursor, table.counter);
        Unpeek(index);
    }
}

// The next visible record of table index in record order; false when the table has no
// more. When a condition will test it, a record that lies in the table's block is not read
// yet: the condition reads its bytes there, and only a combination that qualifies reads it
// (Materialize), so that the many records a filter passes over are never copied.
bool RowScan::NextRecord(size_t index) {
    ScanTable& table = *tables_[index];
    const sql::TableRef& ref = *table.ref;
    Unpeek(index);
    for (;;) {
        if (++steps_ % kCancelEvery == 0) {
            CheckCancel();
        }
        if (table.listed) {
            // Only the records the join index names, in record order.
            if (table.listAt >= table.list.count ||
                table.list.records[table.listAt] > table.recordCount) {
                return false;
            }
            table.counter = table.list.records[table.listAt++];
        } else if (table.counter >= table.recordCount) {
            return false;
        } else {
            ++table.counter;
        }
        // Seam of the restriction planner: record ranges and record lists narrow this loop.
        if (condition_ != nullptr || lookOnly_) {
            if (const char* stored = table.block.Peek(table.counter)) {
                const bool deleted = stored[0] == storage::dbf::kDeletedFlag;
                if (deleted ? ref.showDeleted : ref.showLive) {
                    table.peeked = stored;
                    cursors_[index].record = stored;
                    table.current = table.counter;
                    return true;
                }
                continue;
            }
        }
        table.block.Read(table.cursor, table.counter);
        const bool visible = table.cursor.deleted ? ref.showDeleted : ref.showLive;
        if (visible) {
            table.current = table.counter;
            return true;
        }
    }
}

// Starts a pass over the table at level for the current records of the tables before it.
void RowScan::Enter(size_t level) {
    ScanTable& table = *tables_[level];
    table.counter = 0;
    table.current = kBeforeFirst;
    table.noMatchYet = true;
    table.listed = false;
    table.listAt = 0;
    if (level == 0 || condition_ == nullptr || table.ref->outerOptional) {
        return;
    }
    if (!table.indexTried) {
        table.indexTried = true;
        if (condition_->EqualityLink(level, &table.link)) {
            table.index = std::make_unique<JoinIndex>(*table.ref->table, table.link);
        }
    }
    if (table.index != nullptr) {
        const ScanTable& outer = *tables_[table.link.outer.table];
        if (outer.current == kNullRow) {
            table.list = RecordList{};  // the null row equals nothing
            table.listed = true;
        } else {
            table.listed = table.index->Lookup(outer.cursor.Record(), &table.list);
        }
    }
}

void RowScan::StoreRow(uint32_t row) {
    const uint64_t first = uint64_t{row - 1} * tables_.size();
    for (size_t index = 0; index < tables_.size(); ++index) {
        positions_.Write(first + index, static_cast<int32_t>(tables_[index]->current));
    }
}

void RowScan::ReadCurrent(ScanTable& table) {
    if (table.current == kNullRow) {
        BlankRecord(table.cursor);
        return;
    }
    storage::ReadRecord(table.cursor, static_cast<uint32_t>(table.current));
}

// Puts every table back on the records of row, read again from the files (so that changed
// contents are seen). False when the row was deleted through the statement.
bool RowScan::RestoreRow(uint32_t row) {
    KR_ASSERT(keepRows_);
    const uint64_t first = uint64_t{row - 1} * tables_.size();
    for (size_t index = 0; index < tables_.size(); ++index) {
        const int32_t slot = positions_.Read(first + index);
        if (slot == kSlotDeletedRow || slot == kSlotEndMark) {
            return false;
        }
        ScanTable& table = *tables_[index];
        Unpeek(index);
        table.current = slot;
        ReadCurrent(table);
    }
    return true;
}

// Steps the scan until row target is stored or every combination has been tried.
//
//   1. Step the table at level_ to its next visible record; at its end an outer-joined table
//      that matched nothing takes its null row once, any other goes back to the table before
//      it (the first table's end ends the scan).
//   2. Test the combination: a failure steps the same table again; a qualifying combination
//      enters the next table, or, at the last table, is stored as the next row.
void RowScan::Scan(uint32_t target) {
    while (rowsFound_ < target && !complete_) {
        ScanTable& table = *tables_[level_];
        bool positioned = false;
        if (table.current != kNullRow) {
            positioned = NextRecord(level_);
            if (!positioned && table.ref->outerOptional && table.noMatchYet) {
                table.current = kNullRow;
                BlankRecord(table.cursor);
                positioned = true;
            }
        }
        if (!positioned) {
            table.current = kBeforeFirst;
            table.noMatchYet = true;
            if (level_ == 0) {
                complete_ = true;
                return;
            }
            --level_;
            continue;
        }
        const RowTest test = Test(level_);
        if (test == RowTest::Fails) {
            continue;
        }
        table.noMatchYet = false;
        if (test == RowTest::FailsButMatch) {
            continue;
        }
        if (!lookOnly_) {
            Materialize(level_);
        }
        if (level_ + 1 < tables_.size()) {
            ++level_;
            Enter(level_);
            continue;
        }
        ++rowsFound_;
        if (keepRows_) {
            StoreRow(rowsFound_);
        }
        if (consumer_ != nullptr) {
            UpdateCursors(tables_.size() - 1);
            (*consumer_)();
        }
    }
}

bool RowScan::SeekRow(uint32_t n, bool refresh) {
    if (n == 0) {
        currentRow_ = 0;
        return false;
    }
    if (n == currentRow_ && !refresh && onCurrentRow_) {
        return true;
    }
    if (n <= rowsFound_) {
        onScanPosition_ = false;
        onCurrentRow_ = false;
        if (!RestoreRow(n)) {
            return false;
        }
        currentRow_ = n;
        onCurrentRow_ = true;
        UpdateCursors(tables_.size() - 1);
        return true;
    }
    if (!started_) {
        // A fresh pass: every table before its first record, the record counts read anew.
        for (std::unique_ptr<ScanTable>& table : tables_) {
            storage::RefreshRecordCount(*table->ref->table);
            table->recordCount = table->ref->table->recordCount;
            table->current = kBeforeFirst;
            table->noMatchYet = true;
            table->counter = 0;
        }
        level_ = 0;
        started_ = true;
        onScanPosition_ = true;
    } else if (!onScanPosition_ && rowsFound_ > 0 && !complete_) {
        // An earlier row was read since: the tables go back to the last row found, and the
        // scan goes on from there.
        (void)RestoreRow(rowsFound_);
        for (std::unique_ptr<ScanTable>& table : tables_) {
            table->counter =
                table->current > 0 ? static_cast<uint32_t>(table->current) : table->recordCount;
            table->noMatchYet = false;
            if (table->listed) {
                // Behind the record the table stands on (the list stands as the pass left it).
                const uint32_t* records = table->list.records;
                table->listAt = static_cast<size_t>(
                    std::upper_bound(records, records + table->list.count, table->counter) -
                    records);
            }
        }
        level_ = tables_.size() - 1;
        onScanPosition_ = true;
    }
    onCurrentRow_ = false;  // the scan moves the tables
    Scan(n);
    if (rowsFound_ < n) {
        return false;
    }
    currentRow_ = n;
    onCurrentRow_ = true;
    onScanPosition_ = true;
    UpdateCursors(tables_.size() - 1);
    return true;
}

void RowScan::PositionOn(const int32_t* records) {
    Place(records, nullptr);
}

void RowScan::PositionOn(const int32_t* records, RecordSource& source) {
    Place(records, &source);
}

// Puts the tables on records, each read by source, or from its file without one.
void RowScan::Place(const int32_t* records, RecordSource* source) {
    onCurrentRow_ = false;
    onScanPosition_ = false;
    for (size_t index = 0; index < tables_.size(); ++index) {
        ScanTable& table = *tables_[index];
        Unpeek(index);
        table.current = records[index];
        if (source != nullptr && table.current != kNullRow) {
            source->Read(index, table.cursor);
        } else {
            ReadCurrent(table);
        }
    }
    UpdateCursors(tables_.size() - 1);
}

void RowScan::ForEachRow(const std::function<void()>& consumer, bool recordsRead) {
    keepRows_ = false;
    consumer_ = &consumer;
    lookOnly_ = !recordsRead && tables_.size() == 1;
    try {
        (void)SeekRow(kLastRow);
    } catch (...) {
        consumer_ = nullptr;
        lookOnly_ = false;
        throw;
    }
    consumer_ = nullptr;
    lookOnly_ = false;
}

uint32_t RowScan::RowCount() {
    (void)SeekRow(kLastRow);
    return rowsFound_;
}

}  // namespace krdbf::query
