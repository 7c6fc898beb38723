// The sorter: the record buffer with its entries, the in-memory sort, the runs in the run
// file, the merge passes and the final merge that feeds the reader.
#include "krdbf/query/sorter.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>

#include "common/assert.h"
#include "krdbf/driver_error.h"
#include "krdbf/messages.h"

namespace krdbf::query {

namespace {

// Fewer records than this in the memory obtainable refuse the sort.
constexpr size_t kMinRecords = 8;
// A first buffer sized by a row estimate holds at least this many records.
constexpr size_t kMinFirstCapacity = 64;
// The cancel check is asked once per this many records filled.
constexpr uint64_t kCancelInterval = 16;
// A tournament leaf without a record.
constexpr uint32_t kNoSource = UINT32_MAX;
// What the bytes of a first part after the prefixes are.
constexpr uint8_t kTailMixed = 0;
constexpr uint8_t kTailBlanks = 1;
constexpr uint8_t kTailZeros = 2;

std::mutex limitsMutex;
bool testLimitsSet = false;
SortLimits testLimits;

template <typename T>
std::unique_ptr<T[]> TryAllocate(size_t count) {
    // Default-initialised: the pages of a large block are only touched as records arrive.
    return std::unique_ptr<T[]>(new (std::nothrow) T[count]);
}

}  // namespace

SortLimits CurrentSortLimits() {
    std::lock_guard lock(limitsMutex);
    return testLimitsSet ? testLimits : SortLimits{};
}

void SetSortLimitsForTesting(const SortLimits& limits) {
    std::lock_guard lock(limitsMutex);
    testLimits = limits;
    testLimitsSet = true;
}

void ResetSortLimitsForTesting() {
    std::lock_guard lock(limitsMutex);
    testLimitsSet = false;
}

Sorter::Sorter(const SortKey& key, uint64_t expectedRows, const SortLimits& limits)
    : key_(key), limits_(limits), recordLength_(key.RecordLength()) {
    KR_ASSERT(recordLength_ >= 1);
    KR_ASSERT(limits_.mergeWidth >= 2);
    // The first bytes of the first part ride in the entries, unless the collation decides
    // that part (then every comparison needs the whole texts).
    if (key_.PartCount() > 0) {
        const KeyPart& first = key_.Parts()[0];
        if (!(first.kind == KeyKind::Text && key_.NationalCollation())) {
            prefixBytes_ = std::min<uint64_t>(first.length, 8);
            prefix2Bytes_ = first.length > 8 ? std::min<uint64_t>(first.length - 8, 4) : 0;
            prefixDescending_ = (first.flags & kKeyDescending) != 0;
            prefixAnsiNulls_ = (first.flags & kKeyAnsiNulls) != 0;
            if (first.length > 12 && !(prefixDescending_ && prefixAnsiNulls_)) {
                tailOffset_ = first.offset + 12;
                tailLength_ = first.length - 12;
            }
        }
    }
    maxCapacity_ = std::min<size_t>(limits_.memoryBytes / (recordLength_ + sizeof(Entry)),
                                    std::numeric_limits<uint32_t>::max());
    if (maxCapacity_ < kMinRecords) {
        RaiseErrorId(kMsgNoSortMemory);
    }
    size_t capacity = maxCapacity_;
    if (expectedRows > 0 && expectedRows < maxCapacity_) {
        capacity = std::min(maxCapacity_, std::max<size_t>(static_cast<size_t>(expectedRows) + 1,
                                                           kMinFirstCapacity));
    }
    Allocate(capacity);
}

Sorter::~Sorter() = default;

// Allocates the record buffer and the entries for capacity records; when memory is short,
// capacity / 2 + 1 is tried, down to kMinRecords (3907 below that).
void Sorter::Allocate(size_t capacity) {
    for (;;) {
        records_ = TryAllocate<uint8_t>((capacity + 1) * recordLength_);
        entries_ = TryAllocate<Entry>(capacity);
        if (tailLength_ > 0) {
            tails_ = TryAllocate<uint8_t>(capacity);
        }
        if (records_ != nullptr && entries_ != nullptr && (tailLength_ == 0 || tails_ != nullptr)) {
            capacity_ = capacity;
            return;
        }
        records_.reset();
        entries_.reset();
        tails_.reset();
        capacity = capacity / 2 + 1;
        maxCapacity_ = capacity;  // no use trying more later
        if (capacity < kMinRecords) {
            RaiseErrorId(kMsgNoSortMemory);
        }
    }
}

// Makes room for one more record in a full buffer: a buffer below the budget grows to it
// (the spare record moves with it); otherwise the buffer is sorted and written as a run.
// True when the buffer grew.
bool Sorter::MakeRoom() {
    if (capacity_ < maxCapacity_) {
        auto records = TryAllocate<uint8_t>((maxCapacity_ + 1) * recordLength_);
        auto entries = TryAllocate<Entry>(maxCapacity_);
        std::unique_ptr<uint8_t[]> tails;
        if (tailLength_ > 0) {
            tails = TryAllocate<uint8_t>(maxCapacity_);
        }
        if (records != nullptr && entries != nullptr && (tailLength_ == 0 || tails != nullptr)) {
            std::memcpy(records.get(), records_.get(), (capacity_ + 1) * recordLength_);
            std::memcpy(entries.get(), entries_.get(), count_ * sizeof(Entry));
            if (tailLength_ > 0) {
                std::memcpy(tails.get(), tails_.get(), count_);
                tails_ = std::move(tails);
            }
            records_ = std::move(records);
            entries_ = std::move(entries);
            capacity_ = maxCapacity_;
            return true;
        }
        maxCapacity_ = capacity_;
    }
    SortBuffer();
    WriteRun();
    count_ = 0;
    return false;
}

uint64_t Sorter::PrefixOf(const uint8_t* record) const {
    if (prefixBytes_ == 0) {
        return 0;
    }
    const uint8_t* value = record + key_.Parts()[0].offset;
    uint64_t prefix = 0;
    if (prefixBytes_ == 8) {
        std::memcpy(&prefix, value, 8);
        if constexpr (std::endian::native == std::endian::little) {
            prefix = __builtin_bswap64(prefix);
        }
        return prefix;
    }
    for (uint64_t at = 0; at < prefixBytes_; ++at) {
        prefix = prefix << 8 | value[at];
    }
    return prefix << (8 * (8 - prefixBytes_));
}

uint32_t Sorter::Prefix2Of(const uint8_t* record) const {
    if (prefix2Bytes_ == 0) {
        return 0;
    }
    const uint8_t* value = record + key_.Parts()[0].offset + 8;
    uint32_t prefix = 0;
    for (uint64_t at = 0; at < prefix2Bytes_; ++at) {
        prefix = prefix << 8 | value[at];
    }
    return prefix << (8 * (4 - prefix2Bytes_));
}

// The record in slot count_ is kept.
void Sorter::Keep(uint8_t* record) {
    entries_[count_] = Entry{PrefixOf(record), Prefix2Of(record), static_cast<uint32_t>(count_)};
    if (tailLength_ > 0) {
        const uint8_t* tail = record + tailOffset_;
        const uint8_t first = tail[0];
        uint8_t kind = first == ' ' ? kTailBlanks : first == 0 ? kTailZeros : kTailMixed;
        for (size_t at = 1; at < tailLength_ && kind != kTailMixed; ++at) {
            kind = tail[at] == first ? kind : kTailMixed;
        }
        tails_[count_] = kind;
    }
    ++count_;
    ++recordCount_;
}

void Sorter::Fill(const SortFiller& fill, const CancelCheck& cancel) {
    KR_ASSERT(state_ == State::Filling);
    uint64_t filled = 0;
    for (;;) {
        uint8_t* slot = records_.get() + count_ * recordLength_;
        // A full buffer takes the record into its spare slot, so that a result of exactly
        // one buffer never writes a run: room is made only once another record came.
        if (!fill(slot)) {
            return;
        }
        if (++filled % kCancelInterval == 0 && cancel && cancel()) {
            RaiseErrorId(kMsgCancelled);
        }
        if (count_ == capacity_) {
            if (MakeRoom()) {
                slot = records_.get() + count_ * recordLength_;  // the spare moved along
            } else {
                std::memcpy(records_.get(), slot, recordLength_);
                slot = records_.get();
            }
        }
        Keep(slot);
    }
}

void Sorter::Add(const uint8_t* record) {
    KR_ASSERT(state_ == State::Filling);
    if (count_ == capacity_) {
        (void)MakeRoom();
    }
    uint8_t* slot = records_.get() + count_ * recordLength_;
    std::memcpy(slot, record, recordLength_);
    Keep(slot);
}

// Sorts the entries of the buffer by key, ties by fill order, so that the order is total
// and equals that of a stable sort. Where the prefixes order as plain bytes (every first part
// but a descending one under ANSI null handling, whose empty values stay first), a stable
// radix sort orders the entries by their prefixes, and only runs of equal prefixes are
// compared further; otherwise, or without memory for the radix sort's second array, a
// comparison sort orders them.
void Sorter::SortBuffer() {
    if (prefixBytes_ > 0 && count_ > 64 && !(prefixDescending_ && prefixAnsiNulls_)) {
        std::unique_ptr<Entry[]> scratch = TryAllocate<Entry>(count_);
        if (scratch != nullptr) {
            RadixSortBuffer(scratch.get());
            return;
        }
    }
    ComparisonSortBuffer();
}

void Sorter::RadixSortBuffer(Entry* scratch) {
    // The prefix bytes from the least significant (the last byte of the second prefix) to
    // the most, each a digit of one stable counting pass; a byte that all entries share
    // needs no pass. Descending keys count their bytes inverted.
    const size_t digits = static_cast<size_t>(prefixBytes_ + prefix2Bytes_);
    const uint8_t invert = prefixDescending_ ? 0xFF : 0x00;
    auto digitOf = [&](const Entry& entry, size_t digit) -> uint8_t {
        // digit 0 is the most significant byte of the whole prefix.
        const uint8_t byte = digit < 8 ? static_cast<uint8_t>(entry.prefix >> (8 * (7 - digit)))
                                       : static_cast<uint8_t>(entry.prefix2 >> (8 * (11 - digit)));
        return byte ^ invert;
    };
    std::vector<uint32_t> counts(digits * 256, 0);
    Entry* entries = entries_.get();
    for (size_t at = 0; at < count_; ++at) {
        for (size_t digit = 0; digit < digits; ++digit) {
            ++counts[digit * 256 + digitOf(entries[at], digit)];
        }
    }
    Entry* from = entries;
    Entry* to = scratch;
    for (size_t digit = digits; digit-- > 0;) {
        uint32_t* count = counts.data() + digit * 256;
        if (std::find(count, count + 256, static_cast<uint32_t>(count_)) != count + 256) {
            continue;  // every entry has the same byte here
        }
        uint32_t position = 0;
        for (size_t bucket = 0; bucket < 256; ++bucket) {
            const uint32_t size = count[bucket];
            count[bucket] = position;
            position += size;
        }
        for (size_t at = 0; at < count_; ++at) {
            to[count[digitOf(from[at], digit)]++] = from[at];
        }
        std::swap(from, to);
    }
    if (from != entries) {
        std::memcpy(entries, from, count_ * sizeof(Entry));
    }
    // Entries with equal prefixes stand in fill order; the rest of the key orders them.
    const size_t wholeFirst =
        key_.Parts()[0].length == prefixBytes_ + prefix2Bytes_ ? size_t{1} : size_t{0};
    if (wholeFirst == 1 && key_.PartCount() == 1) {
        return;
    }
    const uint8_t* records = records_.get();
    const uint8_t* tails = tails_.get();
    const size_t length = recordLength_;
    const SortKey& key = key_;
    size_t start = 0;
    while (start < count_) {
        size_t end = start + 1;
        while (end < count_ && entries[end].prefix == entries[start].prefix &&
               entries[end].prefix2 == entries[start].prefix2) {
            ++end;
        }
        size_t firstPart = wholeFirst;
        if (tails != nullptr && end - start > 1) {
            // Tails all blanks (or all zeros) throughout: the first parts are equal.
            const uint8_t kind = tails[entries[start].index];
            size_t same = start + 1;
            while (kind != kTailMixed && same < end && tails[entries[same].index] == kind) {
                ++same;
            }
            if (same == end && kind != kTailMixed) {
                if (key_.PartCount() == 1) {
                    start = end;
                    continue;
                }
                firstPart = 1;
            }
        }
        // Equal keys (the usual run: one value repeated) stand in fill order already.
        const uint8_t* first = records + size_t{entries[start].index} * length;
        size_t equal = start + 1;
        while (equal < end && key.Compare(first, records + size_t{entries[equal].index} * length,
                                          firstPart) == 0) {
            ++equal;
        }
        if (equal < end) {
            std::sort(entries + start, entries + end, [&](const Entry& x, const Entry& y) {
                const int result = key.Compare(records + size_t{x.index} * length,
                                               records + size_t{y.index} * length, firstPart);
                if (result != 0) {
                    return result < 0;
                }
                return x.index < y.index;
            });
        }
        start = end;
    }
}

void Sorter::ComparisonSortBuffer() {
    const uint8_t* records = records_.get();
    const size_t length = recordLength_;
    const SortKey& key = key_;
    const bool descending = prefixDescending_;
    const bool ansiNulls = prefixAnsiNulls_;
    // When the prefixes hold the whole first part, equal prefixes mean an equal first part.
    const size_t firstPart =
        prefixBytes_ > 0 && key_.Parts()[0].length == prefixBytes_ + prefix2Bytes_ ? 1 : 0;
    std::sort(entries_.get(), entries_.get() + count_, [&](const Entry& x, const Entry& y) {
        if (x.prefix != y.prefix) {
            const bool before = x.prefix < y.prefix;
            if (!descending || (ansiNulls && ((x.prefix >> 56) == 0 || (y.prefix >> 56) == 0))) {
                return before;
            }
            return !before;
        }
        if (x.prefix2 != y.prefix2) {
            // The first bytes are equal: an empty value (first byte 0) keeps its place.
            const bool before = x.prefix2 < y.prefix2;
            return !descending || (ansiNulls && (x.prefix >> 56) == 0) ? before : !before;
        }
        const int result = key.Compare(records + size_t{x.index} * length,
                                       records + size_t{y.index} * length, firstPart);
        if (result != 0) {
            return result < 0;
        }
        return x.index < y.index;
    });
}

// Writes the sorted buffer as one run at the end of the run file.
void Sorter::WriteRun() {
    if (writeBuffer_ == nullptr) {
        writeBufferBytes_ =
            std::max<size_t>(1, limits_.writeBufferBytes / recordLength_) * recordLength_;
        writeBuffer_ = std::make_unique<uint8_t[]>(writeBufferBytes_);
    }
    const int64_t start =
        runs_.empty()
            ? 0
            : runs_.back().offset + static_cast<int64_t>(runs_.back().count * recordLength_);
    int64_t offset = start;
    size_t used = 0;
    for (size_t at = 0; at < count_; ++at) {
        std::memcpy(writeBuffer_.get() + used,
                    records_.get() + size_t{entries_[at].index} * recordLength_, recordLength_);
        used += recordLength_;
        if (used == writeBufferBytes_) {
            runFile_->Write(offset, writeBuffer_.get(), used);
            offset += static_cast<int64_t>(used);
            used = 0;
        }
    }
    if (used > 0) {
        runFile_->Write(offset, writeBuffer_.get(), used);
    }
    runs_.push_back(Run{start, count_});
    ++runsWritten_;
}

// Finish, in steps:
//   1. Everything fitted in the buffer: sort it; the reader walks the sorted entries.
//   2. Otherwise the last buffer becomes the last run, and the buffer is freed.
//   3. Merge passes combine groups of mergeWidth runs into a new run file, until the runs
//      are few enough for one merge.
//   4. That merge is set up to feed the reader.
void Sorter::Finish() {
    if (state_ != State::Filling) {
        return;
    }
    if (runs_.empty()) {
        SortBuffer();
        state_ = State::InMemory;
        return;
    }
    if (count_ > 0) {
        SortBuffer();
        WriteRun();
        count_ = 0;
    }
    records_.reset();
    entries_.reset();
    tails_.reset();
    const size_t width =
        std::min(limits_.mergeWidth, std::max<size_t>(2, limits_.memoryBytes / recordLength_));
    while (runs_.size() > width) {
        // Groups of width runs into a new file, each group one run there.
        std::vector<Run> merged;
        merged.reserve((runs_.size() + width - 1) / width);
        int64_t offset = 0;
        for (size_t first = 0; first < runs_.size(); first += width) {
            const size_t group = std::min(width, runs_.size() - first);
            StartMerge(first, group, *runFile_);
            const int64_t start = offset;
            uint64_t written = 0;
            size_t used = 0;
            while (tree_[1] != kNoSource) {
                const uint32_t winner = tree_[1];
                std::memcpy(writeBuffer_.get() + used, sources_[winner].at, recordLength_);
                used += recordLength_;
                ++written;
                if (used == writeBufferBytes_) {
                    outFile_->Write(offset, writeBuffer_.get(), used);
                    offset += static_cast<int64_t>(used);
                    used = 0;
                }
                AdvanceSource(winner);
            }
            if (used > 0) {
                outFile_->Write(offset, writeBuffer_.get(), used);
                offset += static_cast<int64_t>(used);
            }
            merged.push_back(Run{start, written});
        }
        runFile_->CloseAndDelete();
        std::swap(runFile_, outFile_);
        runs_ = std::move(merged);
        ++mergePasses_;
    }
    StartMerge(0, runs_.size(), *runFile_);
    held_ = std::make_unique<uint8_t[]>(2 * recordLength_);
    state_ = State::Merging;
}

// Sets up the merge of runs [first, first + count) of file: a read buffer per run out of
// the merge memory, its first records loaded, and the tournament played once.
void Sorter::StartMerge(size_t first, size_t count, ScratchFile& file) {
    mergeFile_ = &file;
    if (mergeMemory_ == nullptr) {
        mergeBytes_ = std::max(limits_.memoryBytes, 2 * recordLength_);
        while ((mergeMemory_ = TryAllocate<uint8_t>(mergeBytes_)) == nullptr) {
            if (mergeBytes_ / 2 < count * recordLength_) {
                RaiseErrorId(kMsgOutOfMemory);
            }
            mergeBytes_ /= 2;
        }
    }
    const size_t perSource = std::max<size_t>(1, mergeBytes_ / count / recordLength_);
    KR_ASSERT(perSource * count * recordLength_ <= mergeBytes_);
    sources_.assign(count, MergeSource{});
    for (size_t index = 0; index < count; ++index) {
        MergeSource& source = sources_[index];
        source.buffer = mergeMemory_.get() + index * perSource * recordLength_;
        source.bufferRecords = std::min<uint64_t>(perSource, runs_[first + index].count);
        source.nextOffset = runs_[first + index].offset;
        source.leftInFile = runs_[first + index].count;
        LoadSource(source);
    }
    treeLeaves_ = std::bit_ceil(count);
    tree_.assign(2 * treeLeaves_, kNoSource);
    for (size_t index = 0; index < count; ++index) {
        tree_[treeLeaves_ + index] =
            sources_[index].at != nullptr ? static_cast<uint32_t>(index) : kNoSource;
    }
    for (size_t node = treeLeaves_ - 1; node >= 1; --node) {
        tree_[node] = Winner(tree_[2 * node], tree_[2 * node + 1]);
    }
}

void Sorter::LoadSource(MergeSource& source) {
    const uint64_t records = std::min<uint64_t>(source.leftInFile, source.bufferRecords);
    if (records == 0) {
        source.at = nullptr;
        source.end = nullptr;
        return;
    }
    const size_t bytes = static_cast<size_t>(records) * recordLength_;
    mergeFile_->Read(source.nextOffset, source.buffer, bytes);
    source.at = source.buffer;
    source.end = source.buffer + bytes;
    source.nextOffset += static_cast<int64_t>(bytes);
    source.leftInFile -= records;
}

// Moves source sourceIndex past its current record and plays its path of the tournament
// again.
void Sorter::AdvanceSource(uint32_t sourceIndex) {
    MergeSource& source = sources_[sourceIndex];
    source.at += recordLength_;
    if (source.at == source.end) {
        LoadSource(source);
    }
    size_t node = treeLeaves_ + sourceIndex;
    tree_[node] = source.at != nullptr ? sourceIndex : kNoSource;
    for (node /= 2; node >= 1; node /= 2) {
        tree_[node] = Winner(tree_[2 * node], tree_[2 * node + 1]);
    }
}

// The source with the smaller current record; on a tie the left one, whose run was
// written earlier (every source of a left subtree comes before those of the right).
uint32_t Sorter::Winner(uint32_t left, uint32_t right) const {
    if (left == kNoSource) {
        return right;
    }
    if (right == kNoSource) {
        return left;
    }
    return key_.Compare(sources_[left].at, sources_[right].at) <= 0 ? left : right;
}

bool Sorter::Next() {
    if (state_ == State::Filling) {
        Finish();
    }
    switch (state_) {
        case State::InMemory:
            if (cursor_ < count_) {
                previous_ = current_;
                current_ = records_.get() + size_t{entries_[cursor_].index} * recordLength_;
                ++cursor_;
                return true;
            }
            break;
        case State::Merging:
            if (tree_[1] != kNoSource) {
                // The run's buffer may be reloaded under its record: the reader gets a copy.
                const uint32_t winner = tree_[1];
                uint8_t* held = held_.get() + heldCurrent_ * recordLength_;
                std::memcpy(held, sources_[winner].at, recordLength_);
                heldCurrent_ ^= 1;
                previous_ = current_;
                current_ = held;
                AdvanceSource(winner);
                return true;
            }
            break;
        case State::Filling:
        case State::Done:
            return false;
    }
    // The end: the memory goes now, and the run file with it (a failed delete raises).
    state_ = State::Done;
    current_ = nullptr;
    previous_ = nullptr;
    records_.reset();
    entries_.reset();
    tails_.reset();
    mergeMemory_.reset();
    sources_.clear();
    runFile_->CloseAndDelete();
    return false;
}

size_t Sorter::FirstDifferentPart() const {
    if (previous_ == nullptr) {
        return 0;
    }
    return key_.FirstDifferentPart(previous_, current_);
}

void SortRecords(const SortKey& key,
                 const SortFiller& fill,
                 const SortConsumer& consume,
                 const CancelCheck& cancel,
                 uint64_t expectedRows) {
    Sorter sorter(key, expectedRows);
    sorter.Fill(fill, cancel);
    while (sorter.Next()) {
        consume(sorter.Record(), sorter.Previous(), sorter.FirstDifferentPart());
    }
}

}  // namespace krdbf::query
