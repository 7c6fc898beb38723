/* KRUTIL's memory pools through the C interface only: the test loads libkrutil.so from
   KR_LIB_DIR with dlopen, finds the MEM* exports by name and checks what a caller in C sees:
   sizes, alignment, reuse of a freed block, resizing in place and by moving with the data
   kept, oversized blocks going with MEMFREE and MEMTERM, and poolless blocks outliving
   MEMTERM. Exit status 0 when every check holds. Run under the sanitizer build, a block left
   behind is reported as a leak and a touch of freed memory as an error. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <malloc.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "tests/support/c_api_check.h"

typedef struct KrPool* Pool;
typedef Pool (*InitFn)(int16_t);
typedef void* (*AllocFn)(Pool, uint32_t);
typedef char* (*AllocStrFn)(Pool, const char*);
typedef void (*FreeFn)(Pool, void*);
typedef uint32_t (*SizeFn)(Pool, const void*);
typedef int16_t (*ResizeFn)(Pool, void**, uint32_t);
typedef void (*TermFn)(Pool);
typedef uint16_t (*ShareResizeFn)(void**, uint16_t, uint16_t*);
typedef void* (*ShareAllocFn)(uint16_t, uint16_t*);
typedef void (*ShareFreeFn)(uint16_t);

static InitFn memInit;
static AllocFn memAlloc;
static AllocFn memAllocZ;
static AllocStrFn memAllocStr;
static FreeFn memFree;
static SizeFn memSize;
static ResizeFn memResize;
static TermFn memTerm;
static ShareResizeFn shareResize;
static ShareAllocFn shareAlloc;
static ShareFreeFn shareFree;

/* Every block must hold any object a caller keeps in it. */
static int Aligned(const void* block) {
    return ((uintptr_t)block % _Alignof(max_align_t)) == 0;
}

static void Fill(void* block, size_t size, unsigned seed) {
    unsigned char* bytes = block;
    for (size_t index = 0; index < size; ++index) {
        bytes[index] = (unsigned char)(seed + index * 7u);
    }
}

static int Holds(const void* block, size_t size, unsigned seed) {
    const unsigned char* bytes = block;
    for (size_t index = 0; index < size; ++index) {
        if (bytes[index] != (unsigned char)(seed + index * 7u)) {
            return 0;
        }
    }
    return 1;
}

/* Bytes of the process heap in use, or 0 when this allocator does not tell (the sanitizer's
   own allocator); then the checks that need it are left to the leak report. */
