// The work file's clusters and cached pages, and a statement's slots in them.
#include "krdbf/query/position_store.h"

#include <cstring>
#include <limits>

#include "common/assert.h"
#include "krdbf/driver_error.h"
#include "krdbf/messages.h"
#include "krdbf/storage/file_names.h"

namespace krdbf::query {

namespace {

// Maps a statement's slot numbers to bytes of a shared temporary file. A slot number is split into
// cluster, page and byte offset, the statement's cluster table gives the page in the file, and the
// file object returns an address inside one of two cached pages. Clusters are taken as slots are
// first addressed and go back to a free list when the statement clears or ends. Changed pages
// reach the file only when their buffer is needed for another page.
uint32_t GetSlot(const uint8_t* bytes) {
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
           static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

void PutSlot(uint8_t* bytes, uint32_t value) {
    for (int index = 0; index < 4; ++index) {
        bytes[index] = static_cast<uint8_t>(value >> (8 * index));
    }
}

int64_t PageOffset(uint32_t page) {
    return static_cast<int64_t>(page) * WorkFile::kPageSize;
}

}  // namespace

WorkFile::~WorkFile() {
    // Handle 0 means no file was ever made. Failures are dropped, since a destructor must not
    // throw.
    if (handle_ != 0) {
        (void)storage::CloseFile(handle_);
        (void)storage::DeleteFile(name_);
    }
}

void WorkFile::Create() {
    std::string name;
    platform::dos::Handle handle = 0;
    storage::RaiseFileMessage(
        storage::OpenFile(&name, storage::kOpenTempName | storage::kOpenCreate, &handle), name);
    // The members are set only once the file is open, so after a failed attempt the handle is
    // still 0 and the next cluster request tries again.
    handle_ = handle;
    name_ = std::move(name);
}

uint32_t WorkFile::TakeCluster() {
    if (!freeClusters_.empty()) {
        const uint32_t first = freeClusters_.back();
        freeClusters_.pop_back();
        return first;
    }
    if (handle_ == 0) {
        Create();
    }
    // Compared by subtraction, because the sum of page number and cluster size could itself wrap
    // around 32 bits.
    if (nextPage_ > std::numeric_limits<uint32_t>::max() - kPagesPerCluster) {
        RaiseErrorId(kMsgDiskFull);  // 32-bit page numbers are used up (2 TB of slots)
    }
    // The cluster's last page is written, so that the file covers the whole cluster and a
    // later read of any of its pages finds bytes.
    static constexpr std::array<uint8_t, kPageSize> kEmptyPage{};
    const uint32_t first = nextPage_;
    storage::RaiseFileMessage(storage::WriteAt(handle_, PageOffset(first + kPagesPerCluster - 1),
                                               kEmptyPage.data(), kPageSize),
                              name_);
    // Advanced only after the write succeeded: a failed write hands out nothing, and the next
    // attempt takes the same pages.
    nextPage_ += kPagesPerCluster;
    return first;
}

void WorkFile::GiveBack(uint32_t firstPage) {
    // Cached pages of the cluster keep their bytes: the next owner writes every slot it
    // reads, so stale contents never show.
    freeClusters_.push_back(firstPage);
}

void WorkFile::WriteBack(PageBuffer& buffer) {
    if (buffer.valid && buffer.dirty) {
        storage::RaiseFileMessage(
            storage::WriteAt(handle_, PageOffset(buffer.page), buffer.bytes.data(), kPageSize),
            name_);
        buffer.dirty = false;
    }
}

uint8_t* WorkFile::Slot(uint32_t page, uint32_t offset, bool forWriting) {
    KR_ASSERT(handle_ != 0 && page < nextPage_ && offset % 4 == 0 && offset < kPageSize);
    int use = lastBuffer_;
    if (!(buffers_[use].valid && buffers_[use].page == page)) {
        // On a miss in the buffer used last, the other one is tried and, if need be, replaced.
        // Alternating between two pages therefore reads each from the file once.
        use = 1 - lastBuffer_;
        PageBuffer& buffer = buffers_[use];
        if (!(buffer.valid && buffer.page == page)) {
            WriteBack(buffer);
            // Invalid until the read is complete; otherwise a failed read would leave partly
            // overwritten bytes under the old page number.
            buffer.valid = false;
            uint32_t done = 0;
            storage::RaiseFileMessage(
                storage::ReadAt(handle_, PageOffset(page), buffer.bytes.data(), kPageSize, &done),
                name_);
            if (done != kPageSize) {
                RaiseErrorId(kMsgFileIo);
            }
            buffer.page = page;
            buffer.valid = true;
        }
    }
    lastBuffer_ = use;
    PageBuffer& buffer = buffers_[use];
    // A later read must not clear the mark, or an earlier change would be lost when the buffer is
    // replaced.
    buffer.dirty = buffer.dirty || forWriting;
    return buffer.bytes.data() + offset;
}

PositionStore::~PositionStore() {
    // Uses the work file, which must therefore outlive its stores.
    Clear();
}

void PositionStore::Clear() {
    for (uint32_t first : clusters_) {
        file_->GiveBack(first);
    }
    // With the table empty, a second call gives nothing back, so no cluster lands on the free list
    // twice.
    clusters_.clear();
}

uint8_t* PositionStore::SlotAddress(uint64_t slot, bool forWriting) {
    const uint64_t page = slot / WorkFile::kSlotsPerPage;
    const uint64_t cluster = page / WorkFile::kPagesPerCluster;
    // Every cluster up to the wanted one is taken, as the table is indexed by cluster number: slot
    // 3000 lies on page 23, in cluster 2, so a new store takes three.
    while (cluster >= clusters_.size()) {
        if (clusters_.size() == clusters_.capacity()) {
            clusters_.reserve(clusters_.size() + 16);  // the cluster table grows by 16 entries
        }
        clusters_.push_back(file_->TakeCluster());
    }
    const uint32_t filePage =
        clusters_[cluster] + static_cast<uint32_t>(page % WorkFile::kPagesPerCluster);
    // For slot 3000 this is (3000 mod 128) x 4 = 224, on the last page of its cluster.
    const uint32_t offset = static_cast<uint32_t>((slot % WorkFile::kSlotsPerPage) * 4);
    return file_->Slot(filePage, offset, forWriting);
}

int32_t PositionStore::Read(uint64_t slot) {
    return static_cast<int32_t>(GetSlot(SlotAddress(slot, false)));
}

void PositionStore::Write(uint64_t slot, int32_t value) {
    PutSlot(SlotAddress(slot, true), static_cast<uint32_t>(value));
}

}  // namespace krdbf::query
