// The row position store: every result row a scan finds is recorded as the record numbers of
// its tables, so that any row can be read again by its number (fetch backward, at random,
// after the scan moved on). The slots of all statements of a connection live in the
// connection's work file, a temporary file divided into pages that are handed to statements in
// clusters; a statement's clusters go back to the connection when it ends and are reused
// before the file grows. Two pages are cached, so that sequential fetching writes and reads
// pages in order.
//
//   work file:  | cluster 0 (8 pages) | cluster 1 | ...      pages of kPageSize bytes
//   statement:  cluster table [first page of its 1st cluster, 2nd, ...]
//   slot i:     page i / kSlotsPerPage of the statement, byte (4 x i) mod kPageSize
//
// Page numbers are 32 bits (the file may grow to 2 TB); a statement that would need more
// gets 1506 rather than overlaying another statement's rows.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/dos.h"

namespace krdbf::query {

// Slot values besides record numbers.
constexpr int32_t kSlotNullRow = -2;     // the table has no record in this row (outer join)
constexpr int32_t kSlotDeletedRow = -4;  // the row was deleted through the statement
constexpr int32_t kSlotEndMark = -5;     // after the last row; the next slot holds the count

// The connection's work file. Created on first use (a temporary file with the prefix "kr"),
// deleted when the object goes.
class WorkFile {
public:
    static constexpr uint32_t kPageSize = 512;
    static constexpr uint32_t kPagesPerCluster = 8;
    static constexpr uint32_t kSlotsPerPage = kPageSize / 4;

    WorkFile() = default;
    ~WorkFile();
    WorkFile(const WorkFile&) = delete;
    WorkFile& operator=(const WorkFile&) = delete;

    // The first page of a cluster for a statement: one given back earlier, else a new one at
    // the end of the file (its last page is written, so that the file covers it). Raises the
    // file's message (1501 when the file cannot be made, 1506 when it is full or would pass
    // 32-bit page numbers).
    uint32_t TakeCluster();
    // A statement's cluster, free for the next statement that needs one.
    void GiveBack(uint32_t firstPage);

    // The 4-byte slot at byte offset (a multiple of 4 below kPageSize) of page, in a cached
    // page; the page is marked to be written back when forWriting. The address holds until
    // the next call. Raises the file's messages.
    uint8_t* Slot(uint32_t page, uint32_t offset, bool forWriting);

    // The DOS name of the file ("" before first use).
    const std::string& Name() const { return name_; }

    size_t FreeClusterCount() const { return freeClusters_.size(); }

    uint32_t PagesHandedOut() const { return nextPage_; }

private:
    struct PageBuffer {
        uint32_t page = 0;
        bool valid = false;
        bool dirty = false;
        std::array<uint8_t, kPageSize> bytes{};
    };

    void Create();
    void WriteBack(PageBuffer& buffer);

    platform::dos::Handle handle_ = 0;
    std::string name_;
    std::vector<uint32_t> freeClusters_;
    uint32_t nextPage_ = 0;  // first page never handed out
    int lastBuffer_ = 0;     // the page buffer used last
    std::array<PageBuffer, 2> buffers_{};
};

// A statement's slots in the work file: slot numbers from 0, 64 bits wide, since rows times
// tables may pass 32 bits.
class PositionStore {
public:
    explicit PositionStore(WorkFile& file) : file_(&file) {}

    ~PositionStore();
    PositionStore(const PositionStore&) = delete;
    PositionStore& operator=(const PositionStore&) = delete;

    int32_t Read(uint64_t slot);
    void Write(uint64_t slot, int32_t value);

    // Gives every cluster back to the work file (the statement ends or starts over).
    void Clear();

    size_t ClusterCount() const { return clusters_.size(); }

private:
    uint8_t* SlotAddress(uint64_t slot, bool forWriting);

    WorkFile* file_;
    std::vector<uint32_t> clusters_;  // first page of each cluster, in slot order
};

}  // namespace krdbf::query
