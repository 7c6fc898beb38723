/* The driver contract: the records a client and a driver exchange and the DB* entry
   points every driver exports (KRDBF among them), looked up by name. */
#ifndef KRDBF_DRIVER_H
#define KRDBF_DRIVER_H

#include "kr_types.h"

#ifdef __cplusplus
extern "C" {
#endif

#pragma GCC visibility push(default)

typedef struct KrMailbox {
    KRHWND activeWindow; /* client: its active window when krConnect was called, 0 if none */
    uint8_t reserved[8]; /* zero */
    DBHANDLE connection; /* driver: the new connection handle, written on success */
    int16_t errorKind;   /* driver that fails before it has a connection: error kind; 0 none */
    int32_t nativeError; /* with it: the native error number */
    char* message;       /* with it: zero-terminated text allocated with MEMALLOC(NULL, n);
                            the client frees it with MEMFREE(NULL, message), or NULL */
    uint16_t reserved2;  /* zero */
} KrMailbox;

typedef struct DbFromListBlock { /* 0x4009 */
    int16_t mode;                /* 1 every table option; else only those that differ from
                                    the driver defaults */
    char* result;                /* written: FROM-list text, allocated with MEMALLOC(NULL, n);
                                    the caller frees it with MEMFREE(NULL, result) */
} DbFromListBlock;

typedef struct DbSetColumnBlock { /* 0x400A: set a column of the current row */
    int16_t column;               /* (width chosen: int16_t) */
    int16_t valueLength;
    const void* value; /* NULL: no value */
} DbSetColumnBlock;

typedef struct DbIndexNameBlock { /* 0x400C open index, 0x400E select order, 0x4010 close */
    int16_t column;               /* 0 = first table of the FROM list */
    const char* name;             /* 0x400C file to open; 0x400E tag or file name ("" natural
                                     order); 0x4010 file to close, NULL closes all */
} DbIndexNameBlock;

typedef struct DbIndexListBlock { /* 0x400D n-th tag name, 0x400F n-th index file name */
    int16_t column;
    int16_t n;    /* counted from 0 */
    char* buffer; /* written: 0x400D at least 11 bytes, 0x400F at least 13 */
} DbIndexListBlock;

typedef struct DbUpdatableBlock { /* 0x4013 */
    int16_t column;
    int16_t answer; /* written: 1 cannot be updated, 0 writable field */
} DbUpdatableBlock;

typedef struct DbSettingsBlock { /* 0x4015: dialog settings without a dialog */
    char** texts;                /* array of three texts (each may be NULL or "");
                                    upper-cased in place */
    int16_t level;               /* 0 to 3 */
} DbSettingsBlock;

typedef struct DbDialogBlock { /* 0x4017: show an option dialog */
    KRHWND window;             /* parent (type chosen: KRHWND) */
    int16_t kind;              /* 0 to 3 (width chosen: int16_t) */
} DbDialogBlock;

typedef struct DbTagListBlock { /* 0x4021: tags of an .MDX file */
    const char* mdxFile;
    char* buffer; /* written: names at 11-byte steps, then a zero byte:
                     11 bytes per tag + 1 */
} DbTagListBlock;

typedef struct DbIndexInfoBlock { /* 0x4022: describe an index */
    const char* indexFile;
    const char* tagName;
    char* buffer;   /* written: key expression, at least 256 bytes */
    int16_t* flags; /* written: 1 unique, 2 descending */
} DbIndexInfoBlock;

typedef struct DbCreateIndexBlock { /* 0x4023 */
    const char* table;
    const char* indexFile;
    const char* tag; /* "" with an empty expression rebuilds an .MDX */
    const char* expression;
    int16_t options; /* 1 unique, 2 descending */
} DbCreateIndexBlock;

typedef struct DbDropIndexBlock { /* 0x4024 */
    const char* table;            /* may be followed by a CHARSET clause */
    const char* indexFile;
    const char* tag; /* or "" */
} DbDropIndexBlock;

typedef struct DbFieldNamesBlock { /* 0x4026 */
    int16_t table;                 /* 1 = first table of the FROM list */
    const char* result;            /* written: names, each ended by a zero byte, then one more
                                      zero byte; allocated from the statement's pool, valid
                                      until the statement ends (type chosen) */
} DbFieldNamesBlock;

typedef struct DbPrecisionBlock { /* 0x4036, 0x4037, 0x4038 */
    int16_t valueType;            /* acts only for 3 and 1000 */
    int16_t precision;            /* changed in place */
    int16_t decimals;
    int16_t newDecimals; /* 0x4038 only */
} DbPrecisionBlock;

/* Opens a connection. mode 1, or 2 when the client's string held "DLG=1" (unused by KRDBF);
   connect is parsed only when non-NULL, connectLength not 0 and connect not "" (client: -1);
   reserved 0 and reserved2 (address of a 16-bit 0) are unused. 0 (or 1) connected, the handle
   in mailbox->connection; 3 failed with the details in the mailbox; -3 no memory; -6 NULL
   mailbox. (type chosen: KrMailbox * in place of a 32-bit value holding a global handle) */
int16_t DBCONNECT(KrMailbox* mailbox,
                  int16_t mode,
                  const char* connect,
                  int16_t connectLength,
                  int32_t reserved,
                  int16_t* reserved2);
/* Ends every statement, deletes the work file, closes the tables, frees the connection: 0; -6. */
int16_t DBCLOSE(DBHANDLE connection);
/* Delivers the oldest queued message of statement (when not 0), else of connection:
   *errorClass = error kind (KRDBF: 4), *errorNumber = native number (KRDBF: the message
   number), buffer = message text and argument, *bufferLength in: room, out: text length.
   0 delivered; -5 queue empty; -6. */
int16_t DBERROR(DBHANDLE connection,
                DBHANDLE statement,
                int16_t* errorClass,
                int32_t* errorNumber,
                char* buffer,
                int16_t* bufferLength);
/* Always 0. infoType 1: "DBASE" (5 bytes, no terminator); 21: "FTNY"; other: *length = 0. */
int16_t DBGETINFO(DBHANDLE connection, int16_t infoType, void* buffer, int16_t* length);
/* A constant table; connection is not read and may be 0 (the client asks capability 12, item 26
   before it connects, and refuses a driver that does not answer 0x0005xxxx with xxxx >= 1).
   For capabilities 2, 3, 9 a non-zero item masks the answer. (type chosen: uint32_t) */
uint32_t DBGETCAPABILITY(DBHANDLE connection, int16_t capability, uint32_t item);

/* Prepares zero-terminated text (textLength unused; client: -1). 0 or 1 (warnings on the
   statement) with *statement set; 3 with *statement = 0, error on the connection; -6. */
int16_t DBPREPARE(DBHANDLE connection, const char* text, int16_t textLength, DBHANDLE* statement);
/* Runs the statement (a SELECT runs at its first fetch): 0, 1, 3 (error on the statement), -6. */
int16_t DBEXECUTE(DBHANDLE statement);
/* Destroys the statement; option unused (client: 4): 0; -6. */
int16_t DBENDSTMT(DBHANDLE statement, int16_t option);
/* Number of result columns; 0 for statements that return no rows; -6. */
int16_t DBNUMCOLS(DBHANDLE statement);
/* Describes a column: name gets min(*nameLength, name length) bytes without terminator and
 *nameLength the count; *nullable = -1. 0; -6; -101 not a SELECT; -100 bad column. */
int16_t DBDESCRIBECOL(DBHANDLE statement,
                      int16_t column,
                      char* name,
                      int16_t* nameLength,
                      int16_t* dbType,
                      uint32_t* dbWidth,
                      int16_t* valueType,
                      uint32_t* valueWidth,
                      int16_t* nullable);
/* Binds a column for DBFETCH: *length holds the buffer size and receives each value's length
   (-1 cut, -2 NULL); buffer NULL unbinds. reserved and reserved2 unused (client: 0, 1).
   0; -6; -101; -100. */
int16_t DBBINDCOL(DBHANDLE statement,
                  int16_t column,
                  int16_t reserved,
                  void* buffer,
                  int32_t* length,
                  int16_t reserved2);
/* Sets parameter 1..n from value (NULL: length 0) of valueType (BCV_* codes 2, 3, 4, 5, 7, 8);
   precision is the source width descriptor for 3 and 8; ioType, sqlType, scale unused
   (client: 1, 100, the length). 0, 1, 3, -6; -100 bad parameter; -3 no memory.
   (width chosen: precision uint32_t, scale int32_t, valueLength uint16_t) */
int16_t DBSETPARAM(DBHANDLE statement,
                   int16_t ioType,
                   int16_t parameter,
                   int16_t valueType,
                   int16_t sqlType,
                   uint32_t precision,
                   int32_t scale,
                   const void* value,
                   uint16_t valueLength);
/* Rows affected (modifications), current row (catalog results), rows known so far (SELECT);
   -6. */
int32_t DBCOUNT(DBHANDLE statement);
/* Copies the native SQL text once, without terminator, *length in: room, out: bytes copied
   (0 when none): 0; -6. */
int16_t DBNATIVESQL(DBHANDLE statement, char* buffer, int16_t* length);

/* fetchType 1 next, 2 first, 3 last, 4 prior, 5 absolute (rowArgument), 6 relative;
   rowCountArgument unused (client: 1). 0 with *found = 1 and bound columns filled; -5 no such
   row (*found = 0); 2 cancelled by Escape (nothing queued); 3; -101; -103; -6. */
int16_t DBFETCH(DBHANDLE statement,
                int16_t fetchType,
                int32_t rowCountArgument,
                int32_t rowArgument,
                int32_t* found);
/* Delivers a column of the current row, in pieces on repeated calls: *length in: buffer size
   (65536 or more counts as 65535; 0 only measures), out: bytes delivered, -1 more remains,
   -2 NULL. 0; 3; -100; -101; -102 no current row; -6. */
int16_t DBGETDATA(DBHANDLE statement, int16_t column, void* buffer, int32_t* length);

/* Discards the queued errors of statement (when not 0) or connection, then carries out the
   option (table above): 0, 1 or 3 (error queued there); -6 connection 0; unknown options do
   nothing. value is pointer-sized: an integer, a text or a block address. */
int16_t DBSETOPTION(DBHANDLE connection, DBHANDLE statement, int16_t option, intptr_t value);
/* Reads a state (list above) into *value: 0; -6. */
int16_t DBGETOPTION(DBHANDLE connection, DBHANDLE statement, int16_t option, int32_t* value);
/* operation 1 begins the transaction mode when enabled; the client passes operation 2 after
   commit and rollback, and (database, -1, 0) with operation 0 for krSetDB. 0; -6.
   (type chosen: the four reserved 16-bit values are dbName, nameLength and reserved) */
int16_t DBCONTEXT(DBHANDLE connection,
                  const char* dbName,
                  int16_t nameLength,
                  int16_t reserved,
                  int16_t operation);
/* operation 1 commits the table logs, any other value rolls back; 0 at once without enabled
   transactions; 3 (error on the connection); -6. */
int16_t DBTRANSACT(DBHANDLE connection, int16_t operation);
/* Catalog result (8 columns, one row per field) of table: 0 with *statement; 3 with
   *statement = 0 (error on the connection); -6. (type chosen: the 14 reserved bytes are
   tableLength and two unused name/length pairs) */
int16_t DBCOLUMNS(DBHANDLE connection,
                  const char* qualifier,
                  int16_t qualifierLength,
                  const char* table,
                  int16_t tableLength,
                  const char* reserved1,
                  int16_t reserved1Length,
                  const char* reserved2,
                  int16_t reserved2Length,
                  DBHANDLE* statement);
/* Type catalog (11 columns, 6 rows): 0 with *statement; -3; -6. */
int16_t DBGETTYPEINFO(DBHANDLE connection, int16_t reserved, DBHANDLE* statement);

/* Dialog procedure of the "Optionen öffnen" dialogs: 0 for messages it leaves to the default
   handling. */
int16_t BDBOPDLG(KRHWND dialog, uint16_t message, uint16_t wParam, intptr_t lParam);
/* Dialog procedure of the "Optionen speichern" dialogs: as BDBOPDLG. */
int16_t BDBSVDLG(KRHWND dialog, uint16_t message, uint16_t wParam, intptr_t lParam);
/* Message-filter hook while a driver dialog is open: F1 sends the help command to the dialog;
   lParam is the address of the platform's message record; else the next hook's result. */
int32_t BUTHOOK(int16_t code, uint16_t wParam, intptr_t lParam);
/* Library exit procedure: returns 1 and does nothing else (nothing on Linux calls it). */
int16_t WEP(int16_t code);

/* Prepares and runs text at once: results as DBPREPARE. (type chosen: as DBPREPARE) */
int16_t DBEXECIMMEDIATE(DBHANDLE connection,
                        const char* text,
                        int16_t textLength,
                        DBHANDLE* statement);

#pragma GCC visibility pop

#ifdef __cplusplus
}
#endif

#endif /* KRDBF_DRIVER_H */
