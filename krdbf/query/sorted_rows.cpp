// Sort keys from the statement's code, and the sorted order of its rows.
#include "krdbf/query/sorted_rows.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <optional>
#include <vector>

#include "common/assert.h"
#include "krdbf/driver_error.h"
#include "krdbf/messages.h"
#include "krdbf/query/key_code.h"
#include "krdbf/query/seen_keys.h"
#include "krdbf/query/sorter.h"
#include "krdbf/sql/evaluator.h"
#include "krdbf/storage/dbf_format.h"

namespace krdbf::query {

namespace {

size_t readAheadBytes = SortedRows::kReadAheadBytes;

}  // namespace

void SortedRows::SetReadAheadBytesForTesting(size_t bytes) {
    // The setting is shared by all SortedRows objects; 0 brings back the default.
    readAheadBytes = bytes != 0 ? bytes : kReadAheadBytes;
}

bool SortedRows::Needed(const sql::SelectStatement& select) {
    // DISTINCT needs the sort even without ORDER BY, because repeats are found as equal
    // neighbours.
    return !select.orderKeys.empty() || select.distinct;
}

SortedRows::SortedRows(const sql::SelectStatement& select,
                       const sql::EvalContext& context,
                       bool nationalCollation,
                       WorkFile& workFile)
    : context_(&context), distinct_(select.distinct), key_(nationalCollation), order_(workFile) {
    KeyBuilder builder(&key_, select.ansiMode ? kKeyAnsiNulls : 0);
    std::vector<sql::Code> items;
    // For DISTINCT the key code of each select item is collected first: the ORDER BY keys are
    // checked against it, and it is added to the key after them.
    if (distinct_) {
        for (const sql::SelectItem& item : select.items) {
            items.push_back(ItemKeyCode(item));
        }
    }
    for (const sql::SortKey& orderKey : select.orderKeys) {
        // Under DISTINCT an ORDER BY key has to be one of the select items. Otherwise rows with
        // the same items could differ in the key, would not be recognised as repeats and could lie
        // apart in the order.
        if (distinct_ && std::none_of(items.begin(), items.end(), [&](const sql::Code& item) {
                return SameCode(item, orderKey.code);
            })) {
            RaiseErrorId(kMsgDistinctOrder);
        }
        builder.Add(orderKey.code, orderKey.type, orderKey.width, orderKey.descending);
    }
    // The items follow the ORDER BY keys, so they only break ties and bring equal rows together.
    // SELECT DISTINCT a, b ORDER BY b gives the parts b, a, b. Without DISTINCT items is empty and
    // nothing is added.
    for (size_t index = 0; index < items.size(); ++index) {
        const sql::SelectItem& item = select.items[index];
        builder.Add(items[index], item.type, item.width, false);
    }
    keyCode_ = builder.Finish();
    // The fields the fetch reads: those of the column items and of the expressions' column
    // nodes. An expression that reads anything but its own row's fields (a subquery, an
    // outer statement's column, an aggregate) keeps the rows read from the files.
    carriable_ = !distinct_;
    for (const sql::SelectItem& item : select.items) {
        if (!carriable_) {
            break;
        }
        if (!item.IsExpression()) {
            // A negative table number makes the rows not carriable. The entry stored for it below
            // is then never used, as PlanCarry returns before it reads itemFields_.
            carriable_ = item.table >= 0;
            itemFields_.emplace_back(static_cast<uint32_t>(item.table), item.field);
            continue;
        }
        const uint8_t* node = item.code.data();
        const uint8_t* end = node + item.code.Body();
        while (carriable_ && node != nullptr && node < end) {
            switch (*node) {
                case sql::kOpColumn:
                    // A column node holds its table as 32 bits after the opcode and its field as
                    // 16 bits after that.
                    itemFields_.emplace_back(sql::Read32(node + 1), sql::Read16(node + 5));
                    break;
                case sql::kOpAggregate:
                case sql::kOpExists:
                case sql::kOpSubquery:
                case sql::kOpOuterReference:
                case sql::kOpCurrentOf:
                    carriable_ = false;
                    break;
                default:
                    break;
            }
            node = sql::NextNode(node, static_cast<size_t>(end - node));
        }
        // The walk has to stop exactly at the end of the code. If it breaks off or runs past, some
        // column may have been missed, and the rows are not carried.
        carriable_ = carriable_ && node == end;
    }
}

bool SortedRows::PlanCarry(const RowScan& scan, size_t carriedAt) {
    carried_.clear();
    if (!carriable_) {
        return false;
    }
    std::vector<std::pair<uint16_t, uint16_t>> spans;  // from, end in the record
    size_t bytes = 0;
    for (size_t index = 0; index < scan.TableCount(); ++index) {
        const TableDescriptor& table = *scan.Table(index).cursor.table;
        // The flag's span starts every table's list, so the first range of each table begins at 0,
        // even for a table of which no field is selected.
        spans.assign(1, {0, 1});  // the deletion flag
        for (const auto& [tableIndex, field] : itemFields_) {
            if (tableIndex >= scan.TableCount()) {
                return false;
            }
            if (tableIndex != index) {
                continue;
            }
            if (field >= table.fields.size()) {
                return false;
            }
            const FieldEntry& entry = table.fields[field];
            spans.emplace_back(entry.offset, static_cast<uint16_t>(entry.offset + entry.length));
        }
        // Sorted by start, a span can only overlap or touch the range added last, so one
        // comparison is enough to merge it.
        std::sort(spans.begin(), spans.end());
        for (const auto& [from, to] : spans) {
            if (to > table.recordLength) {
                return false;
            }
            // Touching spans merge too: the flag {0, 1} and a field {1, 11} become one range of
            // length 11, and bytes grows by 10. A span inside the range leaves its length alone. A
            // field {20, 25} after that opens a new range.
            if (!carried_.empty() && carried_.back().table == index &&
                from <= carried_.back().from + carried_.back().length) {
                CarriedRange& last = carried_.back();
                const uint16_t length = std::max<uint16_t>(last.length, to - last.from);
                bytes += length - last.length;
                last.length = length;
                continue;
            }
            carried_.push_back(CarriedRange{static_cast<uint32_t>(index), from,
                                            static_cast<uint16_t>(to - from), 0});
            bytes += to - from;
        }
    }
    // The limit applies to the ranges of all tables together, counted after merging.
    if (bytes > kCarryBytes) {
        carried_.clear();
        return false;
    }
    // Places are given out only now, because merging could still lengthen a range. Two ranges of
    // 11 and 5 bytes with carriedAt 20 land at 20 and 31.
    for (CarriedRange& range : carried_) {
        range.carriedAt = static_cast<uint32_t>(carriedAt);
        carriedAt += range.length;
    }
    return true;
}

void SortedRows::Build(RowScan& scan) {
    // The records of the row's tables follow the key, so that the sorted row can be read
    // again without the scan's own store; the carried bytes of the records follow them.
    walk_.reset();
    slots_ = scan.TableCount();
    records_.assign(slots_, 0);
    const size_t keyLength = key_.KeyLength();
    // With a key of 10 bytes and two tables, the record numbers lie at 10 and 14 and the carried
    // bytes start at 18.
    const bool carry = PlanCarry(scan, keyLength + 4 * slots_);
    size_t carriedBytes = 0;
    for (const CarriedRange& range : carried_) {
        carriedBytes += range.length;
    }
    key_.SetRecordLength(keyLength + 4 * slots_ + carriedBytes);
    auto sorter = std::make_unique<Sorter>(key_);
    // The key code is evaluated straight into this buffer, so it is at least kEvalOutputSize long
    // even when the sort record is shorter.
    std::vector<uint8_t> record(std::max(key_.RecordLength(), sql::kEvalOutputSize));
    std::optional<SeenKeys> seen;
    if (distinct_) {
        // Only the key bytes are compared. The record numbers behind them differ from row to row
        // and would hide every repeat.
        seen.emplace(keyLength);
    }
    scan.ForEachRow([&] {
        (void)sql::Evaluate(*context_, keyCode_.data(), record.data(), 0);
        if (seen && seen->Seen(record.data())) {
            return;  // the same select items as an earlier row
        }
        for (size_t index = 0; index < slots_; ++index) {
            StorePosition(record.data() + keyLength + 4 * index,
                          static_cast<uint32_t>(scan.Table(index).current));
        }
        for (const CarriedRange& range : carried_) {
            uint8_t* at = record.data() + range.carriedAt;
            std::memcpy(at, scan.Record(range.table) + range.from, range.length);
            // A range from 0 holds the deletion flag as its first byte. Any value but the deleted
            // flag becomes the live one.
            if (range.from == 0) {
                // As a read of the record leaves its flag: deleted, or live.
                at[0] = at[0] == storage::dbf::kDeletedFlag ? storage::dbf::kDeletedFlag
                                                            : storage::dbf::kLiveFlag;
            }
        }
        sorter->Add(record.data());
    });
    // Without carrying, the whole order is written out at once and the sorter ends with this call.
    // TakeOrder clears rows_, so it is set after it.
    if (!carry) {
        TakeOrder(*sorter, keyLength);
        rows_ = true;
        return;
    }
    sorter->Finish();
    // Each sorted record is one row here: DISTINCT rows are never carried, so no repeats are left
    // to drop.
    count_ = static_cast<uint32_t>(sorter->RecordCount());
    lastAsked_ = 0;
    ahead_.first = 0;
    order_.Clear();
    walked_ = 0;
    keyLength_ = keyLength;
    // WalkTo compares these counts with the tables' current ones to tell whether the carried bytes
    // still match the files.
    changeCounts_.resize(slots_);
    for (size_t index = 0; index < slots_; ++index) {
        changeCounts_[index] = scan.Table(index).cursor.table->changeCount;
    }
    lastRecord_.resize(key_.RecordLength());
    walkFailure_ = nullptr;
    walk_ = std::move(sorter);
    rows_ = true;
    if (count_ == 0) {
        (void)walk_->Next();
        walk_.reset();
    }
}

void SortedRows::CarriedSource::Read(size_t index, RecordCursor& cursor) {
    char* record = cursor.Record();
    // Fields that are not carried read as blanks. The constructor has to collect every field the
    // fetch uses, or its value would be lost here.
    std::memset(record, ' ', cursor.table->recordLength);
    for (const CarriedRange& range : *ranges) {
        if (range.table == index) {
            std::memcpy(record + range.from, sortRecord + range.carriedAt, range.length);
        }
    }
    cursor.deleted = record[0] == storage::dbf::kDeletedFlag;
    cursor.recordNo = static_cast<uint32_t>(records[index]);
    cursor.dirty = false;
}

bool SortedRows::WalkTo(RowScan& scan, uint32_t sortedRow, size_t keyLength) {
    bool unchanged = true;
    // Brings the walk up to sortedRow and notes the record numbers of each row passed in order_.
    // True means the scan already stands on the row; on false the caller positions it from order_.
    for (size_t index = 0; index < slots_; ++index) {
        unchanged =
            unchanged && changeCounts_[index] == scan.Table(index).cursor.table->changeCount;
    }
    // Carried bytes serve only a row that is next both in the caller's order and in the walk.
    // After rows 1 and 2, asking for row 5 walks 3 to 5 and answers false; row 6 is then carried
    // again.
    const bool carried = unchanged && sortedRow == lastAsked_ + 1 && sortedRow == walked_ + 1;
    // Once a table changed, every row is read from the files: the walk runs to its end, so
    // that the read-ahead has the rows it wants.
    const uint32_t until = unchanged ? sortedRow : count_;
    const uint8_t* sorted = nullptr;
    try {
        while (walked_ < until) {
            const bool more = walk_->Next();
            KR_ASSERT(more);
            sorted = walk_->Record();
            for (size_t index = 0; index < slots_; ++index) {
                // Rows passed stay reachable through order_, so the caller can go back to them
                // after the sorter has moved on.
                order_.Write(uint64_t{walked_} * slots_ + index,
                             static_cast<int32_t>(LoadPosition(sorted + keyLength + 4 * index)));
            }
            ++walked_;
        }
        if (walked_ == count_) {
            // The end: the sorter's memory and files go (the last record kept aside).
            if (carried) {
                // sorted points into the sorter's memory, so the record has to be copied before
                // the sorter is released.
                std::memcpy(lastRecord_.data(), sorted, lastRecord_.size());
                sorted = lastRecord_.data();
            }
            (void)walk_->Next();
            walk_.reset();
        }
    } catch (...) {
        // The rows not walked cannot be had any more: asking for them raises this again.
        walkFailure_ = std::current_exception();
        walk_.reset();
        throw;
    }
    if (carried) {
        for (size_t index = 0; index < slots_; ++index) {
            records_[index] = static_cast<int32_t>(LoadPosition(sorted + keyLength + 4 * index));
        }
        carriedSource_.ranges = &carried_;
        // The source refers to the sorter's current record or to lastRecord_, and the next step of
        // the walk replaces the former. It is set anew for each carried row.
        carriedSource_.sortRecord = sorted;
        carriedSource_.records = records_.data();
        scan.PositionOn(records_.data(), carriedSource_);
    }
    return carried;
}

void SortedRows::BuildOverGroups(GroupedRows& groups, RowScan& scan) {
    // A sorted row has a single number here, its group's, where Build keeps one record number per
    // table.
    slots_ = 1;
    const size_t keyLength = key_.KeyLength();
    key_.SetRecordLength(keyLength + 4);  // the group's number follows the key
    Sorter sorter(key_);
    std::vector<uint8_t> record(std::max(key_.RecordLength(), sql::kEvalOutputSize));
    for (uint32_t group = 1; group <= groups.Count(); ++group) {
        // The scan and the group have to be in place before the key code is evaluated, since it
        // takes its values from them.
        groups.Seek(scan, group);
        (void)sql::Evaluate(*context_, keyCode_.data(), record.data(), 0);
        StorePosition(record.data() + keyLength, group);
        sorter.Add(record.data());
    }
    // TakeOrder leaves rows_ false, which keeps PositionOn from reading ahead with group numbers
    // as if they were record numbers.
    TakeOrder(sorter, keyLength);
}

void SortedRows::TakeOrder(Sorter& sorter, size_t keyLength) {
    // State of an earlier build goes first: a walk, its failure or a read-ahead window left over
    // would answer for rows of the old order.
    walk_.reset();
    walkFailure_ = nullptr;
    walked_ = 0;
    count_ = 0;
    rows_ = false;
    lastAsked_ = 0;
    ahead_.first = 0;
    order_.Clear();
    while (sorter.Next()) {
        // SeenKeys is bounded and may have let repeats through; here they are neighbours. A
        // skipped record does not raise count_, so the rows in order_ stay without gaps.
        if (distinct_ && sorter.EqualToPrevious()) {
            continue;  // the same select items as the row before
        }
        for (size_t index = 0; index < slots_; ++index) {
            // With two tables the third row (count_ is 2) takes entries 4 and 5, and PositionOn
            // finds them again as (3 - 1) * 2 + index.
            order_.Write(
                uint64_t{count_} * slots_ + index,
                static_cast<int32_t>(LoadPosition(sorter.Record() + keyLength + 4 * index)));
        }
        ++count_;
    }
}

void SortedRows::ReadAheadFrom(RowScan& scan, uint32_t sortedRow) {
    size_t rowBytes = 0;
    for (size_t index = 0; index < slots_; ++index) {
        rowBytes += std::max<size_t>(scan.Table(index).cursor.table->recordLength, 1);
    }
    // While the sorted records are still walked, only the rows walked are in the work file.
    const uint32_t available = walk_ != nullptr ? walked_ : count_;
    // At least one row is taken, even when it is larger than the budget; with 1000 bytes and rows
    // of 300 it is three. If 10 rows are walked and row 6 is asked for, at most 5 can be had.
    const uint32_t count = static_cast<uint32_t>(std::min<uint64_t>(
        available - sortedRow + 1, std::max<size_t>(readAheadBytes / rowBytes, 1)));
    // Should a read below throw, no window counts as held, and half-filled entries are never used.
    ahead_.first = 0;  // until the window is whole
    ahead_.records.resize(size_t{count} * slots_);
    for (size_t at = 0; at < ahead_.records.size(); ++at) {
        ahead_.records[at] = order_.Read(uint64_t{sortedRow - 1u} * slots_ + at);
    }
    ahead_.entries.assign(ahead_.records.size(), 0);
    ahead_.batches.resize(slots_);
    // Each table's records in record order (rows in their order where records repeat):
    // record number and row in the window, in one 64-bit value each.
    std::vector<uint64_t> wanted;
    std::vector<uint32_t> recordNos;
    for (size_t index = 0; index < slots_; ++index) {
        wanted.clear();
        for (uint32_t row = 0; row < count; ++row) {
            const int32_t record = ahead_.records[size_t{row} * slots_ + index];
            // Numbers not above 0 are not read from the table, and their entry stays 0.
            if (record > 0) {
                // Record 7 in row 2 becomes 7 in the upper half and 2 in the lower, so it sorts
                // before record 7 in row 5 and after any record below 7.
                wanted.push_back(uint64_t{static_cast<uint32_t>(record)} << 32 | row);
            }
        }
        std::sort(wanted.begin(), wanted.end());
        recordNos.resize(wanted.size());
        for (size_t entry = 0; entry < wanted.size(); ++entry) {
            recordNos[entry] = static_cast<uint32_t>(wanted[entry] >> 32);
            // The lower half gives back the row, which is told at which place in the batch its
            // record lies. A record that several rows share has an entry for each of them.
            ahead_.entries[size_t{static_cast<uint32_t>(wanted[entry])} * slots_ + index] =
                static_cast<uint32_t>(entry);
        }
        // A batch is made at the table's first window and used again for the later ones.
        if (ahead_.batches[index] == nullptr) {
            ahead_.batches[index] =
                std::make_unique<storage::RecordBatch>(*scan.Table(index).cursor.table);
        }
        ahead_.batches[index]->Read(recordNos.data(), recordNos.size());
    }
    ahead_.taken.assign(count, 0);
    ahead_.count = count;
    // Set last, as a nonzero first is what makes the window valid.
    ahead_.first = sortedRow;
}

void SortedRows::PositionOn(RowScan& scan, uint32_t sortedRow) {
    // Rows already walked are still answered after a failure, from order_; only those beyond raise
    // it again.
    if (sortedRow > walked_ && walkFailure_ != nullptr) {
        std::rethrow_exception(walkFailure_);
    }
    if (walk_ != nullptr && sortedRow > walked_ && WalkTo(scan, sortedRow, keyLength_)) {
        lastAsked_ = sortedRow;
        return;
    }
    // Asked again after ReadAheadFrom, which may have replaced the window in between.
    auto held = [&] {
        return ahead_.first != 0 && sortedRow >= ahead_.first &&
               sortedRow - ahead_.first < ahead_.count;
    };
    // Only a caller going row by row gets a window. lastAsked_ starts at 0, so row 1 counts as
    // such a step. A jump to row 50 outside the window reads that row alone, and asking for 51
    // next starts a window there.
    if (rows_ && sortedRow == lastAsked_ + 1 && !held()) {
        ReadAheadFrom(scan, sortedRow);
    }
    lastAsked_ = sortedRow;
    if (held() && ahead_.taken[sortedRow - ahead_.first] == 0) {
        const size_t row = sortedRow - ahead_.first;
        // The window serves each of its rows once; a row asked for again is positioned by its
        // record numbers below.
        ahead_.taken[row] = 1;
        // ahead_ is the source the scan reads from, and rowEntries tells it where this row's
        // records lie in the batches.
        ahead_.rowEntries = ahead_.entries.data() + row * slots_;
        scan.PositionOn(ahead_.records.data() + row * slots_, ahead_);
        return;
    }
    for (size_t index = 0; index < slots_; ++index) {
        records_[index] = order_.Read(uint64_t{sortedRow - 1u} * slots_ + index);
    }
    scan.PositionOn(records_.data());
}

uint32_t SortedRows::GroupOf(uint32_t sortedRow) {
    // Valid after BuildOverGroups, where each row has exactly one entry; rows count from 1,
    // entries from 0.
    return static_cast<uint32_t>(order_.Read(sortedRow - 1u));
}

}  // namespace krdbf::query
