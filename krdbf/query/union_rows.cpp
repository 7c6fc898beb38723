// UNION and UNION ALL over the members of a chain.
#include "krdbf/query/union_rows.h"

#include <algorithm>
#include <vector>

#include "common/assert.h"
#include "krdbf/driver_error.h"
#include "krdbf/messages.h"
#include "krdbf/query/sorter.h"
#include "krdbf/sql/evaluator.h"

namespace krdbf::query {

namespace {

size_t PartLength(char type, uint16_t width) {
    return type == 'N' || type == 'F' || type == 'D' ? 8
           : type == 'L'                             ? 1
                                                     : (width == 0 ? 1 : width);
}

// The code of a select item as a key expression: its own code, or one column node.
sql::Code ItemCode(const sql::SelectItem& item) {
    sql::Code code;
    if (item.IsExpression()) {
        code.AppendBody(item.code);
        return code;
    }
    code.Put8(sql::kOpColumn);
    code.Put32(static_cast<uint32_t>(item.table));
    code.Put16(item.field);
    return code;
}

}  // namespace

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
            const sql::Code item = ItemCode(first.items[index]);
            if (item.Body() == orderKey.code.Body() &&
                std::equal(item.data(), item.data() + item.Body(), orderKey.code.data())) {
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
    size_t offset = 0;
    std::vector<size_t> ends;
    for (size_t part = 0; part < parts.size(); ++part) {
        const sql::SelectItem& item = first.items[parts[part]];
        const size_t length = PartLength(item.type, item.width);
        key_.AddPart(offset, length,
                     static_cast<uint8_t>(ansi | (descending[part] ? kKeyDescending : 0)),
                     item.type == 'C' ? KeyKind::Text : KeyKind::Bytes);
        offset += length;
        ends.push_back(offset);
    }
    keyLength_ = offset;
    key_.SetRecordLength(keyLength_ + 1 + 4);  // member, then its row
    for (const auto& member : members_) {
        const sql::SelectStatement& statement = member->Statement();
        sql::Code code;
        for (size_t part = 0; part < parts.size(); ++part) {
            if (parts[part] < statement.items.size()) {
                code.AppendBody(ItemCode(statement.items[parts[part]]));
                code.Put8(sql::kOpSortKey);
                code.Put16(static_cast<uint16_t>(ends[part]));
            }
        }
        code.Finish();
        keyCodes_.push_back(std::move(code));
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
