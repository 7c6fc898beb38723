// The driver's error queues. Every driver object that can carry errors (the connection,
// the statement) begins with an ErrorCarrier: the pool everything of the object comes from
// and the head of its queue of ErrorEntry records. An entry point's guard queues a raised
// error on its object; DBERROR hands the entries back oldest first, each once.
#pragma once

#include <cstdint>
#include <string_view>

#include "kr_types.h"

namespace krdbf {

// Result class of a queued entry.
constexpr int16_t kEntryError = 3;
constexpr int16_t kEntryWarning = 1;

// One queued message, allocated from the pool of the object whose queue it is on, with its
// argument text (1252, terminated, "" when none) in the same block.
struct ErrorEntry {
    ErrorEntry* next;
    int16_t code;  // kEntryError or kEntryWarning
    uint16_t messageId;
    char* text;
};

// The first member of every object that carries errors.
struct ErrorCarrier {
    KRPOOL pool = nullptr;
    ErrorEntry* errors = nullptr;  // oldest first; nullptr when empty
};

// QueueError: appends (code, messageId, copy of text) at the tail of object's queue. When
// the entry cannot be allocated it is dropped silently; the caller's result stays as it is.
void QueueError(ErrorCarrier& object, int16_t code, uint16_t messageId, std::string_view text);

// TakeOldestError: unlinks the head of the queue and hands it over (nullptr when empty);
// the caller releases it with ReleaseError.
ErrorEntry* TakeOldestError(ErrorCarrier& object);
void ReleaseError(ErrorCarrier& object, ErrorEntry* entry);

// FreeErrors: removes and frees every entry of statement's queue when statement is given,
// else of connection's.
void FreeErrors(ErrorCarrier& connection, ErrorCarrier* statement);

// ErrorStatus: 3 when an entry of the queue has code 3, else 1 when one has code 1, else 0.
int16_t ErrorStatus(const ErrorCarrier& object);

// Reraise: rethrows the error being handled, unchanged, so that an inner guard that released
// something passes it to the outer guard. Requires: called inside a catch handler.
[[noreturn]] void Reraise();

}  // namespace krdbf
