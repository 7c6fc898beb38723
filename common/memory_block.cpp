// Handle-prefixed blocks on the C heap: a 16-byte prefix carries the block's size (where
// the 16-bit system kept the global handle), so that resize and free need only the pointer.
#include "common/memory_block.h"

#include <cstdlib>
#include <cstring>

#include "common/file_messages.h"

namespace common {

namespace {

// The prefix keeps the payload aligned to 16 bytes on every host.
constexpr size_t kPrefixSize = 16;

unsigned char* Base(const void* block) {
    return const_cast<unsigned char*>(static_cast<const unsigned char*>(block)) - kPrefixSize;
}

[[noreturn]] void RaiseOutOfMemory(RaiseFunction raise) {
    raise(kMsgOutOfMemory);
    std::abort();  // a raise that returned is a programming error
}

}  // namespace

void* AllocateBlock(size_t size, RaiseFunction raise) {
    if (size > SIZE_MAX - kPrefixSize) {
        RaiseOutOfMemory(raise);
    }
    auto* base = static_cast<unsigned char*>(std::malloc(size + kPrefixSize));
    if (base == nullptr) {
        RaiseOutOfMemory(raise);
    }
    std::memcpy(base, &size, sizeof size);
    return base + kPrefixSize;
}

void* ResizeBlock(void* block, size_t size, RaiseFunction raise) {
    if (block == nullptr) {
        return AllocateBlock(size, raise);
    }
    if (size > SIZE_MAX - kPrefixSize) {
        RaiseOutOfMemory(raise);
    }
    auto* base = static_cast<unsigned char*>(std::realloc(Base(block), size + kPrefixSize));
    if (base == nullptr) {
        RaiseOutOfMemory(raise);
    }
    std::memcpy(base, &size, sizeof size);
    return base + kPrefixSize;
}

void FreeBlock(void* block) {
    if (block != nullptr) {
        std::free(Base(block));
    }
}

size_t BlockSize(const void* block) {
    size_t size = 0;
    std::memcpy(&size, Base(block), sizeof size);
    return size;
}

}  // namespace common
