// The error store: entry lookup and takeover, recording with the message table, reading
// with the exact cut rule of BEUERGET, and the registration count.
#include "krutil/runtime/error_store.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "krutil/messages.h"
#include "platform/string_table.h"

namespace krutil {

namespace {

std::unique_ptr<char[]> AllocateText() {
    return std::unique_ptr<char[]>(new (std::nothrow) char[ErrorStore::kTextSize]);
}

}  // namespace

ErrorStore::ErrorStore() : allocator_(&AllocateText) {}

int ErrorStore::FindExisting(platform::TaskId task) const {
    for (int entryNo = 1; entryNo < countInUse_; ++entryNo) {
        if (entries_[entryNo].task == task) {
            return entryNo;
        }
    }
    return 0;
}

int ErrorStore::FindEntry(platform::TaskId task, bool create) {
    int entryNo = FindExisting(task);
    if (entryNo != 0 || !create) {
        return entryNo;
    }
    for (entryNo = 1; entryNo < countInUse_; ++entryNo) {
        if (entries_[entryNo].libraryCount == 0) {
            break;
        }
    }
    if (entryNo == countInUse_) {
        if (countInUse_ == kEntryCount) {
            return 0;
        }
        ++countInUse_;
    }
    ErrorEntry& entry = entries_[entryNo];
    entry.errorCode = 0;
    entry.libraryCount = 0;
    entry.task = task;
    // The buffer stays with the entry (it is never freed); the new owner starts empty.
    if (entry.errorText) {
        entry.errorText[0] = '\0';
    }
    return entryNo;
}

int16_t ErrorStore::Record(platform::TaskId task, int16_t code, const char* text) {
    const int entryNo = FindEntry(task, true);
    if (entryNo == 0) {
        return -3;
    }
    ErrorEntry& entry = entries_[entryNo];
    entry.errorCode = code;
    if (!entry.errorText) {
        entry.errorText = allocator_();
        if (!entry.errorText) {
            return -3;
        }
    }
    if (text != nullptr) {
        // A composed text longer than the buffer is cut rather than written past it.
        const size_t length = std::min<size_t>(std::strlen(text), kTextSize - 1);
        std::memcpy(entry.errorText.get(), text, length);
        entry.errorText[length] = '\0';
    } else {
        platform::LoadString(MessageTable(), static_cast<uint16_t>(code), entry.errorText.get(),
                             kTextSize);
    }
    return 0;
}

int16_t ErrorStore::Get(platform::TaskId task, int16_t* code, char* buffer, uint16_t size) const {
    const bool writable = buffer != nullptr && size > 0;
    if (writable) {
        buffer[0] = '\0';
    }
    if (code != nullptr) {
        *code = 0;
    }
    const int entryNo = FindExisting(task);
    if (entryNo == 0) {
        return 0;
    }
    const ErrorEntry& entry = entries_[entryNo];
    if (code != nullptr) {
        *code = entry.errorCode;
    }
    if (!entry.errorText) {
        return 0;
    }
    const size_t length = std::strlen(entry.errorText.get());
    if (!writable) {
        return -1;
    }
    if (length + 1 > size) {
        std::memcpy(buffer, entry.errorText.get(), size - 1u);
        buffer[size - 1u] = '\0';
        return -1;
    }
    std::memcpy(buffer, entry.errorText.get(), length + 1);
    return 0;
}

int16_t ErrorStore::Register(platform::TaskId task, int16_t flag) {
    const int entryNo = FindEntry(task, true);
    if (entryNo == 0) {
        return 0;
    }
    ErrorEntry& entry = entries_[entryNo];
    if (flag != 0) {
        const int16_t before = entry.libraryCount;
        if (before < INT16_MAX) {
            ++entry.libraryCount;
        }
        return before;
    }
    // The count never goes below 0: a deregistration without a registration would otherwise
    // leave an entry that no other task could ever take over.
    if (entry.libraryCount > 0) {
        --entry.libraryCount;
    }
    return entry.libraryCount;
}

ErrorStore& TheErrorStore() {
    static ErrorStore store;
    return store;
}

int16_t RecordError(int16_t code, const char* text) {
    platform::CallLock lock;
    return TheErrorStore().Record(platform::CurrentTask(), code, text);
}

int16_t GetLastError(int16_t* code, char* buffer, uint16_t size) {
    platform::CallLock lock;
    return TheErrorStore().Get(platform::CurrentTask(), code, buffer, size);
}

int16_t RegisterLibrary(int16_t flag) {
    platform::CallLock lock;
    return TheErrorStore().Register(platform::CurrentTask(), flag);
}

}  // namespace krutil
