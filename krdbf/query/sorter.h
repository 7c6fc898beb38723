// The sort service of the query processor: ORDER BY, DISTINCT, GROUP BY, UNION, set
// subqueries and CREATE INDEX fill fixed-length sort records (SortKey) and read them back in
// key order. Records that fit the memory budget are sorted in memory and read from there, no
// file written; otherwise each full buffer is sorted and written as a run to a scratch file,
// and the runs are merged many at a time, the last merge feeding the reader directly.
//
// Interface, in call order:
//   Sorter sorter(key);                   // the key description, optionally a row estimate
//   sorter.Fill(filler, cancelCheck);     // and/or sorter.Add(record), any number of times
//   while (sorter.Next()) {               // the first Next (or Finish) ends the filling
//       sorter.Record(); sorter.EqualToPrevious(); sorter.FirstDifferentPart();
//   }
//   (destruction frees the buffers and deletes every file, also after a raise)
//
//   Filling --Finish()/Next()--> Reading --Next() false--> Done
//
// After a raise (from the filler, a file, cancel) the sorter may only be destroyed.
//
// Records that agree in every key part come out in the order they were filled (the sort
// breaks ties by fill order, and the merge by run order), so ORDER BY ties keep the scan's
// order and a UNION, filled member by member, sees equal rows in member order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "krdbf/query/scratch_file.h"
#include "krdbf/query/sort_keys.h"

namespace krdbf::query {

// The default budget: records and their 16-byte sort entries in memory, later the read
// buffers of the merge, share kSortMemoryBytes; runs are merged kMergeWidth at a time, so
// that one merge covers at least 256 buffers (over 4 million records of the longest, 2004
// bytes): a sort of a million rows never needs a merge pass before the final merge. All runs
// lie in one file, so a sort holds at most two files open (the runs and a pass's output).
// While a buffer is sorted, the radix sort takes a second array of its entries besides the
// budget (at most 16 of every 16 + record-length bytes of it, 12.8 MB of the default). A first
// key part longer than the entries' prefixes adds one byte per record besides the budget,
// telling what the rest of the part holds.
constexpr size_t kSortMemoryBytes = size_t{32} << 20;
constexpr size_t kMergeWidth = 256;
constexpr size_t kSortWriteBufferBytes = size_t{256} << 10;

// The memory a sorter may use and how it merges.
struct SortLimits {
    size_t memoryBytes = kSortMemoryBytes;
    // Runs merged at once (one read buffer each). Requires: at least 2.
    size_t mergeWidth = kMergeWidth;
    // The buffer through which runs and merged runs are written.
    size_t writeBufferBytes = kSortWriteBufferBytes;
};

// The limits new sorters take by default: the ones above, or those of the test setting.
SortLimits CurrentSortLimits();
// Test setting: every sorter made afterwards with the default limits takes these (a tiny
// memory makes several runs and merge passes out of a few records).
void SetSortLimitsForTesting(const SortLimits& limits);
void ResetSortLimitsForTesting();

// Writes the next row's sort record into record (RecordLength() bytes, every one of them)
// and returns true; false when the rows are exhausted (record is then ignored). May raise.
using SortFiller = std::function<bool(uint8_t* record)>;
// True when the user asked to stop (the driver's cancel check).
using CancelCheck = std::function<bool()>;

class Sorter {
public:
    // expectedRows (0: unknown) sizes the first buffer, so that the many small sorts of a
    // correlated subquery do not each reserve the whole budget; the buffer still grows to
    // the budget when more records come. Raises 3907 "Nicht genügend freier Speicher, um
    // Sortieren zu veranlassen" when fewer than 8 records fit in the memory obtainable.
    explicit Sorter(const SortKey& key,
                    uint64_t expectedRows = 0,
                    const SortLimits& limits = CurrentSortLimits());
    ~Sorter();
    Sorter(const Sorter&) = delete;
    Sorter& operator=(const Sorter&) = delete;

    // Calls fill until it returns false, keeping each record; every 16 records, cancel (when
    // given) is asked and a true answer raises 1227 "Vorgang abgebrochen!". Raises the run
    // file's messages (1501, 1506, ...) and whatever fill raises. Requires: filling.
    void Fill(const SortFiller& fill, const CancelCheck& cancel = {});
    // Keeps a copy of one record (RecordLength() bytes). Raises the run file's messages.
    // Requires: filling.
    void Add(const uint8_t* record);

    // Ends the filling: sorts the last buffer; with runs, writes it as the last run and
    // merges until one merge can feed the reader. Raises the file messages (a failed
    // delete of a finished run file gives 1502). Called by the first Next when not before.
    void Finish();

    // Moves to the next record in key order; false after the last. Raises the file messages.
    bool Next();

    // The current record (valid until the next Next). Requires: Next returned true.
    const uint8_t* Record() const { return current_; }

    // The record before the current one, null at the first (valid until the next Next).
    const uint8_t* Previous() const { return previous_; }

    // The first key part in which the current record differs from the one before it:
    // PartCount() when equal in all parts, 0 at the first record.
    size_t FirstDifferentPart() const;

