// The re-raise and the error queues on driver objects, whose entries come from the object's own
// pool so that ending the object frees them with everything else.
#include "krdbf/frame/error_queue.h"

#include <cstring>
#include <exception>
#include <new>
#include <string>

#include "krdbf/driver_error.h"
#include "krutil.h"

namespace krdbf {

// Keeps each object's errors as a singly linked list that starts in its ErrorCarrier. QueueError
// appends at the tail and TakeOldestError unlinks at the head, which gives first in, first out. An
// entry must be released through the object it was taken from, because its memory belongs to that
// object's pool.
[[noreturn]] void Reraise() {
    std::rethrow_exception(std::current_exception());
}

void QueueError(ErrorCarrier& object, int16_t code, uint16_t messageId, std::string_view text) {
    const size_t size = sizeof(ErrorEntry) + text.size() + 1;
    void* block = MEMALLOC(object.pool, static_cast<uint32_t>(size));
    if (block == nullptr) {
        return;
    }
    auto* entry = static_cast<ErrorEntry*>(block);
    char* copy = reinterpret_cast<char*>(entry + 1);
    // An empty view may have a null data pointer, which memcpy must not be given.
    if (!text.empty()) {
        std::memcpy(copy, text.data(), text.size());
    }
    copy[text.size()] = '\0';
    *entry = ErrorEntry{nullptr, code, messageId, copy};
    // Walks the links rather than the entries, so an empty queue needs no case of its own.
    ErrorEntry** tail = &object.errors;
    while (*tail != nullptr) {
        tail = &(*tail)->next;
    }
    *tail = entry;
}

ErrorEntry* TakeOldestError(ErrorCarrier& object) {
    ErrorEntry* entry = object.errors;
    if (entry != nullptr) {
        object.errors = entry->next;
        entry->next = nullptr;
    }
    return entry;
}

void ReleaseError(ErrorCarrier& object, ErrorEntry* entry) {
    // The text goes too, being the end of the same block.
    MEMFREE(object.pool, entry);
}

void FreeErrors(ErrorCarrier& connection, ErrorCarrier* statement) {
    ErrorCarrier& object = statement != nullptr ? *statement : connection;
    while (ErrorEntry* entry = TakeOldestError(object)) {
        ReleaseError(object, entry);
    }
}

int16_t ErrorStatus(const ErrorCarrier& object) {
    int16_t status = 0;
    for (const ErrorEntry* entry = object.errors; entry != nullptr; entry = entry->next) {
        if (entry->code == kEntryError) {
            // Nothing outranks an error, so the walk can stop.
            return kEntryError;
        }
        if (entry->code == kEntryWarning) {
            status = kEntryWarning;
        }
    }
    return status;
}

}  // namespace krdbf
