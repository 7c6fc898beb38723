// UNION and UNION ALL over the members of a chain.
#include "krdbf/query/union_rows.h"

#include <algorithm>
#include <vector>

#include "common/assert.h"
#include "krdbf/driver_error.h"
#include "krdbf/messages.h"
#include "krdbf/query/key_code.h"
#include "krdbf/query/sorter.h"
#include "krdbf/sql/evaluator.h"

namespace krdbf::query {

UnionRows::UnionRows(const sql::SelectStatement& first,
                     const sql::EvalContext& context,
                     bool nationalCollation,
                     WorkFile& workFile)
    : key_(nationalCollation), pairs_(workFile) {
    for (const sql::SelectStatement* member = &first; member != nullptr;
         member = member->nextUnion.get()) {
        members_.push_back(
            std::make_unique<SubqueryRun>(*member, context, workFile, nationalCollation, true));
    }
    // An ORDER BY of the chain names columns by position: its keys are copies of the first
    // member's items, found again here so that every member sorts on its own columns.
    std::vector<size_t> orderItems;
    for (const sql::SortKey& orderKey : first.orderKeys) {
        size_t found = first.items.size();
        for (size_t index = 0; index < first.items.size() && found == first.items.size(); ++index) {
            if (SameCode(ItemKeyCode(first.items[index]), orderKey.code)) {
                found = index;
            }
        }
        if (found == first.items.size()) {
            RaiseErrorId(kMsgUnionOrderPosition);
        }
        orderItems.push_back(found);
    }
    // The key: the ORDER BY columns, then every column, with the widths the parser unified
    // across the members.
    const uint8_t ansi = first.ansiMode ? kKeyAnsiNulls : 0;
    std::vector<size_t> parts;  // the item of each key part
    std::vector<bool> descending;
    for (size_t index = 0; index < orderItems.size(); ++index) {
        parts.push_back(orderItems[index]);
        descending.push_back(first.orderKeys[index].descending);
    }
    for (size_t index = 0; index < first.items.size(); ++index) {
        parts.push_back(index);
        descending.push_back(false);
    }
    // Every member gets the same parts over its own columns; the first member's items give
    // the parts' types and widths, which the parser unified across the members.
    std::vector<KeyBuilder> builders;
    builders.reserve(members_.size());
    for (size_t member = 0; member < members_.size(); ++member) {
        // Only the first builder describes the key; the others build code alone.
        builders.emplace_back(member == 0 ? &key_ : nullptr, ansi);
    }
    for (size_t part = 0; part < parts.size(); ++part) {
        const sql::SelectItem& item = first.items[parts[part]];
        for (size_t member = 0; member < members_.size(); ++member) {
            const sql::SelectStatement& statement = members_[member]->Statement();
            KR_ASSERT(parts[part] < statement.items.size());  // the parser matched the counts
            builders[member].Add(ItemKeyCode(statement.items[parts[part]]), item.type, item.width,
                                 descending[part]);
        }
    }
    keyLength_ = builders.front().KeyLength();
    key_.SetRecordLength(keyLength_ + 1 + 4);  // member, then its row
    for (KeyBuilder& builder : builders) {
        keyCodes_.push_back(builder.Finish());
    }
}

// Runs the chain:
//   1. For every member, every row of it (groups for a grouped member) gets a record: its
//      columns as key parts, the member's number and the row's number.
//   2. The records are sorted; walking them, a record whose key equals the last kept one is
//      dropped where the chain's UNION marks say so.
void UnionRows::Build() {
    Sorter sorter(key_);
    std::vector<uint8_t> record(std::max(key_.RecordLength(), sql::kEvalOutputSize), 0);
    for (size_t index = 0; index < members_.size(); ++index) {
        SubqueryRun& member = *members_[index];
        member.Reset();
        const uint32_t rows = member.RowCount();
        for (uint32_t row = 1; row <= rows && member.SeekRow(row); ++row) {
            std::fill(record.begin(), record.end(), 0);
            (void)sql::Evaluate(member.RowContext(), keyCodes_[index].data(), record.data(), 0);
            record[keyLength_] = static_cast<uint8_t>(index);
            StorePosition(record.data() + keyLength_ + 1, row);
            sorter.Add(record.data());
        }
    }
    std::vector<uint8_t> kept;  // the key of the record kept last
    int lastMember = -1;
    count_ = 0;
    pairs_.Clear();
    while (sorter.Next()) {
        const uint8_t* current = sorter.Record();
        const int member = current[keyLength_];
        const sql::SelectStatement& statement = members_[static_cast<size_t>(member)]->Statement();
        const bool equal = !kept.empty() && std::equal(current, current + keyLength_, kept.begin());
        const bool drop =
            equal && (statement.unionDistinct || (member == lastMember && statement.distinct));
        if (drop) {
            continue;
        }
        kept.assign(current, current + keyLength_);
        lastMember = member;
        pairs_.Write(uint64_t{count_} * 2, member);
        pairs_.Write(uint64_t{count_} * 2 + 1,
                     static_cast<int32_t>(LoadPosition(current + keyLength_ + 1)));
        ++count_;
    }
}

SubqueryRun& UnionRows::Seek(uint32_t row) {
    KR_ASSERT(row >= 1 && row <= count_);
    const auto member = static_cast<size_t>(pairs_.Read(uint64_t{row - 1} * 2));
    const auto memberRow = static_cast<uint32_t>(pairs_.Read(uint64_t{row - 1} * 2 + 1));
    SubqueryRun& run = *members_[member];
    (void)run.SeekRow(memberRow);
    return run;
}

}  // namespace krdbf::query