    // True when the current record equals the one before it in every key part (never for
    // the first record): what DISTINCT and UNION drop and grouping continues a group on.
    bool EqualToPrevious() const {
        return previous_ != nullptr && FirstDifferentPart() == key_.PartCount();
    }

    const SortKey& Key() const { return key_; }

    size_t RecordLength() const { return recordLength_; }

    // Records kept so far.
    uint64_t RecordCount() const { return recordCount_; }

    // How the sort went: records one buffer holds, runs written (0: sorted in memory only),
    // merge passes that wrote a file (the final merge that feeds the reader not counted).
    size_t BufferCapacity() const { return maxCapacity_; }

    size_t RunCount() const { return runsWritten_; }

    size_t MergePassCount() const { return mergePasses_; }

private:
    // A record in the buffer: the first 12 bytes of its first key part (most significant
    // first), which decide most comparisons without touching the record, and its index in
    // fill order (a buffer holds fewer than 2^32 records).
    struct Entry {
        uint64_t prefix;
        uint32_t prefix2;  // bytes 8 to 11
        uint32_t index;
    };

    // A sorted run in the run file.
    struct Run {
        int64_t offset;
        uint64_t count;
    };

    // A run while it is merged: its records in a read buffer, the rest still in the file.
    struct MergeSource {
        const uint8_t* at = nullptr;  // current record; null when the run is exhausted
        const uint8_t* end = nullptr;
        uint8_t* buffer = nullptr;
        size_t bufferRecords = 0;
        int64_t nextOffset = 0;
        uint64_t leftInFile = 0;
    };

    enum class State : uint8_t { Filling, InMemory, Merging, Done };

    void Allocate(size_t capacity);
    bool MakeRoom();
    void Keep(uint8_t* record);
    void RadixSortBuffer(Entry* scratch);
    void ComparisonSortBuffer();
    uint64_t PrefixOf(const uint8_t* record) const;
    uint32_t Prefix2Of(const uint8_t* record) const;
    void SortBuffer();
    void WriteRun();
    void StartMerge(size_t firstRun, size_t runCount, ScratchFile& file);
    void LoadSource(MergeSource& source);
    void AdvanceSource(uint32_t sourceIndex);
    uint32_t Winner(uint32_t left, uint32_t right) const;

    SortKey key_;
    SortLimits limits_;
    size_t recordLength_;
    State state_ = State::Filling;

    // Filling: records_ holds capacity_ + 1 records (the last a spare for Fill), entries_
    // one entry per record kept.
    std::unique_ptr<uint8_t[]> records_;
    std::unique_ptr<Entry[]> entries_;
    size_t capacity_ = 0;
    size_t maxCapacity_ = 0;
    size_t count_ = 0;
    uint64_t recordCount_ = 0;
    uint64_t prefixBytes_ = 0;   // bytes of the first part the prefix holds (0: no prefix)
    uint64_t prefix2Bytes_ = 0;  // bytes after those that the second prefix holds
    bool prefixDescending_ = false;
    bool prefixAnsiNulls_ = false;
    // The bytes of the first part after the prefixes, when it has more (0: none), and for
    // each record kept what they are: kTailBlanks, kTailZeros, or kTailMixed. Records with
    // equal prefixes whose tails are all blanks (or all zeros) agree in the whole first
    // part, which the radix sort sees without reading the records.
    size_t tailOffset_ = 0;
    size_t tailLength_ = 0;
    std::unique_ptr<uint8_t[]> tails_;

    // Runs: written through writeBuffer_ into runFile_; a merge pass writes outFile_.
    std::unique_ptr<ScratchFile> runFile_ = std::make_unique<ScratchFile>();
    std::unique_ptr<ScratchFile> outFile_ = std::make_unique<ScratchFile>();
    std::vector<Run> runs_;
    std::unique_ptr<uint8_t[]> writeBuffer_;
    size_t writeBufferBytes_ = 0;
    size_t runsWritten_ = 0;
    size_t mergePasses_ = 0;

    // Merging: one source per run of the group and a tournament over them (tree_[1] is the
    // source with the smallest record; leaves from treeLeaves_ on).
    std::unique_ptr<uint8_t[]> mergeMemory_;
    size_t mergeBytes_ = 0;
    ScratchFile* mergeFile_ = nullptr;  // the file the sources read
    std::vector<MergeSource> sources_;
    std::vector<uint32_t> tree_;
    size_t treeLeaves_ = 0;

    // Reading.
    size_t cursor_ = 0;
    std::unique_ptr<uint8_t[]> held_;  // two records: the current and the previous one
    int heldCurrent_ = 0;
    const uint8_t* current_ = nullptr;
    const uint8_t* previous_ = nullptr;
};

// The whole service in one call: a Sorter over key, filled by fill (with cancel), then
// consume is called for every record in key order with the record before it (null for the
// first) and the first key part in which they differ (Sorter::FirstDifferentPart).
using SortConsumer =
    std::function<void(const uint8_t* record, const uint8_t* previous, size_t firstDifferentPart)>;
void SortRecords(const SortKey& key,
                 const SortFiller& fill,
                 const SortConsumer& consume,
                 const CancelCheck& cancel = {},
                 uint64_t expectedRows = 0);

}  // namespace krdbf::query
