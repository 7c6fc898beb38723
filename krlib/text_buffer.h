// The growable text buffer: a zero-terminated byte string with a length and a growth step,
// used for the return area of each task and for collected SQL text. Lengths are size_t, so
// that text collected piece by piece can grow past 64 KB.
#pragma once

#include <cstddef>
#include <memory>

namespace krlib {

class TextBuffer {
public:
    static constexpr size_t kDefaultGrowth = 128;

    // A new empty buffer with room for `capacity` bytes (terminator included); null when
    // memory runs out.
    static std::unique_ptr<TextBuffer> Create(size_t capacity, size_t growth = kDefaultGrowth);

    // Appends n bytes and a terminator that is not counted in the length. Invariant: at
    // least n + 1 bytes must be free; when they are not, the capacity grows by the larger
    // of the growth step and the shortfall (n + 1 - free). False when memory runs out (the
    // contents are then unchanged).
    bool Append(const char* bytes, size_t n);
    // Empties the buffer, then appends.
    bool Set(const char* bytes, size_t n);
    // Makes the capacity at least size + 1 bytes (exactly size + 1 when it grows), so that
    // a caller can write size characters and a terminator at data(). False on no memory.
    bool Reserve(size_t size);
    // Sets the length after a caller wrote into data() directly. Requires: length <
    // capacity(); writes the terminator.
    void SetLength(size_t length);

    char* data() { return bytes_.get(); }

    const char* data() const { return bytes_.get(); }

    size_t length() const { return length_; }

    size_t capacity() const { return capacity_; }

    size_t growth() const { return growth_; }

private:
    TextBuffer(std::unique_ptr<char[]> bytes, size_t capacity, size_t growth);
    bool Resize(size_t capacity);

    std::unique_ptr<char[]> bytes_;
    size_t capacity_;
    size_t growth_;
    size_t length_ = 0;
};

}  // namespace krlib
