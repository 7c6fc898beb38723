// Groups and their aggregate values.
#include "krdbf/query/grouped_rows.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "common/assert.h"
#include "krdbf/driver_error.h"
#include "krdbf/messages.h"
#include "krdbf/query/key_code.h"
#include "krdbf/query/sorter.h"
#include "krdbf/sql/evaluator.h"
#include "krdbf/sql/string_compare.h"

namespace krdbf::query {

namespace {

size_t hashGroupLimitForTesting = 0;
size_t groupMemoryForTesting = 0;
size_t distinctValueMemoryForTesting = 0;

// COUNT(*): a count of a constant that is never NULL counts every row, without a value.
bool CountsRows(const sql::AggregateEntry& entry) {
    return (entry.kind & sql::kAggregateCount) != 0 &&
           (entry.kind & sql::kAggregateDistinct) == 0 &&
           entry.argument.data()[0] == sql::kOpString;
}

}  // namespace

void GroupedRows::SetHashGroupLimitForTesting(size_t groups) {
    hashGroupLimitForTesting = groups;
}

void GroupedRows::SetGroupMemoryForTesting(size_t bytes) {
    groupMemoryForTesting = bytes;
}

void GroupedRows::SetDistinctValueMemoryForTesting(size_t bytes) {
    distinctValueMemoryForTesting = bytes;
}

bool GroupedRows::Needed(const sql::SelectStatement& select) {
    return !select.groupKeys.empty() || !select.aggregates.empty();
}

GroupedRows::GroupedRows(const sql::SelectStatement& select,
                         sql::EvalContext& context,
                         bool nationalCollation)
    : select_(&select), context_(&context), collated_(nationalCollation), key_(nationalCollation) {
    KeyBuilder builder(&key_, select.ansiMode ? kKeyAnsiNulls : 0);
    for (const sql::SortKey& groupKey : select.groupKeys) {
        builder.Add(groupKey.code, groupKey.type, groupKey.width, false);
    }
    keyCode_ = builder.Finish();
    keyLength_ = builder.KeyLength();
    slots_ = std::max<size_t>(select.tables.size(), 1);
    // The record: the key, the record number of each table in the row, then each
    // aggregate's NULL flag and value.
    size_t at = keyLength_ + 4 * slots_;
    for (const sql::AggregateEntry& entry : select.aggregates) {
        // A string's width of characters (zero padded, at most an expression's longest),
        // the double of a number or date, the letter of a logical: as a key part holds it.
        valueSize_.push_back(
            std::min(KeyPartLength(entry.type, entry.width), sql::kMaxStringLength));
        valueOffset_.push_back(at);
        at += 1 + valueSize_.back();
        groupValueBytes_ += valueSize_.back();
    }
    recordLength_ = at;
    if (!select.groupKeys.empty()) {
        key_.SetRecordLength(recordLength_);
    }
    distinctValueBytes_ =
        distinctValueMemoryForTesting != 0 ? distinctValueMemoryForTesting : kDistinctValueBytes;
    for (size_t index = 0; index < select.aggregates.size(); ++index) {
        distinctKeys_.emplace_back();
        if ((select.aggregates[index].kind & sql::kAggregateDistinct) != 0) {
            distinctKeys_.back() = std::make_unique<SortKey>();
            distinctKeys_.back()->AppendPart(valueSize_[index]);
        }
    }
    accumulators_.resize(select.aggregates.size());
    current_.resize(select.aggregates.size());
    hashable_ = !select.groupKeys.empty() &&
                std::none_of(select.aggregates.begin(), select.aggregates.end(),
                             [](const sql::AggregateEntry& entry) {
                                 return (entry.kind & sql::kAggregateDistinct) != 0;
                             });
    // A group in memory: its key, its last row's records, and per aggregate its accumulator.
    size_t groupBytes = keyLength_ + 16 + 4 * slots_ + 64;
    for (const size_t size : valueSize_) {
        groupBytes += 64 + size;
    }
    groupRecordLength_ = 4 * slots_ + 4 * select.aggregates.size() + groupValueBytes_;
    pending_.assign(groupRecordLength_, 0);
    readBuffer_.assign(groupRecordLength_, 0);
    records_.assign(slots_, 0);
    groupMemoryBytes_ = groupMemoryForTesting != 0 ? groupMemoryForTesting : kGroupMemoryBytes;
    hashGroupLimit_ = hashGroupLimitForTesting != 0
                          ? hashGroupLimitForTesting
                          : std::max<size_t>(kHashGroupBytes / groupBytes, 16);
}

void GroupedRows::ResetAccumulators(std::vector<Accumulator>& accumulators) {
    accumulators.resize(select_->aggregates.size());
    for (size_t index = 0; index < accumulators.size(); ++index) {
        Accumulator& accumulator = accumulators[index];
        accumulator.count = 0;
        accumulator.sum = 0;
        accumulator.have = false;
        accumulator.best.assign(valueSize_[index], 0);
        if ((select_->aggregates[index].kind & sql::kAggregateDistinct) == 0) {
            continue;
        }
        if (accumulator.seen) {
            accumulator.seen->Clear();
        } else {
            accumulator.seen = SeenKeys::Growing(valueSize_[index], distinctValueBytes_);
        }
        accumulator.spill.reset();
    }
}

void GroupedRows::Consume(std::vector<Accumulator>& accumulators, const uint8_t* record) {
    for (size_t index = 0; index < accumulators.size(); ++index) {
        const uint8_t* at = record + valueOffset_[index];
        Accumulate(accumulators[index], index, at + 1, at[0] != 0);
    }
}

void GroupedRows::Accumulate(Accumulator& accumulator,
                             size_t index,
                             const uint8_t* value,
                             bool null) {
    if (null) {
        return;  // COUNT(x), SUM, AVG, MIN and MAX pass over NULL; COUNT(*) never sees one
    }
    if ((select_->aggregates[index].kind & sql::kAggregateDistinct) != 0) {
        bool added = false;
        if (accumulator.seen->Place(value, &added) == SeenKeys::kNotKept) {
            // The set is full: the value waits in the sort for the group's end.
            if (accumulator.spill == nullptr) {
                SortLimits limits = CurrentSortLimits();
                limits.memoryBytes = std::min(limits.memoryBytes, kDistinctSortBytes);
                accumulator.spill = std::make_unique<Sorter>(*distinctKeys_[index], 0, limits);
            }
            accumulator.spill->Add(value);
            return;
        }
        if (!added) {
            return;  // this value was counted in the group already
        }
    }
    AddValue(accumulator, index, value);
}

void GroupedRows::AddSpilledValues(Accumulator& accumulator, size_t index) {
    if (accumulator.spill == nullptr) {
        return;
    }
    // Equal values lie together in the sort; none of them is in the set.
    while (accumulator.spill->Next()) {
        if (!accumulator.spill->EqualToPrevious()) {
            AddValue(accumulator, index, accumulator.spill->Record());
        }
    }
    accumulator.spill.reset();
}

void GroupedRows::AddValue(Accumulator& accumulator, size_t index, const uint8_t* value) {
    const sql::AggregateEntry& entry = select_->aggregates[index];
    const size_t size = valueSize_[index];
    ++accumulator.count;
    if ((entry.kind & (sql::kAggregateSum | sql::kAggregateAvg)) != 0) {
        accumulator.sum += sql::ReadDouble(value);
        return;
    }
    if ((entry.kind & (sql::kAggregateMin | sql::kAggregateMax)) == 0) {
        return;  // COUNT
    }
    int order = 0;
    if (accumulator.have) {
        const auto* best = accumulator.best.data();
        switch (entry.type) {
            case 'N':
            case 'F':
            case 'D': {
                const double a = sql::ReadDouble(value);
                const double b = sql::ReadDouble(best);
                order = a < b ? -1 : (a > b ? 1 : 0);
                break;
            }
            case 'L':
                order = value[0] < best[0] ? -1 : (value[0] > best[0] ? 1 : 0);
                break;
            default: {
                const auto* text = reinterpret_cast<const char*>(value);
                const auto* bestText = reinterpret_cast<const char*>(best);
                order = sql::ComparePadded(text, strnlen(text, size), bestText,
                                           strnlen(bestText, size), collated_);
                break;
            }
        }
    }
    const bool better =
        !accumulator.have || ((entry.kind & sql::kAggregateMin) != 0 ? order < 0 : order > 0);
    if (better) {
        std::memcpy(accumulator.best.data(), value, size);
        accumulator.have = true;
    }
}

// A group record: the last row's record numbers (slots_ x 4 bytes), each aggregate's count
// (4 bytes), then each aggregate's value bytes.
void GroupedRows::PointAt(const uint8_t* group) {
    const size_t aggregates = current_.size();
    const uint8_t* value = group + 4 * slots_ + 4 * aggregates;
    for (size_t index = 0; index < aggregates; ++index) {
        current_[index].count = LoadPosition(group + 4 * slots_ + 4 * index);
        current_[index].value = value;
        value += valueSize_[index];
    }
    context_->aggregates = current_.data();
    context_->aggregateCount = current_.size();
}

void GroupedRows::PositionOnGroup(RowScan& scan, const uint8_t* group) {
    if (LoadPosition(group) == 0) {
        return;  // a group without rows
    }
    for (size_t index = 0; index < slots_; ++index) {
        records_[index] = static_cast<int32_t>(LoadPosition(group + 4 * index));
    }
    scan.PositionOn(records_.data());
}

const uint8_t* GroupedRows::GroupRecord(uint32_t group) {
    if (group < memoryGroups_) {
        return groups_.data() + size_t{group} * groupRecordLength_;
    }
    if (readGroup_ != group) {
        readGroup_ = kNoGroup;
        groupFile_.Read(
            static_cast<int64_t>(group - memoryGroups_) * static_cast<int64_t>(groupRecordLength_),
            readBuffer_.data(), groupRecordLength_);
        readGroup_ = group;
    }
    return readBuffer_.data();
}

void GroupedRows::FinishGroup(RowScan& scan, const int32_t* lastRecords) {
    const size_t aggregates = accumulators_.size();
    uint8_t* record = pending_.data();
    std::memset(record, 0, groupRecordLength_);
    for (size_t index = 0; index < slots_; ++index) {
        StorePosition(record + 4 * index, static_cast<uint32_t>(lastRecords[index]));
    }
    uint8_t* value = record + 4 * slots_ + 4 * aggregates;
    for (size_t index = 0; index < aggregates; ++index) {
        const sql::AggregateEntry& entry = select_->aggregates[index];
        Accumulator& accumulator = accumulators_[index];
        AddSpilledValues(accumulator, index);
        StorePosition(record + 4 * slots_ + 4 * index, accumulator.count);
        if ((entry.kind & sql::kAggregateAvg) != 0) {
            if (accumulator.count == 0) {
                RaiseErrorId(kMsgAverageWithoutValues);
            }
            const double average = accumulator.sum / accumulator.count;
            std::memcpy(value, &average, sizeof average);
        } else if ((entry.kind & sql::kAggregateSum) != 0) {
            std::memcpy(value, &accumulator.sum, sizeof accumulator.sum);
        } else if ((entry.kind & (sql::kAggregateMin | sql::kAggregateMax)) != 0) {
            std::memcpy(value, accumulator.best.data(), valueSize_[index]);
        }
        value += valueSize_[index];
    }
    ResetAccumulators(accumulators_);
    if (!select_->havingCode.empty()) {
        PointAt(record);
        PositionOnGroup(scan, record);
        if (sql::TestCondition(*context_, select_->havingCode.data()).test !=
            sql::RowTest::Qualifies) {
            return;  // HAVING does not hold: the group is no row
        }
    }
    // Kept in memory while there is room, then in the group file.
    if (groupFile_.IsOpen() || groups_.size() + groupRecordLength_ > groupMemoryBytes_) {
        groupFile_.Write(static_cast<int64_t>(groupCount_ - memoryGroups_) *
                             static_cast<int64_t>(groupRecordLength_),
                         record, groupRecordLength_);
    } else {
        groups_.insert(groups_.end(), record, record + groupRecordLength_);
        ++memoryGroups_;
    }
    ++groupCount_;
}

// Whether a row's record is read for its group: not when every aggregate is COUNT(*) of
// a statement without GROUP BY (the rows are only counted).
bool GroupedRows::RecordsRead() const {
    return !select_->groupKeys.empty() ||
           !std::all_of(select_->aggregates.begin(), select_->aggregates.end(), CountsRows);
}

// Forms the groups:
//   1. Every row found gets a record: its GROUP BY key, its records and its aggregates'
//      argument values (with a NULL flag each), evaluated while the scan stands on it.
//   2. Without GROUP BY the records are accumulated into one group as they come. With it,
//      a record whose key is already a group in memory, or becomes one while there is
//      room, is accumulated there; any other goes to the sort, whose records are then
//      accumulated group by group, a group ending where the key changes, the groups in
//      memory finished in between in key order.
void GroupedRows::Build(RowScan& scan) {
    KR_ASSERT(scan.TableCount() == slots_);
    groupCount_ = 0;
    memoryGroups_ = 0;
    groups_.clear();
    groupFile_.CloseAndDelete();
    readGroup_ = kNoGroup;
    ResetAccumulators(accumulators_);
    const bool grouped = !select_->groupKeys.empty();
    std::unique_ptr<Sorter> sorter;  // made for the first record the memory cannot take
    std::optional<SeenKeys> keys;
    std::vector<HashGroup> hashGroups;
    if (hashable_) {
        keys.emplace(keyLength_, hashGroupLimit_ * (keyLength_ + 16));
    }
    std::vector<uint8_t> record(std::max(recordLength_, sql::kEvalOutputSize), 0);
    uint8_t out[sql::kEvalOutputSize];
    std::vector<int32_t> lastRecords(slots_, 0);
    auto recordsOf = [&](const uint8_t* from, std::vector<int32_t>& into) {
        for (size_t index = 0; index < slots_; ++index) {
            into[index] = static_cast<int32_t>(LoadPosition(from + keyLength_ + 4 * index));
        }
    };
    scan.ForEachRow(
        [&] {
            if (grouped) {
                (void)sql::Evaluate(*context_, keyCode_.data(), record.data(), 0);
            }
            for (size_t index = 0; index < slots_; ++index) {
                StorePosition(record.data() + keyLength_ + 4 * index,
                              static_cast<uint32_t>(scan.Table(index).current));
            }
            for (size_t index = 0; index < select_->aggregates.size(); ++index) {
                const sql::AggregateEntry& entry = select_->aggregates[index];
                uint8_t* at = record.data() + valueOffset_[index];
                const size_t size = valueSize_[index];
                std::memset(at, 0, 1 + size);
                if (CountsRows(entry)) {
                    continue;
                }
                const sql::TypedResult value =
                    sql::EvaluateTyped(*context_, entry.argument.data(), out, 0);
                const bool null = value.type == sql::kValueNull ||
                                  value.type == sql::kValueNullRow ||
                                  value.type == sql::kValueUnknown;
                at[0] = null ? 1 : 0;
                if (null) {
                    continue;
                }
                if (value.type == sql::kValueLogical) {
                    at[1] = static_cast<uint8_t>(out[0] != 0 ? 'T' : 'F');
                } else if (value.type == sql::kValueString) {
                    std::memcpy(at + 1, out,
                                std::min<size_t>(size, static_cast<size_t>(value.result)));
                } else {
                    std::memcpy(at + 1, out, std::min<size_t>(size, 8));
                }
            }
            if (!grouped) {
                Consume(accumulators_, record.data());
                recordsOf(record.data(), lastRecords);
                return;
            }
            if (keys) {
                bool added = false;
                const size_t group = keys->Place(record.data(), &added);
                if (group != SeenKeys::kNotKept) {
                    if (added) {
                        hashGroups.emplace_back();
                        ResetAccumulators(hashGroups.back().accumulators);
                        hashGroups.back().lastRecords.resize(slots_);
                    }
                    HashGroup& hashGroup = hashGroups[group];
                    Consume(hashGroup.accumulators, record.data());
                    recordsOf(record.data(), hashGroup.lastRecords);
                    return;
                }
            }
            if (sorter == nullptr) {
                sorter = std::make_unique<Sorter>(key_);
            }
            sorter->Add(record.data());
        },
        RecordsRead());
    if (!grouped) {
        FinishGroup(scan, lastRecords.data());  // one group of all rows, also of none
        return;
    }
    // The groups in memory in key order (no two keys are equal), finished before the first
    // sorted group whose key follows theirs.
    std::vector<size_t> order(hashGroups.size());
    for (size_t index = 0; index < order.size(); ++index) {
        order[index] = index;
    }
    std::sort(order.begin(), order.end(),
              [&](size_t a, size_t b) { return key_.Compare(keys->Key(a), keys->Key(b)) < 0; });
    size_t next = 0;
    auto finishHashGroupsBefore = [&](const uint8_t* key) {
        while (next < order.size() &&
               (key == nullptr || key_.Compare(keys->Key(order[next]), key) < 0)) {
            HashGroup& hashGroup = hashGroups[order[next++]];
            accumulators_.swap(hashGroup.accumulators);
            FinishGroup(scan, hashGroup.lastRecords.data());
        }
    };
    if (sorter != nullptr) {
        bool open = false;
        while (sorter->Next()) {
            const uint8_t* current = sorter->Record();
            if (!open || sorter->FirstDifferentPart() < key_.PartCount()) {
                if (open) {
                    FinishGroup(scan, lastRecords.data());
                }
                finishHashGroupsBefore(current);
            }
            Consume(accumulators_, current);
            recordsOf(current, lastRecords);
            open = true;
        }
        if (open) {
            FinishGroup(scan, lastRecords.data());
        }
    }
    finishHashGroupsBefore(nullptr);
}

void GroupedRows::Seek(RowScan& scan, uint32_t group) {
    KR_ASSERT(group >= 1 && group <= Count());
    const uint8_t* record = GroupRecord(group - 1);
    PointAt(record);
    PositionOnGroup(scan, record);
}

}  // namespace krdbf::query
