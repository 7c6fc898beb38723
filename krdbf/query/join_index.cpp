// Records of a joined table by the value of a numeric column.
#include "krdbf/query/join_index.h"

#include <cstring>

#include "krdbf/driver_error.h"
#include "krdbf/sql/field_values.h"

namespace krdbf::query {

uint64_t JoinIndex::KeyOf(double value) {
    if (value == 0.0) {
        value = 0.0;  // -0 and 0 are equal
    }
    uint64_t key;
    std::memcpy(&key, &value, sizeof key);
    return key;
}

void JoinIndex::Build() {
    TableDescriptor& table = *table_;
    built_ = true;
    usable_ = false;
    records_.clear();
    builtCount_ = table.recordCount;
    builtChange_ = table.changeCount;
    if (table.recordCount > kMaxRecords) {
        return;
    }
    const sql::ConditionPlan::NumberColumnRef& column = link_.inner;
    try {
        RecordCursor cursor(table);
        storage::RecordBlock block(table);
        for (uint32_t recordNo = 1; recordNo <= table.recordCount; ++recordNo) {
            block.Read(cursor, recordNo);
            double value = 0.0;
            if (sql::ReadNumberValue(column.type, cursor.Record() + column.offset, column.length,
                                     column.decimals, link_.ansi, &value)) {
                records_[KeyOf(value)].push_back(recordNo);
            }
        }
    } catch (const DriverError&) {
        // A record that cannot be read, or a value that is no number: the scan visits every
        // record and meets the error in its own time.
        records_.clear();
        return;
    }
    usable_ = true;
}

const std::vector<uint32_t>* JoinIndex::Lookup(const char* outerRecord) {
    if (!built_ || builtChange_ != table_->changeCount || builtCount_ != table_->recordCount) {
        Build();
    }
    if (!usable_) {
        return nullptr;
    }
    const sql::ConditionPlan::NumberColumnRef& column = link_.outer;
    double value = 0.0;
    try {
        if (!sql::ReadNumberValue(column.type, outerRecord + column.offset, column.length,
                                  column.decimals, link_.ansi, &value)) {
            return &none_;  // NULL equals nothing
        }
    } catch (const DriverError&) {
        return nullptr;  // the condition raises this itself
    }
    const auto found = records_.find(KeyOf(value));
    return found != records_.end() ? &found->second : &none_;
}

}  // namespace krdbf::query