static size_t HeapInUse(void) {
    struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

static int HeapIsCounted(void) {
    size_t before = HeapInUse();
    void* probe = malloc(1 << 20);
    size_t during = HeapInUse();
    free(probe);
    return probe != NULL && during >= before + (1 << 20);
}

static void SizesAndAlignment(void) {
    static const uint32_t sizes[] = {0, 1, 8, 9, 12, 13, 100, 1000, 65484, 65485, 70000, 300000};
    Pool pool = memInit(0);
    CHECK(pool != NULL);
    for (size_t index = 0; index < sizeof sizes / sizeof sizes[0]; ++index) {
        const uint32_t size = sizes[index];
        void* pooled = memAlloc(pool, size);
        void* poolless = memAlloc(NULL, size);
        CHECK(pooled != NULL && poolless != NULL);
        CHECK(Aligned(pooled));
        CHECK(Aligned(poolless));
        CHECK_EQ(memSize(pool, pooled), size);
        CHECK_EQ(memSize(NULL, poolless), size);
        Fill(pooled, size, 1);
        Fill(poolless, size, 2);
        CHECK(Holds(pooled, size, 1));
        memFree(NULL, poolless);
    }
    memFree(pool, NULL);
    memFree(NULL, NULL);
    memTerm(pool);
}

static void FreedBlockIsReusedAtTheRover(void) {
    static const uint32_t sizes[] = {0, 8, 24, 100};
    for (size_t index = 0; index < sizeof sizes / sizeof sizes[0]; ++index) {
        const uint32_t size = sizes[index];
        Pool pool = memInit(0);
        void* first = memAlloc(pool, size);
        void* second = memAlloc(pool, size);
        void* third = memAlloc(pool, size);
        CHECK(first != second && second != third);
        memFree(pool, second);
        CHECK(memAlloc(pool, size) == second);
        memFree(pool, first);
        CHECK(memAlloc(pool, size) == first);
        memTerm(pool);
        (void)third;
    }
}

static void FreedNeighboursServeALargerRequest(void) {
    Pool pool = memInit(0);
    void* blocks[8];
    for (int index = 0; index < 8; ++index) {
        blocks[index] = memAlloc(pool, 40);
    }
    void* keep = memAlloc(pool, 40);
    for (int index = 0; index < 8; ++index) {
        memFree(pool, blocks[index]);
    }
    /* Eight 48-byte chunks lie side by side before the one kept; a request of 200 bytes fits
       only when some of them are merged, and is then served inside that run, without growing
       the segment. */
    char* large = memAlloc(pool, 200);
    CHECK(large >= (char*)blocks[0] && large + 200 <= (char*)keep);
    Fill(large, 200, 3);
    CHECK(Holds(large, 200, 3));
    (void)keep;
    memTerm(pool);
}

/* What lies behind the block being resized. */
enum Behind {
    kSegmentEnd, /* the block fills its segment: nothing behind it */
    kFreeSpace,  /* the rest of a fresh segment, free */
    kInUse,      /* a block in use */
    kFreedBlock, /* a freed 48-byte block, then one in use */
};

static void ResizeKeepsTheData(void) {
    struct {
        uint32_t from;
        uint32_t to;
        enum Behind behind;
        int moves;
    } cases[] = {
        {476, 400, kSegmentEnd, 0}, /* smaller: never moves */
        {476, 476, kSegmentEnd, 0},
        {476, 1000, kSegmentEnd, 0}, /* last in its segment: the segment grows */
        {476, 5000, kSegmentEnd, 0}, /* by more than the least growth step */
        {100, 10, kInUse, 0},
        {100, 400, kFreeSpace, 0},  /* the free space behind it is merged */
        {100, 140, kFreedBlock, 0}, /* the freed neighbour is merged */
        {100, 400, kFreedBlock, 1}, /* neighbour free but too small: moves */
        {100, 400, kInUse, 1},      /* in use behind it: moves */
    };

    for (size_t index = 0; index < sizeof cases / sizeof cases[0]; ++index) {
        Pool pool = memInit(0);
        void* block = memAlloc(pool, cases[index].from);
        void* after = NULL;
        if (cases[index].behind == kInUse || cases[index].behind == kFreedBlock) {
            void* neighbour = memAlloc(pool, 48);
            after = memAlloc(pool, 16);
            Fill(after, 16, 7);
            if (cases[index].behind == kFreedBlock) {
                memFree(pool, neighbour);
            }
        }
        Fill(block, cases[index].from, 5);
        void* before = block;
        CHECK_EQ(memResize(pool, &block, cases[index].to), 1);
        CHECK(Aligned(block));
        CHECK_EQ(block != before, cases[index].moves);
        CHECK_EQ(memSize(pool, block), cases[index].to);
        const uint32_t kept =
            cases[index].from < cases[index].to ? cases[index].from : cases[index].to;
        if (!Holds(block, kept, 5)) {
            fprintf(stderr, "resize case %zu lost the data\n", index);
            ++failures;
        }
        Fill(block, cases[index].to, 6);
        if (after != NULL && !Holds(after, 16, 7)) {
            fprintf(stderr, "resize case %zu overwrote the next block\n", index);
            ++failures;
        }
        memTerm(pool);
    }

    /* Poolless and oversized blocks keep their data too, wherever they end up. */
    Pool pool = memInit(0);
    Pool owners[] = {NULL, pool};
    for (int owner = 0; owner < 2; ++owner) {
        void* block = memAlloc(owners[owner], 70000);
        Fill(block, 70000, 8);
        CHECK_EQ(memResize(owners[owner], &block, 200000), 1);
        CHECK(Aligned(block));
        CHECK(Holds(block, 70000, 8));
        CHECK_EQ(memSize(owners[owner], block), 200000);
        CHECK_EQ(memResize(owners[owner], &block, 10), 1);
        CHECK(Holds(block, 10, 8));
        memFree(owners[owner], block);
    }
    memTerm(pool);

    void* none = NULL;
    CHECK_EQ(memResize(NULL, &none, 10), 0);
    CHECK(none == NULL);
}

static void TermFreesEverythingButPoollessBlocks(void) {
    const int counted = HeapIsCounted();
    const size_t baseline = HeapInUse();
    char* survivor = memAllocStr(NULL, "survives");
    Pool pool = memInit(0);
    for (int index = 0; index < 200; ++index) {
        Fill(memAlloc(pool, (uint32_t)(index * 37)), (size_t)index * 37, 9);
    }
    void* oversized[3];
    for (int index = 0; index < 3; ++index) {
        oversized[index] = memAlloc(pool, 100000u * (uint32_t)(index + 1));
        CHECK(oversized[index] != NULL);
    }
    if (counted) {
        CHECK(HeapInUse() >= baseline + 600000);
        /* An oversized block goes with MEMFREE; an ordinary one stays in its segment. */
        const size_t withAll = HeapInUse();
        memFree(pool, oversized[0]);
        CHECK(HeapInUse() + 100000 <= withAll);
        const size_t withoutFirst = HeapInUse();
        memFree(pool, memAlloc(pool, 65484));
        CHECK(HeapInUse() >= withoutFirst + 65000);
        const size_t withOrdinary = HeapInUse();
        memFree(pool, memAlloc(pool, 65485));
        CHECK(HeapInUse() < withOrdinary + 1000);
    }
    memTerm(pool);
    pool = NULL;
    if (counted) {
        CHECK(HeapInUse() < baseline + 4096);
    }
    CHECK_EQ(strcmp(survivor, "survives"), 0);
    CHECK_EQ(memSize(NULL, survivor), 9);
    memFree(NULL, survivor);
}

static void ZeroedBlocksAndStrings(void) {
    Pool pool = memInit(0);
    unsigned char* reused = memAlloc(pool, 64);
    Fill(reused, 64, 10);
    memFree(pool, reused);
    unsigned char* zeroed = memAllocZ(pool, 64);
    CHECK(zeroed == reused);
    int clear = 1;
    for (int index = 0; index < 64; ++index) {
        clear = clear && zeroed[index] == 0;
    }
    CHECK(clear);
    char* copy = memAllocStr(pool, "Zeichenkette");
    CHECK_EQ(strcmp(copy, "Zeichenkette"), 0);
    CHECK_EQ(memSize(pool, copy), 13);
    CHECK(memAllocStr(pool, NULL) == NULL);
    memTerm(pool);
}

static void SharedBlocks(void) {
    uint16_t handle = 99;
    char* data = shareAlloc(16, &handle);
    CHECK(data != NULL);
    CHECK(handle != 0);
    memcpy(data, "shared", 7);
    void* moved = data;
    const uint16_t kept = handle;
    CHECK_EQ(shareResize(&moved, 4000, &handle), kept);
    CHECK_EQ(handle, kept);
    CHECK_EQ(strcmp(moved, "shared"), 0);
    shareFree(handle);
    shareFree(0);
}

int main(void) {
    void* library = LoadBuiltLibrary("libkrutil.so");
    const ExportBinding exports[] = {{&memInit, "MEMINIT"},
                                     {&memAlloc, "MEMALLOC"},
                                     {&memAllocZ, "MEMALLOCZ"},
                                     {&memAllocStr, "MEMALLOCSTR"},
                                     {&memFree, "MEMFREE"},
                                     {&memSize, "MEMSIZE"},
                                     {&memResize, "MEMRESIZE"},
                                     {&memTerm, "MEMTERM"},
                                     {&shareResize, "MEMSHARERESIZEPTR"},
                                     {&shareAlloc, "MEMSHAREALLOCPTR"},
                                     {&shareFree, "MEMSHAREFREELOCKED"}};
    BindExports(library, exports, sizeof exports / sizeof exports[0]);

    SizesAndAlignment();
    FreedBlockIsReusedAtTheRover();
    FreedNeighboursServeALargerRequest();
    ResizeKeepsTheData();
    TermFreesEverythingButPoollessBlocks();
    ZeroedBlocksAndStrings();
    SharedBlocks();

    return CheckResult();
}
