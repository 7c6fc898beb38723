/* Types shared by the KR libraries and their callers: handles, value type codes, the
   compiled mask record and width descriptor flags. */
#ifndef KR_TYPES_H
#define KR_TYPES_H

#include <stddef.h>
#include <stdint.h>

/* Handles of the platform layer's window model and memory; 0 means none. The platform layer
   uses these same widths. */
typedef uint16_t KRHWND;    /* window (dialogs, owners, controls) */
typedef uint16_t KRHDC;     /* device context (text measurement) */
typedef uint16_t KRHGLOBAL; /* shareable global memory block */
typedef uint16_t KRHMODULE; /* loaded library */

typedef int16_t KRHANDLE;              /* KRLIB connection or statement handle, 1..79; 0 never valid
                                          (width chosen: signed 16 bits) */
typedef uint32_t DBHANDLE;             /* driver connection or statement handle: a number from the
                                          driver's handle registry, never an address; 0 is null */
typedef uint16_t KRHTRACE;             /* KRUTIL trace handle; 0 means none or failure */
typedef struct KrPool* KRPOOL;         /* KRUTIL memory pool; NULL means "no pool" */
typedef struct KrTempFile* KRTEMPFILE; /* KRUTIL temporary file */

/* Compiled format mask: storage the caller provides, filled by BCVMSKCP and read by BCVTOCHR,
   BCVCHRTO and BCVSIZE. Its layout belongs to KRUTIL (no caller reads a field); KRUTIL never
   writes beyond its 200 bytes. (type chosen: opaque, 8-byte aligned) */
typedef struct BcvMask {
    uint64_t opaque[25];
} BcvMask;

/* Value type codes. */
enum {
    BCV_CHAR = 1,    /* text, zero-terminated where a terminator is asked for */
    BCV_VARCHAR = 2, /* long text, same layout */
    BCV_DECIMAL = 3, /* packed decimal: digit nibbles, most significant first, sign nibble last
                        (13 negative, 12 positive); P div 2 + 1 bytes */
    BCV_INT32 = 4,
    BCV_INT16 = 5,
    BCV_FLOAT32 = 6, /* IEEE 754 single */
    BCV_FLOAT64 = 7, /* IEEE 754 double */
    BCV_DATE = 8     /* 26 characters "YYYY-MM-DD HH:MM:SS.FFFFFF" (27 with terminator) */
};

#define BCV_16BIT_TARGET 0x8000      /* or-ed into a source type: overflow reported as 3511 */
#define SIGN_IN_WIDTH    0x80000000u /* width descriptor flag of a decimal */

#endif /* KR_TYPES_H */
