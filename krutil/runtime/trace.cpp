// Trace files: the handle table, the checked create and the line writer with its format
// language.
#include "krutil/runtime/trace.h"

#include <cstring>

#include "common/dos_file.h"
#include "common/strings.h"

namespace krutil {

namespace {

// Writes one piece of a line; false once a write failed (the rest of the line is skipped).
bool WritePiece(platform::dos::Handle handle, const char* text, size_t length) {
    if (length == 0) {
        return true;
    }
    return common::WriteAt(handle, common::kCurrentPosition, text, static_cast<uint32_t>(length)) ==
           0;
}

bool WriteSigned(platform::dos::Handle handle, int32_t value) {
    char digits[12];
    char* start = digits;
    if (value < 0) {
        *start++ = '-';
    }
    const uint32_t magnitude =
        value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
    const int count = common::NumberToText(start, magnitude);
    return WritePiece(handle, digits, static_cast<size_t>(start - digits + count));
}

bool WriteUnsigned(platform::dos::Handle handle, uint32_t value) {
    char digits[11];
    const int count = common::NumberToText(digits, value);
    return WritePiece(handle, digits, static_cast<size_t>(count));
}

// Walks the format; false when a write failed.
bool WriteFormatted(platform::dos::Handle handle, const char* format, va_list args) {
    const char* p = format;
    while (*p != '\0') {
        const char* percent = std::strchr(p, '%');
        const size_t runLength = percent == nullptr ? std::strlen(p) : size_t(percent - p);
        if (!WritePiece(handle, p, runLength)) {
            return false;
        }
        if (percent == nullptr) {
            return true;
        }
        p = percent + 1;
        bool wide = false;
        if (*p == 'l') {
            wide = true;
            ++p;
        }
        bool ok = true;
        switch (*p) {
            case '\0':
                // A dangling "%" or "%l" stands for itself; nothing is read past the end.
                return WritePiece(handle, percent, size_t(p - percent));
            case 'd':
            case 'i':
                ok = wide ? WriteSigned(handle, va_arg(args, int32_t))
                          : WriteSigned(handle, static_cast<int16_t>(va_arg(args, int)));
                break;
            case 'u':
                ok = wide ? WriteUnsigned(handle, va_arg(args, uint32_t))
                          : WriteUnsigned(handle, static_cast<uint16_t>(va_arg(args, int)));
                break;
            case 's': {
                const char* text = va_arg(args, const char*);
                if (text == nullptr) {
                    text = "(null)";
                }
                ok = WritePiece(handle, text, std::strlen(text));
                break;
            }
            default:
                ok = WritePiece(handle, p, 1);
                break;
        }
        if (!ok) {
            return false;
        }
        ++p;
    }
    return true;
}

}  // namespace

TraceTable::~TraceTable() {
    for (auto& [handle, file] : files_) {
        common::CloseFile(file->fileHandle);
    }
}

uint16_t TraceTable::Open(const char* path, int16_t flags) {
    if (path == nullptr || std::strlen(path) > kMaxPathLength || files_.size() >= 0xFFFF) {
        return 0;
    }
    auto file = std::make_unique<TraceFile>();
    platform::dos::Handle fileHandle = 0;
    if (common::OpenFile(path, common::kOpenCreate | common::kOpenReadWrite, &fileHandle,
                         common::kKrutilFileBuild) != 0) {
        return 0;
    }
    // Handles go round 1..65535, skipping those still open, so a closed handle is not soon
    // given to another file.
    uint16_t handle = lastHandle_;
    do {
        ++handle;
    } while (handle == 0 || files_.count(handle) != 0);
    try {
        file->fileHandle = fileHandle;
        file->commitEachLine = (flags & 0xFF) != 0;
        file->fileName = path;
        files_.emplace(handle, std::move(file));
    } catch (...) {
        // No handle reaches the caller, so the file must not stay behind either.
        common::CloseFile(fileHandle);
        common::DeleteFile(path);
        throw;
    }
    lastHandle_ = handle;
    return handle;
}

void TraceTable::Close(uint16_t handle) {
    const auto found = files_.find(handle);
    if (found == files_.end()) {
        return;
    }
    common::CloseFile(found->second->fileHandle);
    files_.erase(found);
}

void TraceTable::Write(uint16_t handle, const char* format, va_list args) {
    const auto found = files_.find(handle);
    if (found == files_.end() || format == nullptr) {
        return;
    }
    const TraceFile& file = *found->second;
    // A failed write ends the line early; its result is of no interest to the writer.
    (void)WriteFormatted(file.fileHandle, format, args);
    (void)WritePiece(file.fileHandle, "\r\n", 2);
    if (file.commitEachLine) {
        common::DosFlushBuffers();
        (void)common::DosCommit(file.fileHandle);
    }
}

const TraceFile* TraceTable::Find(uint16_t handle) const {
    const auto found = files_.find(handle);
    return found == files_.end() ? nullptr : found->second.get();
}

TraceTable& TheTraceTable() {
    // Never destroyed: files still open at exit are closed by the host, and the file layer
    // may already be gone when static objects are destroyed.
    static TraceTable* const table = new TraceTable;
    return *table;
}

}  // namespace krutil
