// Groups and their aggregate values.
#include "krdbf/query/grouped_rows.h"

#include <algorithm>
#include <cstring>

#include "common/assert.h"
#include "krdbf/driver_error.h"
#include "krdbf/messages.h"
#include "krdbf/query/key_code.h"
#include "krdbf/query/sorter.h"
#include "krdbf/sql/evaluator.h"
#include "krdbf/sql/string_compare.h"

namespace krdbf::query {

namespace {

// Bytes of an aggregate argument value of type: a string's width of characters (zero
// padded), the double of a number or date, the letter of a logical.
size_t ValueSize(char type, uint16_t width) {
    switch (type) {
        case 'N':
        case 'F':
        case 'D':
            return 8;
        case 'L':
            return 1;
        default:
            return std::clamp<size_t>(width, 1, sql::kMaxStringLength);
    }
}

double ReadDouble(const uint8_t* bytes) {
    double value = 0;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

}  // namespace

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
    // The record: the key, the row's number, then each aggregate's NULL flag and value.
    size_t at = keyLength_ + 4;
    for (const sql::AggregateEntry& entry : select.aggregates) {
        valueSize_.push_back(ValueSize(entry.type, entry.width));
        valueOffset_.push_back(at);
        at += 1 + valueSize_.back();
        groupValueBytes_ += valueSize_.back();
    }
    recordLength_ = at;
    if (!select.groupKeys.empty()) {
        key_.SetRecordLength(recordLength_);
    }
    accumulators_.resize(select.aggregates.size());
    current_.resize(select.aggregates.size());
}

void GroupedRows::ResetAccumulators() {
    for (size_t index = 0; index < accumulators_.size(); ++index) {
        Accumulator& accumulator = accumulators_[index];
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
            accumulator.seen = SeenKeys::Growing(valueSize_[index]);
        }
    }
}

