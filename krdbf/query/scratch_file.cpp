// The query processor's scratch files: create, positional write and exact read, and the
// deletion on every path.
#include "krdbf/query/scratch_file.h"

#include <algorithm>

#include "common/assert.h"
#include "krdbf/driver_error.h"
#include "krdbf/messages.h"
#include "krdbf/storage/file_names.h"

namespace krdbf::query {

namespace {

// Larger transfers go to the file routines in pieces of this size (their lengths are 32-bit).
constexpr size_t kMaxTransfer = size_t{1} << 30;

}  // namespace

ScratchFile::~ScratchFile() {
    if (handle_ != 0) {
        (void)storage::CloseFile(handle_);
    }
    if (exists_) {
        (void)storage::DeleteFile(name_);
    }
}

void ScratchFile::Create() {
    KR_ASSERT(handle_ == 0 && !exists_);
    std::string name;
    platform::dos::Handle handle = 0;
    storage::RaiseFileMessage(
        storage::OpenFile(&name, storage::kOpenTempName | storage::kOpenCreate, &handle), name);
    handle_ = handle;
    name_ = std::move(name);
    exists_ = true;
}

void ScratchFile::Write(int64_t offset, const void* data, size_t length) {
    if (handle_ == 0) {
        Create();
    }
    const auto* bytes = static_cast<const uint8_t*>(data);
    while (length > 0) {
        const size_t piece = std::min(length, kMaxTransfer);
        storage::RaiseFileMessage(
            storage::WriteAt(handle_, offset, bytes, static_cast<uint32_t>(piece)), name_);
        bytes += piece;
        offset += static_cast<int64_t>(piece);
        length -= piece;
    }
}

void ScratchFile::Read(int64_t offset, void* data, size_t length) {
    KR_ASSERT(handle_ != 0);
    auto* bytes = static_cast<uint8_t*>(data);
    while (length > 0) {
        const size_t piece = std::min(length, kMaxTransfer);
        uint32_t done = 0;
        storage::RaiseFileMessage(
            storage::ReadAt(handle_, offset, bytes, static_cast<uint32_t>(piece), &done), name_);
        if (done != piece) {
            RaiseErrorId(kMsgFileIo);
        }
        bytes += piece;
        offset += static_cast<int64_t>(piece);
        length -= piece;
    }
}

void ScratchFile::CloseAndDelete() {
    if (handle_ != 0) {
        const platform::dos::Handle handle = handle_;
        handle_ = 0;  // the handle is closed even when the close reports an error
        storage::RaiseFileMessage(storage::CloseFile(handle), name_);
    }
    if (exists_) {
        storage::RaiseFileMessage(storage::DeleteFile(name_), name_);
        exists_ = false;
    }
}

}  // namespace krdbf::query
