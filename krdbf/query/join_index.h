// The records of a joined table looked up by the value of one numeric column, for a scan
// whose condition requires that column to equal a column of a table before it: on entering
// the table the scan visits only the records whose value matches the outer row's, in record
// order, instead of every record. The records it leaves out are exactly those for which the
// equality, and so the whole condition, is false; the others are still tested in full.
//
// The index is built from the table's records at the first lookup, once; a write of this
// driver to the table or a changed record count builds it again. It holds what the table
// held when it was read, as the scan's block of a small table does. A table of more than
// kMaxRecords records, or one whose column does not read as numbers, has no index: the scan
// then visits every record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "krdbf/sql/condition_plan.h"
#include "krdbf/storage/table_file.h"

namespace krdbf::query {

// The equality the index serves: the inner table's column and the outer table's, read by
// the rules of ANSI mode (a blank value is NULL and matches nothing) or not.
struct JoinLink {
    sql::ConditionPlan::NumberColumnRef inner;
    sql::ConditionPlan::NumberColumnRef outer;
    bool ansi = false;
};

// The records a lookup names: count record numbers in ascending order.
struct RecordList {
    const uint32_t* records = nullptr;
    size_t count = 0;
};

class JoinIndex {
public:
    // Tables up to this many records are indexed: 12 bytes each.
    static constexpr uint32_t kMaxRecords = 1u << 20;

    JoinIndex(TableDescriptor& table, const JoinLink& link) : table_(&table), link_(link) {}

    // Into list, the records whose value equals that of the outer column in outerRecord
    // (none when the outer value is NULL); false when the index cannot serve (the scan then
    // visits every record).
    bool Lookup(const char* outerRecord, RecordList* list);

private:
    void Build();
    static uint64_t KeyOf(double value);

    TableDescriptor* table_;
    JoinLink link_;
    bool built_ = false;
    bool usable_ = false;
    uint32_t builtCount_ = 0;
    uint32_t builtChange_ = 0;
    // The records ordered by value, then by record number; keys_[n] is the value of
    // records_[n].
    std::vector<uint64_t> keys_;
    std::vector<uint32_t> records_;
};

}  // namespace krdbf::query
