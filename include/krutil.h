/* KRUTIL: value conversion and format masks, locale, memory pools, temporary files, the
   per-task error store and trace files. Nothing here unwinds into the caller. */
#ifndef KRUTIL_H
#define KRUTIL_H

#include "kr_types.h"

#ifdef __cplusplus
extern "C" {
#endif

#pragma GCC visibility push(default)

/* Value types and conversions: */
int16_t BCVTOS32(void* out,
                 const void* source,
                 int32_t sourceLength,
                 int16_t sourceType,
                 uint32_t sourceWidth); /* to int32; overflow 3514 */
int16_t BCVTOS16(void* out,
                 const void* source,
                 int32_t sourceLength,
                 int16_t sourceType,
                 uint32_t sourceWidth); /* to int16; overflow 3511 */
int16_t BCVTOF64(void* out,
                 const void* source,
                 int32_t sourceLength,
                 int16_t sourceType,
                 uint32_t sourceWidth); /* to double */
int16_t BCVTOF32(void* out,
                 const void* source,
                 int32_t sourceLength,
                 int16_t sourceType,
                 uint32_t sourceWidth); /* to float; overflow 3510 */
int16_t BCVTODEC(void* out,
                 uint32_t targetWidth,
                 const void* source,
                 int32_t sourceLength,
                 int16_t sourceType,
                 uint32_t sourceWidth); /* to packed decimal (P div 2 + 1
                                           bytes); overflow 3512 */
int16_t BCVTODAT(void* out,
                 const void* source,
                 int32_t sourceLength,
                 int16_t sourceType,
                 uint32_t sourceWidth); /* to date text (27 bytes) */
/* Bytes a value of type and width occupies, plus 1 for text and dates when terminator != 0. */
int32_t BCVMAXLEN(int16_t type, uint32_t width, int16_t terminator);

/* Format masks: */
/* Compiles maskText (NULL, "" or blanks: "G") for type and width; reserved1..3 are 0. 0, or
   the message number recorded (3501-3507, 3522-3524). */
int16_t BCVMSKCP(BcvMask* mask,
                 const char* maskText,
                 int16_t type,
                 uint32_t width,
                 int16_t reserved1,
                 int16_t reserved2,
                 int16_t reserved3);
/* Formats value (valueLength: -2 NULL, -1 cut, else the value's length: text and dates need
   it, 0 serves for binary values) through mask into out, *outLength = characters written.
   0; -2 for NULL (out "", *outLength -2); else the message number recorded (3508, 3509, ...). */
int16_t BCVTOCHR(
    char* out, int32_t* outLength, const void* value, int32_t valueLength, const BcvMask* mask);
/* Longest text the mask can produce: *characters; *height and *width measured only when dc is
   not 0 (else 0). Always 0. (width chosen: int16_t outputs) */
int16_t BCVSIZE(
    KRHDC dc, const BcvMask* mask, int16_t* characters, int16_t* height, int16_t* width);

/* Reading values from text: */
/* Reads text (textLength: -2 NULL, -1 cut, else its length) into out as the mask's type and
   width; *outLength = BCVMAXLEN of the target without terminator. 0; -2 NULL or no number (out
   unchanged); 3 when a date is read for a text target; else the message number recorded (3508,
   3510-3521, 3525, 3526). */
int16_t BCVCHRTO(
    void* out, int32_t* outLength, const char* text, int32_t textLength, const BcvMask* mask);

/* Locale settings: */
int16_t BCVINIT(void);  /* 0; fills the local record (also run when KRUTIL is loaded) */
int16_t BCVPFILE(void); /* 0; reads the international settings again */
/* Rewrites a mask from US to local conventions into out (no size passed): 0. */
int16_t BCVUSTOLOCAL(char* out, const char* mask, int16_t type, uint32_t width);
/* Rewrites a mask from local to US conventions into out (no size passed): 0. */
int16_t BCVLOCALTOUS(char* out, const char* mask, int16_t type, uint32_t width);

int16_t XLMCHKKR(void); /* 1 when a module named KR.EXE is loaded, else 0 */

KRPOOL MEMINIT(int16_t unused);                   /* new pool (callers pass 0); NULL no memory */
void* MEMALLOC(KRPOOL pool, uint32_t size);       /* new block; NULL on failure */
void* MEMALLOCZ(KRPOOL pool, uint32_t size);      /* as MEMALLOC, filled with zero bytes */
char* MEMALLOCSTR(KRPOOL pool, const char* text); /* copy with terminator; NULL on failure */
void MEMFREE(KRPOOL pool, void* block);           /* NULL block: nothing (type chosen: void) */
uint32_t MEMSIZE(KRPOOL pool, const void* block); /* size asked for; pool is not used */
/* 1 resized, *block updated when the block moved; 0 failed (or *block NULL), block and
   pointer unchanged. */
int16_t MEMRESIZE(KRPOOL pool, void** block, uint32_t size);
void MEMTERM(KRPOOL pool); /* frees the pool and all its blocks */
/* Shareable blocks (not used by the other libraries): */
/* Resizes the block of *handle; the new handle, or 0 on failure; *data is the block's address
   afterwards in either case. */
KRHGLOBAL MEMSHARERESIZEPTR(void** data, uint16_t size, KRHGLOBAL* handle);
void* MEMSHAREALLOCPTR(uint16_t size, KRHGLOBAL* handle); /* block; NULL with *handle = 0 */
void MEMSHAREFREELOCKED(KRHGLOBAL handle);                /* 0 is allowed */

/* New temporary file in pool's memory: 0, or -3 no memory. */
int16_t TMPOPEN(KRPOOL pool, KRTEMPFILE* file);
/* Closes and deletes the spill file and frees everything. (type chosen: void) */
void TMPCLOSE(KRTEMPFILE file);
/* 0, or -3 when the spill file cannot be created, read or written.
   (width chosen: offset uint32_t, length uint16_t) */
int16_t TMPWRITE(KRTEMPFILE file, uint32_t offset, const void* data, uint16_t length);
/* 0; -5 when offset + length lies beyond the size (nothing copied); -3 on file errors. */
int16_t TMPREAD(KRTEMPFILE file, uint32_t offset, void* destination, uint16_t length);
/* Closes the descriptor, keeps the name: 0, or the message number of a failed close. */
int16_t TMPLOSEFOCUS(KRTEMPFILE file);
/* Empties the cache, size 0; the spill file stays for reuse: 0. */
int16_t TMPTRUNCATE(KRTEMPFILE file);

/* The task's last KRUTIL error: *code, and its text in buffer of size bytes. 0; -1 the text was
   cut to size - 1 characters; a task without entry gets code 0 and "". Does not clear.
   (width chosen: size uint16_t) */
int16_t BEUERGET(int16_t* code, char* buffer, uint16_t size);
/* flag != 0 registers the task: the count before; flag 0 deregisters: the count after. */
int16_t BEUDBLIB(int16_t flag);
/* Creates the trace file (an existing one is truncated); low byte of flags != 0 commits every
   line. The trace handle, or 0 (bad name, device name, creation refused). */
KRHTRACE BEUTRACEOPEN(const char* path, int16_t flags);
/* Closes the trace file and frees the handle. (type chosen: void) */
void BEUTRACECLOSE(KRHTRACE trace);
/* Writes one line ended by CR LF. Conversions: %d %i (signed) and %u (unsigned) take an int of
   which the low 16 bits count; %ld %li take int32_t and %lu uint32_t; %s a const char *; any
   other character after % is written as it is. Errors are swallowed. (type chosen: void) */
void _BEUTRACEWRITE(KRHTRACE trace, const char* format, ...);

#pragma GCC visibility pop

#ifdef __cplusplus
}
#endif

#endif /* KRUTIL_H */