void GroupedRows::Accumulate(size_t index, const uint8_t* value, bool null) {
    if (null) {
        return;  // COUNT(x), SUM, AVG, MIN and MAX pass over NULL; COUNT(*) never sees one
    }
    const sql::AggregateEntry& entry = select_->aggregates[index];
    Accumulator& accumulator = accumulators_[index];
    const size_t size = valueSize_[index];
    if ((entry.kind & sql::kAggregateDistinct) != 0) {
        if (accumulator.seen->Seen(value)) {
            return;  // this value was counted in the group already
        }
    }
    ++accumulator.count;
    if ((entry.kind & (sql::kAggregateSum | sql::kAggregateAvg)) != 0) {
        accumulator.sum += ReadDouble(value);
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
                const double a = ReadDouble(value);
                const double b = ReadDouble(best);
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

void GroupedRows::PointAt(size_t group) {
    const size_t aggregates = current_.size();
    size_t at = group * groupValueBytes_;
    for (size_t index = 0; index < aggregates; ++index) {
        current_[index].count = counts_[group * aggregates + index];
        current_[index].value = values_.data() + at;
        at += valueSize_[index];
    }
    context_->aggregates = current_.data();
    context_->aggregateCount = current_.size();
}

void GroupedRows::FinishGroup(RowScan& scan, uint32_t lastRow) {
    const size_t aggregates = accumulators_.size();
    lastRows_.push_back(lastRow);
    for (size_t index = 0; index < aggregates; ++index) {
        const sql::AggregateEntry& entry = select_->aggregates[index];
        Accumulator& accumulator = accumulators_[index];
        counts_.push_back(accumulator.count);
        std::vector<uint8_t> value(valueSize_[index], 0);
        if ((entry.kind & sql::kAggregateAvg) != 0) {
            if (accumulator.count == 0) {
                RaiseErrorId(kMsgAverageWithoutValues);
            }
            const double average = accumulator.sum / accumulator.count;
            std::memcpy(value.data(), &average, sizeof average);
        } else if ((entry.kind & sql::kAggregateSum) != 0) {
            std::memcpy(value.data(), &accumulator.sum, sizeof accumulator.sum);
        } else if ((entry.kind & (sql::kAggregateMin | sql::kAggregateMax)) != 0) {
            value = accumulator.best;
        }
        values_.insert(values_.end(), value.begin(), value.end());
    }
    ResetAccumulators();
    if (select_->havingCode.empty()) {
        return;
    }
    const size_t group = lastRows_.size() - 1;
    PointAt(group);
    if (lastRow != 0) {
        (void)scan.SeekRow(lastRow, true);
    }
    if (sql::TestCondition(*context_, select_->havingCode.data()).test != sql::RowTest::Qualifies) {
        // HAVING does not hold: the group is no row.
        lastRows_.pop_back();
        counts_.resize(counts_.size() - aggregates);
        values_.resize(values_.size() - groupValueBytes_);
    }
}

// Forms the groups:
//   1. Every row found gets a record: its GROUP BY key, its number and its aggregates'
//      argument values (with a NULL flag each), evaluated while the scan stands on it.
//   2. Without GROUP BY the records are accumulated into one group as they come; with it
//      they are sorted, and the sorted records are accumulated group by group, a group
//      ending where the key changes.
void GroupedRows::Build(RowScan& scan) {
    lastRows_.clear();
    counts_.clear();
    values_.clear();
    ResetAccumulators();
    const bool grouped = !select_->groupKeys.empty();
    std::unique_ptr<Sorter> sorter;
    if (grouped) {
        sorter = std::make_unique<Sorter>(key_);
    }
    std::vector<uint8_t> record(std::max(recordLength_, sql::kEvalOutputSize), 0);
    uint8_t out[sql::kEvalOutputSize];
    uint32_t lastRow = 0;
    auto consume = [&](const uint8_t* from) {
        for (size_t index = 0; index < accumulators_.size(); ++index) {
            const uint8_t* at = from + valueOffset_[index];
            Accumulate(index, at + 1, at[0] != 0);
        }
    };
    scan.SetRowListener([&](uint32_t row) {
        if (grouped) {
            (void)sql::Evaluate(*context_, keyCode_.data(), record.data(), 0);
        }
        StorePosition(record.data() + keyLength_, row);
        for (size_t index = 0; index < select_->aggregates.size(); ++index) {
            const sql::AggregateEntry& entry = select_->aggregates[index];
            uint8_t* at = record.data() + valueOffset_[index];
            const size_t size = valueSize_[index];
            std::memset(at, 0, 1 + size);
            if ((entry.kind & sql::kAggregateCount) != 0 &&
                (entry.kind & sql::kAggregateDistinct) == 0 &&
                entry.argument.data()[0] == sql::kOpString) {
                continue;  // COUNT(*): a constant that is never NULL counts every row
            }
            const sql::TypedResult value =
                sql::EvaluateTyped(*context_, entry.argument.data(), out, 0);
            const bool null = value.type == sql::kValueNull || value.type == sql::kValueNullRow ||
                              value.type == sql::kValueUnknown;
            at[0] = null ? 1 : 0;
            if (null) {
                continue;
            }
            if (value.type == sql::kValueLogical) {
                at[1] = static_cast<uint8_t>(out[0] != 0 ? 'T' : 'F');
            } else if (value.type == sql::kValueString) {
                std::memcpy(at + 1, out, std::min<size_t>(size, static_cast<size_t>(value.result)));
            } else {
                std::memcpy(at + 1, out, std::min<size_t>(size, 8));
            }
        }
        if (grouped) {
            sorter->Add(record.data());
        } else {
            consume(record.data());
            lastRow = row;
        }
    });
    try {
        (void)scan.RowCount();
    } catch (...) {
        scan.SetRowListener(nullptr);
        throw;
    }
    scan.SetRowListener(nullptr);
    if (!grouped) {
        FinishGroup(scan, lastRow);  // one group of all rows, also of none
        return;
    }
    bool open = false;
    while (sorter->Next()) {
        const uint8_t* current = sorter->Record();
        if (open && sorter->FirstDifferentPart() < key_.PartCount()) {
            FinishGroup(scan, lastRow);
        }
        consume(current);
        lastRow = LoadPosition(current + keyLength_);
        open = true;
    }
    if (open) {
        FinishGroup(scan, lastRow);
    }
}

void GroupedRows::Seek(RowScan& scan, uint32_t group) {
    KR_ASSERT(group >= 1 && group <= Count());
    PointAt(group - 1);
    const uint32_t lastRow = lastRows_[group - 1];
    if (lastRow != 0) {
        (void)scan.SeekRow(lastRow, true);
    }
}

}  // namespace krdbf::query
