// Records of a joined table by the value of a numeric column.
#include "krdbf/query/join_index.h"

#include <algorithm>
#include <cstring>
#include <utility>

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
    keys_.clear();
    records_.clear();
    builtCount_ = table.recordCount;
    builtChange_ = table.changeCount;
    if (table.recordCount > kMaxRecords) {
        return;
    }
    const sql::ConditionPlan::NumberColumnRef& column = link_.inner;
    std::vector<std::pair<uint64_t, uint32_t>> entries;
    try {
        entries.reserve(table.recordCount);
        RecordCursor cursor(table);
        storage::RecordBlock block(table);
        for (uint32_t recordNo = 1; recordNo <= table.recordCount; ++recordNo) {
            // The column's bytes where they lie in the block; read whole only where the block
            // cannot give them.
            const char* stored = block.Peek(recordNo);
            if (stored == nullptr) {
                block.Read(cursor, recordNo);
                stored = cursor.Record();
            }
            double value = 0.0;
            if (sql::ReadNumberValue(column.type, stored + column.offset, column.length,
                                     column.decimals, link_.ansi, &value)) {
                entries.emplace_back(KeyOf(value), recordNo);
            }
        }
    } catch (const DriverError&) {
        // A record that cannot be read, or a value that is no number: the scan visits every
        // record and meets the error in its own time.
        return;
    }
    std::sort(entries.begin(), entries.end());
    keys_.reserve(entries.size());
    records_.reserve(entries.size());
    for (const auto& [key, recordNo] : entries) {
        keys_.push_back(key);
        records_.push_back(recordNo);
    }
    usable_ = true;
}

bool JoinIndex::Lookup(const char* outerRecord, RecordList* list) {
    if (!built_ || builtChange_ != table_->changeCount || builtCount_ != table_->recordCount) {
        Build();
    }
    if (!usable_) {
        return false;
    }
    *list = RecordList{};
    const sql::ConditionPlan::NumberColumnRef& column = link_.outer;
    double value = 0.0;
    try {
        if (!sql::ReadNumberValue(column.type, outerRecord + column.offset, column.length,
                                  column.decimals, link_.ansi, &value)) {
            return true;  // NULL equals nothing
        }
    } catch (const DriverError&) {
        return false;  // the condition raises this itself
    }
    const auto [first, last] = std::equal_range(keys_.begin(), keys_.end(), KeyOf(value));
    list->records = records_.data() + (first - keys_.begin());
    list->count = static_cast<size_t>(last - first);
    return true;
}

}  // namespace krdbf::query
