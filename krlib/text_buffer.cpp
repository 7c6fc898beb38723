// Growable text buffer and the allocation fault hook of KRLIB.
#include "krlib/text_buffer.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "krlib/fault_injection.h"

namespace krlib {

namespace {

// Holds text in one heap array that is replaced by a larger one when an append needs room; the
// length excludes the terminator, the capacity includes it. Arrays come from AllocateBytes, which
// first consults the per-site countdown kept here, so FailAllocations can make the next requests
// fail. Running out of memory is reported as null or false, not by an exception.
int armedFailures[static_cast<int>(AllocationSite::Count)] = {};

std::unique_ptr<char[]> AllocateBytes(size_t size) {
    if (AllocationFails(AllocationSite::TextBuffer)) {
        return nullptr;
    }
    // Size 0 still gets one byte, so the terminator below has a place.
    std::unique_ptr<char[]> bytes(new (std::nothrow) char[size == 0 ? 1 : size]);
    if (bytes) {
        bytes[0] = '\0';
    }
    return bytes;
}

}  // namespace

bool AllocationFails(AllocationSite site) {
    int& armed = armedFailures[static_cast<int>(site)];
    if (armed <= 0) {
        return false;
    }
    --armed;
    return true;
}

void FailAllocations(AllocationSite site, int count) {
    armedFailures[static_cast<int>(site)] = count;
}

TextBuffer::TextBuffer(std::unique_ptr<char[]> bytes, size_t capacity, size_t growth)
    : bytes_(std::move(bytes)), capacity_(capacity), growth_(growth) {}

std::unique_ptr<TextBuffer> TextBuffer::Create(size_t capacity, size_t growth) {
    std::unique_ptr<char[]> bytes = AllocateBytes(capacity);
    if (!bytes) {
        return nullptr;
    }
    return std::unique_ptr<TextBuffer>(
        new (std::nothrow) TextBuffer(std::move(bytes), capacity == 0 ? 1 : capacity, growth));
}

bool TextBuffer::Resize(size_t capacity) {
    std::unique_ptr<char[]> bytes = AllocateBytes(capacity);
    if (!bytes) {
        return false;
    }
    // The old array is released only after this copy, terminator included; a refused allocation
    // returns earlier and changes nothing.
    std::memcpy(bytes.get(), bytes_.get(), std::min(capacity, length_ + 1));
    bytes_ = std::move(bytes);
    capacity_ = capacity;
    return true;
}

bool TextBuffer::Append(const char* bytes, size_t n) {
    const size_t free = capacity_ - length_;
    if (free < n + 1) {
        // With capacity 512, length 500, step 512 and n = 20, 12 bytes are free and the shortfall
        // is 9, so the step wins: 1024.
        const size_t shortfall = n + 1 - free;
        if (!Resize(capacity_ + std::max(growth_, shortfall))) {
            return false;
        }
    }
    if (n > 0) {
        std::memcpy(bytes_.get() + length_, bytes, n);
    }
    length_ += n;
    bytes_[length_] = '\0';
    return true;
}

bool TextBuffer::Set(const char* bytes, size_t n) {
    // Emptied before appending, so a failed Set leaves an empty buffer, not the former text.
    length_ = 0;
    bytes_[0] = '\0';
    return Append(bytes, n);
}

bool TextBuffer::Reserve(size_t size) {
    if (capacity_ >= size + 1) {
        return true;
    }
    return Resize(size + 1);
}

void TextBuffer::SetLength(size_t length) {
    length_ = length;
    bytes_[length_] = '\0';
}

}  // namespace krlib
