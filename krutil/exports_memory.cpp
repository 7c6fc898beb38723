// The memory-pool (MEM*) and temporary-file (TMP*) exports of KRUTIL: each runs the pool or
// TempFile code inside ExportGuard; nothing is recorded as the task's error (failures are the
// null or code results the callers expect).
#include <algorithm>
#include <cstdint>
#include <limits>

#include "krutil.h"
#include "krutil/export_guard.h"
#include "krutil/runtime/pool.h"
#include "krutil/runtime/temp_file.h"

namespace {

// Passes the C arguments on to the pool, shared-block and TempFile code. A KRTEMPFILE is the
// TempFile pointer itself, cast in TMPOPEN and cast back here, so it may be used from a successful
// TMPOPEN until TMPCLOSE. The pool exports hand null arguments on, whereas the TMP* exports that
// call a member answer a null handle themselves, because a member call needs an object.
krutil::TempFile* AsTempFile(KRTEMPFILE file) {
    return reinterpret_cast<krutil::TempFile*>(file);
}

}  // namespace

extern "C" {

KRPOOL MEMINIT(int16_t /*unused*/) {
    return krutil::ExportGuard(nullptr, [] { return krutil::MemInit(); });
}

void* MEMALLOC(KRPOOL pool, uint32_t size) {
    return krutil::ExportGuard(nullptr, [&] { return krutil::MemAlloc(pool, size); });
}

void* MEMALLOCZ(KRPOOL pool, uint32_t size) {
    return krutil::ExportGuard(nullptr, [&] { return krutil::MemAllocZeroed(pool, size); });
}

char* MEMALLOCSTR(KRPOOL pool, const char* text) {
    return krutil::ExportGuard(nullptr, [&] { return krutil::MemAllocString(pool, text); });
}

void MEMFREE(KRPOOL pool, void* block) {
    krutil::ExportGuard(krutil::kNoResult, [&] { krutil::MemFree(pool, block); });
}

// The size is found from the block alone; the pool argument plays no part.
uint32_t MEMSIZE(KRPOOL /*pool*/, const void* block) {
    return krutil::ExportGuard(0, [&] {
        size_t size = krutil::MemSize(block);
        // Capped instead of cut: a size of 2^32 would otherwise come out as 0.
        return static_cast<uint32_t>(std::min<size_t>(size, std::numeric_limits<uint32_t>::max()));
    });
}

// block is read and written: the data may move, so callers must go on with the pointer left in it,
// and 1 or 0 tells whether the resize worked.
int16_t MEMRESIZE(KRPOOL pool, void** block, uint32_t size) {
    return krutil::ExportGuard(
        0, [&] { return static_cast<int16_t>(krutil::MemResize(pool, block, size) ? 1 : 0); });
}

void MEMTERM(KRPOOL pool) {
    krutil::ExportGuard(krutil::kNoResult, [&] { krutil::MemTerm(pool); });
}

KRHGLOBAL MEMSHARERESIZEPTR(void** data, uint16_t size, KRHGLOBAL* handle) {
    return krutil::ExportGuard(0, [&] { return krutil::ShareResize(data, size, handle); });
}

void* MEMSHAREALLOCPTR(uint16_t size, KRHGLOBAL* handle) {
    return krutil::ExportGuard(nullptr, [&] { return krutil::ShareAlloc(size, handle); });
}

void MEMSHAREFREELOCKED(KRHGLOBAL handle) {
    krutil::ExportGuard(krutil::kNoResult, [&] { krutil::ShareFree(handle); });
}

int16_t TMPOPEN(KRPOOL pool, KRTEMPFILE* file) {
    return krutil::ExportGuard(krutil::kTempFailed, [&] {
        // Refused before opening, since there would be nowhere to put the handle and nobody could
        // close the file.
        if (file == nullptr) {
            return krutil::kTempFailed;
        }
        krutil::TempFile* opened = nullptr;
        // The handle is stored whatever the result is; opened starts as null, so a failure that
        // leaves it alone gives the caller a null handle.
        int16_t result = krutil::TempFile::Open(pool, &opened);
        *file = reinterpret_cast<KRTEMPFILE>(opened);
        return result;
    });
}

void TMPCLOSE(KRTEMPFILE file) {
    krutil::ExportGuard(krutil::kNoResult, [&] { krutil::TempFile::Close(AsTempFile(file)); });
}

int16_t TMPWRITE(KRTEMPFILE file, uint32_t offset, const void* data, uint16_t length) {
    return krutil::ExportGuard(krutil::kTempFailed, [&] {
        // A null pointer is accepted with length 0, as there are no bytes to take from it; TMPREAD
        // keeps the same rule for its destination.
        if (file == nullptr || (data == nullptr && length != 0)) {
            return krutil::kTempFailed;
        }
        return AsTempFile(file)->Write(offset, data, length);
    });
}

int16_t TMPREAD(KRTEMPFILE file, uint32_t offset, void* destination, uint16_t length) {
    return krutil::ExportGuard(krutil::kTempFailed, [&] {
        if (file == nullptr || (destination == nullptr && length != 0)) {
            return krutil::kTempFailed;
        }
        return AsTempFile(file)->Read(offset, destination, length);
    });
}

int16_t TMPLOSEFOCUS(KRTEMPFILE file) {
    // Without a file there is nothing to close, so null counts as success, as it does in
    // TMPTRUNCATE.
    return krutil::ExportGuard(
        0, [&] { return file == nullptr ? int16_t{0} : AsTempFile(file)->LoseFocus(); });
}

int16_t TMPTRUNCATE(KRTEMPFILE file) {
    return krutil::ExportGuard(krutil::kTempOk, [&] {
        return file == nullptr ? krutil::kTempOk : AsTempFile(file)->Truncate();
    });
}

}  // extern "C"
