// Memory blocks with a handle prefix, for the libraries that hand such blocks to each other
// (a block one library allocates may be freed by another: all of them use the C heap). A
// failed allocation or resize is raised through the library's own raise function with
// 30043, so that each library keeps its own error idiom.
#pragma once

#include <cstddef>
#include <cstdint>

namespace common {

// The library's raise: must not return (throws the library's error with the message).
using RaiseFunction = void (*)(uint16_t messageId);

// A block of size bytes (0 allowed) with a prefix before the returned pointer. On failure
// raise(30043) is called. Aligned for any type up to 8 bytes.
void* AllocateBlock(size_t size, RaiseFunction raise);

// Resizes a block of AllocateBlock to size bytes, keeping its contents up to the smaller
// size; the block may move. On failure the old block stays valid and raise(30043) is
// called. A null block allocates.
void* ResizeBlock(void* block, size_t size, RaiseFunction raise);

// Frees a block of AllocateBlock; null does nothing.
void FreeBlock(void* block);

// The size the block was allocated or last resized with.
size_t BlockSize(const void* block);

}  // namespace common
