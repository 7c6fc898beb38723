// Sort keys from the statement's code, and the sorted order of its rows.
#include "krdbf/query/sorted_rows.h"

#include <algorithm>
#include <vector>

#include "krdbf/driver_error.h"
#include "krdbf/messages.h"
#include "krdbf/query/sorter.h"
#include "krdbf/sql/evaluator.h"

namespace krdbf::query {

namespace {

// Bytes a key part of a value of type takes in the sort record.
size_t PartLength(char type, uint16_t width) {
    switch (type) {
        case 'N':
        case 'F':
        case 'D':
            return 8;  // the double in its sortable form
        case 'L':
            return 1;
        default:
            return width == 0 ? 1 : width;
    }
}

// The code of a select item as a key expression: its own code, or one column node.
sql::Code ItemCode(const sql::SelectItem& item) {
    if (item.IsExpression()) {
        sql::Code code;
        code.AppendBody(item.code);
        return code;
    }
    sql::Code code;
    code.Put8(sql::kOpColumn);
    code.Put32(static_cast<uint32_t>(item.table));
    code.Put16(item.field);
    return code;
}

bool SameBody(const sql::Code& a, const sql::Code& b) {
    return a.Body() == b.Body() &&
           std::equal(a.data(), a.data() + a.Body(), b.data(), b.data() + b.Body());
}

}  // namespace

bool SortedRows::Needed(const sql::SelectStatement& select) {
    return !select.orderKeys.empty() || select.distinct;
}

SortedRows::SortedRows(const sql::SelectStatement& select,
                       const sql::EvalContext& context,
                       bool nationalCollation,
                       WorkFile& workFile)
    : context_(&context), distinct_(select.distinct), key_(nationalCollation), order_(workFile) {
    const uint8_t ansi = select.ansiMode ? kKeyAnsiNulls : 0;
    size_t offset = 0;
    auto addPart = [&](const sql::Code& code, char type, uint16_t width, bool descending) {
        const size_t length = PartLength(type, width);
        keyCode_.AppendBody(code);
        offset += length;
        if (offset > 0xFFFF) {
            RaiseErrorId(kMsgSortStackOverflow);
        }
        keyCode_.Put8(sql::kOpSortKey);
        keyCode_.Put16(static_cast<uint16_t>(offset));
        key_.AddPart(offset - length, length,
                     static_cast<uint8_t>((descending ? kKeyDescending : 0) | ansi),
                     type == 'C' || type == 'M' ? KeyKind::Text : KeyKind::Bytes);
    };
    std::vector<sql::Code> items;
    if (distinct_) {
        for (const sql::SelectItem& item : select.items) {
            items.push_back(ItemCode(item));
        }
    }
    for (const sql::SortKey& orderKey : select.orderKeys) {
        if (distinct_) {
            bool named = false;
            for (const sql::Code& item : items) {
                named = named || SameBody(item, orderKey.code);
            }
            if (!named) {
                RaiseErrorId(kMsgDistinctOrder);
            }
        }
        addPart(orderKey.code, orderKey.type, orderKey.width, orderKey.descending);
    }
    for (size_t index = 0; index < items.size(); ++index) {
        const sql::SelectItem& item = select.items[index];
        addPart(items[index], item.type, item.width, false);
    }
    keyCode_.Finish();
    key_.SetRecordLength(offset + 4);  // the scan's row number follows the key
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
    scan.SetRowListener([&](uint32_t /*row*/) {
        (void)sql::Evaluate(*context_, keyCode_.data(), record.data(), 0);
        for (size_t index = 0; index < slots_; ++index) {
            StorePosition(record.data() + keyLength + 4 * index,
                          static_cast<uint32_t>(scan.Table(index).current));
        }
        sorter.Add(record.data());
    });
    try {
        (void)scan.RowCount();
    } catch (...) {
        scan.SetRowListener(nullptr);
        throw;
    }
    scan.SetRowListener(nullptr);
    TakeOrder(sorter, keyLength);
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

void SortedRows::PositionOn(RowScan& scan, uint32_t sortedRow) {
    for (size_t index = 0; index < slots_; ++index) {
        records_[index] = order_.Read(uint64_t{sortedRow - 1u} * slots_ + index);
    }
    scan.PositionOn(records_.data());
}

uint32_t SortedRows::GroupOf(uint32_t sortedRow) {
    return static_cast<uint32_t>(order_.Read(sortedRow - 1u));
}

}  // namespace krdbf::query
