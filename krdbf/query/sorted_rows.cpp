// Sort keys from the statement's code, and the sorted order of its rows.
#include "krdbf/query/sorted_rows.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "krdbf/driver_error.h"
#include "krdbf/messages.h"
#include "krdbf/query/key_code.h"
#include "krdbf/query/seen_keys.h"
#include "krdbf/query/sorter.h"
#include "krdbf/sql/evaluator.h"

namespace krdbf::query {

namespace {

size_t readAheadBytes = SortedRows::kReadAheadBytes;

}  // namespace

void SortedRows::SetReadAheadBytesForTesting(size_t bytes) {
    readAheadBytes = bytes != 0 ? bytes : kReadAheadBytes;
}

bool SortedRows::Needed(const sql::SelectStatement& select) {
    return !select.orderKeys.empty() || select.distinct;
}

SortedRows::SortedRows(const sql::SelectStatement& select,
                       const sql::EvalContext& context,
                       bool nationalCollation,
                       WorkFile& workFile)
    : context_(&context), distinct_(select.distinct), key_(nationalCollation), order_(workFile) {
    KeyBuilder builder(&key_, select.ansiMode ? kKeyAnsiNulls : 0);
    std::vector<sql::Code> items;
    if (distinct_) {
        for (const sql::SelectItem& item : select.items) {
            items.push_back(ItemKeyCode(item));
        }
    }
    for (const sql::SortKey& orderKey : select.orderKeys) {
        if (distinct_ && std::none_of(items.begin(), items.end(), [&](const sql::Code& item) {
                return SameCode(item, orderKey.code);
            })) {
            RaiseErrorId(kMsgDistinctOrder);
        }
        builder.Add(orderKey.code, orderKey.type, orderKey.width, orderKey.descending);
    }
    for (size_t index = 0; index < items.size(); ++index) {
        const sql::SelectItem& item = select.items[index];
        builder.Add(items[index], item.type, item.width, false);
    }
    keyCode_ = builder.Finish();
}

void SortedRows::Build(RowScan& scan) {
    // The records of the row's tables follow the key, so that the sorted row can be read
    // again without the scan's own store.
    slots_ = scan.TableCount();
    records_.assign(slots_, 0);
    const size_t keyLength = key_.KeyLength();
    key_.SetRecordLength(keyLength + 4 * slots_);
    Sorter sorter(key_);
    std::vector<uint8_t> record(std::max(key_.RecordLength(), sql::kEvalOutputSize));
    std::optional<SeenKeys> seen;
    if (distinct_) {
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
        sorter.Add(record.data());
    });
    TakeOrder(sorter, keyLength);
    rows_ = true;
}

void SortedRows::BuildOverGroups(GroupedRows& groups, RowScan& scan) {
    slots_ = 1;
    const size_t keyLength = key_.KeyLength();
    key_.SetRecordLength(keyLength + 4);  // the group's number follows the key
    Sorter sorter(key_);
    std::vector<uint8_t> record(std::max(key_.RecordLength(), sql::kEvalOutputSize));
    for (uint32_t group = 1; group <= groups.Count(); ++group) {
        groups.Seek(scan, group);
        (void)sql::Evaluate(*context_, keyCode_.data(), record.data(), 0);
        StorePosition(record.data() + keyLength, group);
        sorter.Add(record.data());
    }
    TakeOrder(sorter, keyLength);
}

void SortedRows::TakeOrder(Sorter& sorter, size_t keyLength) {
    count_ = 0;
    rows_ = false;
    lastAsked_ = 0;
    ahead_.first = 0;
    order_.Clear();
    while (sorter.Next()) {
        if (distinct_ && sorter.EqualToPrevious()) {
            continue;  // the same select items as the row before
        }
        for (size_t index = 0; index < slots_; ++index) {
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
    const uint32_t count = static_cast<uint32_t>(
        std::min<uint64_t>(count_ - sortedRow + 1, std::max<size_t>(readAheadBytes / rowBytes, 1)));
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
            if (record > 0) {
                wanted.push_back(uint64_t{static_cast<uint32_t>(record)} << 32 | row);
            }
        }
        std::sort(wanted.begin(), wanted.end());
        recordNos.resize(wanted.size());
        for (size_t entry = 0; entry < wanted.size(); ++entry) {
            recordNos[entry] = static_cast<uint32_t>(wanted[entry] >> 32);
            ahead_.entries[size_t{static_cast<uint32_t>(wanted[entry])} * slots_ + index] =
                static_cast<uint32_t>(entry);
        }
        if (ahead_.batches[index] == nullptr) {
            ahead_.batches[index] =
                std::make_unique<storage::RecordBatch>(*scan.Table(index).cursor.table);
        }
        ahead_.batches[index]->Read(recordNos.data(), recordNos.size());
    }
    ahead_.taken.assign(count, 0);
    ahead_.count = count;
    ahead_.first = sortedRow;
}

void SortedRows::PositionOn(RowScan& scan, uint32_t sortedRow) {
    auto held = [&] {
        return ahead_.first != 0 && sortedRow >= ahead_.first &&
               sortedRow - ahead_.first < ahead_.count;
    };
    if (rows_ && sortedRow == lastAsked_ + 1 && !held()) {
        ReadAheadFrom(scan, sortedRow);
    }
    lastAsked_ = sortedRow;
    if (held() && ahead_.taken[sortedRow - ahead_.first] == 0) {
        const size_t row = sortedRow - ahead_.first;
        ahead_.taken[row] = 1;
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
    return static_cast<uint32_t>(order_.Read(sortedRow - 1u));
}

}  // namespace krdbf::query
