// Test memory whose last byte is the last readable one: the page after it may not be
// touched, so a routine that reads or writes one byte too far faults at once instead of
// passing by luck (the sanitizer build reports it with its stack).
#pragma once

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace kr_test {

// size bytes ending at the last readable byte before a page that may not be touched.
class GuardedBytes {
public:
    explicit GuardedBytes(size_t size) : size_(size) {
        page_ = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
        span_ = ((size + page_ - 1) / page_ + 1) * page_;
        void* block =
            ::mmap(nullptr, span_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (block == MAP_FAILED) {
            ADD_FAILURE() << "mmap failed";
            return;
        }
        base_ = static_cast<uint8_t*>(block);
        ::mprotect(base_ + span_ - page_, page_, PROT_NONE);
    }

    GuardedBytes(const GuardedBytes&) = delete;
    GuardedBytes& operator=(const GuardedBytes&) = delete;

    ~GuardedBytes() {
        if (base_ != nullptr) {
            ::munmap(base_, span_);
        }
    }

    uint8_t* data() const { return base_ + span_ - page_ - size_; }

    size_t size() const { return size_; }

    // Copies count bytes (at most size) to the start.
    void Fill(const void* bytes, size_t count) {
        if (count > 0) {
            std::memcpy(data(), bytes, count < size_ ? count : size_);
        }
    }

private:
    size_t size_;
    size_t page_ = 0;
    size_t span_ = 0;
    uint8_t* base_ = nullptr;
};

// A zero-terminated copy of text whose terminator is the last readable byte.
class GuardedText {
public:
    explicit GuardedText(const std::string& text) : bytes_(text.size() + 1) {
        bytes_.Fill(text.data(), text.size());
        bytes_.data()[text.size()] = 0;
    }

    const char* c_str() const { return reinterpret_cast<const char*>(bytes_.data()); }

private:
    GuardedBytes bytes_;
};

}  // namespace kr_test
