/* A scripted database driver for KRLIB's tests. One source, built into several libraries
   whose compile definitions choose the interface version they answer, whether they export
   DBGETCAPABILITY, whether DBCONNECT refuses, and what their message queue holds. Every
   entry point counts its calls (a driver built with TDRV_NO_CONTEXT lacks the optional
   DBCONTEXT); the TDRV_* exports let a test read the counts and script
   the answers. A driver built with TDRV_STATEMENTS runs statements over a result the test
   scripts (columns, rows, cells, NULLs, failing fetches); with TDRV_FORWARD_ONLY it fetches
   only the next row and says so (capability 9 answers 0), so that the client keeps a fetch
   log to scroll. */
#include <stdint.h>
#include <string.h>

#include "krdbf_driver.h"
#include "krutil.h"

#ifndef TDRV_VERSION
/* Only the starting value: TDRV_SETVERSION can replace it at run time, before the client asks. */
#define TDRV_VERSION 0x00050001u
#endif

#pragma GCC visibility push(default)
/* These exports stay visible even when the library is built with hidden symbols. What they script
   lives in static variables, so it applies to the whole loaded library, not to one connection, and
   holds until it is set again or the library is unloaded. */
int32_t TDRV_CALLCOUNT(const char* entryPoint);
void TDRV_SETVERSION(uint32_t version);
void TDRV_SETCONTEXTRESULT(int16_t result);
void TDRV_SETCLOSERESULT(int16_t result);
void TDRV_SETOPTIONRESULT(int16_t result);
void TDRV_QUEUE(int16_t kind, int32_t native, const char* text);
int16_t TDRV_LASTMODE(void);
const char* TDRV_LASTCONNECT(void);
int32_t TDRV_LASTOPTION(void);
int32_t TDRV_LASTCAPABILITYCONNECTION(void);
#pragma GCC visibility pop

/* kMaxText includes the terminator, so a queued message or connect string keeps at most 1023
   characters. */
enum { kMaxQueue = 8, kMaxText = 1024 };

typedef struct {
    const char* name;
    int32_t count;
} Counter;

/* The entry with the NULL name ends the loops over the table. A name missing here is not counted,
   and asking for it gives -1. */
static Counter counters[] = {
    {"DBGETCAPABILITY", 0}, {"DBCONNECT", 0},       {"DBCLOSE", 0},     {"DBERROR", 0},
    {"DBSETOPTION", 0},     {"DBCONTEXT", 0},       {"DBGETOPTION", 0}, {"DBGETINFO", 0},
    {"DBPREPARE", 0},       {"DBEXECIMMEDIATE", 0}, {"DBEXECUTE", 0},   {"DBSETPARAM", 0},
    {"DBNUMCOLS", 0},       {"DBDESCRIBECOL", 0},   {"DBBINDCOL", 0},   {"DBFETCH", 0},
    {"DBGETDATA", 0},       {"DBCOUNT", 0},         {"DBENDSTMT", 0},   {NULL, 0},
};

static uint32_t version = TDRV_VERSION;
static int16_t contextResult = 0;
static int16_t closeResult = 0;
static int16_t optionResult = 0;
static int16_t lastMode = 0;
static char lastConnect[kMaxText];
static int32_t lastOption = 0;
/* -1 until a client asks for the version, so a test can tell "never asked" from "asked with
   connection 0". */
static int32_t lastCapabilityConnection = -1;
#ifndef TDRV_REFUSE
/* Handles start well above 0 because the entry points that check their connection take 0 as none
   and answer -6. A refusing build never hands one out, so the variable is left out there. */
static DBHANDLE nextConnection = 1000;
#endif

typedef struct {
    int16_t kind;
    int32_t native;
    char text[kMaxText];
} Message;

/* Oldest message first, at index 0. The queue is shared by all connections of the library. */
static Message queue[kMaxQueue];
static int queued = 0;

static void Count(const char* name) {
    for (Counter* counter = counters; counter->name != NULL; ++counter) {
        if (strcmp(counter->name, name) == 0) {
            ++counter->count;
        }
    }
}

/* 0 means known but not called; -1 means that the table has no such entry point, which catches a
   misspelt name in a test. */
int32_t TDRV_CALLCOUNT(const char* entryPoint) {
    for (Counter* counter = counters; counter->name != NULL; ++counter) {
        if (strcmp(counter->name, entryPoint) == 0) {
            return counter->count;
        }
    }
    return -1;
}

void TDRV_SETVERSION(uint32_t value) {
    version = value;
}

/* The scripted result applies to calls with a nonzero connection; connection 0 still answers -6.
   The same holds for the close and option results below. */
void TDRV_SETCONTEXTRESULT(int16_t result) {
    contextResult = result;
}

void TDRV_SETCLOSERESULT(int16_t result) {
    closeResult = result;
}

void TDRV_SETOPTIONRESULT(int16_t result) {
    optionResult = result;
}

int16_t TDRV_LASTMODE(void) {
    return lastMode;
}

/* Points into the driver's own buffer, which the next DBCONNECT overwrites, so a test that wants
   to compare two connects has to copy the text. */
const char* TDRV_LASTCONNECT(void) {
    return lastConnect;
}

int32_t TDRV_LASTOPTION(void) {
    return lastOption;
}

int32_t TDRV_LASTCAPABILITYCONNECTION(void) {
    return lastCapabilityConnection;
}

/* A message arriving while eight are waiting is dropped without notice. The terminator is set by
   hand because strncpy writes none when the text fills the whole length. */
void TDRV_QUEUE(int16_t kind, int32_t native, const char* text) {
    if (queued < kMaxQueue) {
        queue[queued].kind = kind;
        queue[queued].native = native;
        strncpy(queue[queued].text, text, kMaxText - 1);
        queue[queued].text[kMaxText - 1] = '\0';
        ++queued;
    }
}

#ifdef TDRV_CRLF_QUEUE
/* The messages a failing DBCONTEXT leaves: two one-letter texts, each ended by CR LF. */
__attribute__((constructor)) static void QueueCrLfMessages(void) {
    /* Runs when the library is loaded, before a client can call anything. The line ends belong to
       the text and are delivered with it, so each message is three bytes long. */
    TDRV_QUEUE(4, 11, "a\r\n");
    TDRV_QUEUE(5, 22, "b\r\n");
    contextResult = 3;
}
#endif

#ifdef TDRV_STATEMENTS
#ifdef TDRV_FORWARD_ONLY
static uint32_t scroll = 0;
#else
/* Bits answered for capability 9. They only describe the driver: which fetch types DBFETCH accepts
   is fixed in its own code, so changing them lets a test make the two disagree. */
static uint32_t scroll = 0x1F;
#endif
static uint32_t prepares = 1;
static uint32_t nameCapability = 10;
#endif

#ifndef TDRV_NO_CAPABILITY
/* Capabilities not listed answer 0. The connection is recorded only for the version question, so
   that a test can see which handle the client used for it. */
uint32_t DBGETCAPABILITY(DBHANDLE connection, int16_t capability, uint32_t item) {
    Count("DBGETCAPABILITY");
    if (capability == 12 && item == 26) {
        lastCapabilityConnection = (int32_t)connection;
        return version;
    }
#ifdef TDRV_STATEMENTS
    if (capability == 2 && item == 1) {
        return prepares;
    }
    if (capability == 9) {
        /* Item 0 asks for the whole set, another item for its bits alone: with 0x1F set, item 4
           gives 4 and item 0x20 gives 0. */
        return item != 0 ? scroll & item : scroll;
    }
    if (capability == 12 && item == 15) {
        return nameCapability;
    }
#endif
    /* Reached with this pair only in builds without statements; the others have already answered
       with the scripted value above. */
    if (capability == 2 && item == 1) {
        return 1;
    }
    return 0;
}
#endif

int16_t DBCONNECT(KrMailbox* mailbox,
                  int16_t mode,
                  const char* connect,
                  int16_t connectLength,
                  int32_t reserved,
                  int16_t* reserved2) {
    (void)connectLength;
    (void)reserved;
    (void)reserved2;
    /* The call is counted and its mode and text are kept before anything can fail, so a test can
       inspect a refused connect as well. */
    Count("DBCONNECT");
    lastMode = mode;
    /* The length argument is ignored, so the text has to end in a zero byte. A null pointer is
       kept as an empty string. */
    strncpy(lastConnect, connect != NULL ? connect : "", kMaxText - 1);
    lastConnect[kMaxText - 1] = '\0';
    if (mailbox == NULL) {
        return -6;
    }
#ifdef TDRV_REFUSE
    {
        static const char text[] = "Anmeldung f\xfcr Benutzer abgelehnt";
        mailbox->errorKind = 7;
        mailbox->nativeError = 4711;
        /* Allocated with KRUTIL's MEMALLOC and handed over in the mailbox; the driver keeps no
           pointer and never frees it. If the allocation fails, the error kind and native number
           are still there without a text. */
        mailbox->message = (char*)MEMALLOC(NULL, sizeof text);
        if (mailbox->message != NULL) {
            memcpy(mailbox->message, text, sizeof text);
        }
        return 3;
    }
#else
    /* Numbers are not reused after a close, so two connections of one run can always be told
       apart. */
    mailbox->connection = nextConnection++;
    return 0;
#endif
}

/* Open connections are not tracked: a second close of the same handle answers like the first. */
int16_t DBCLOSE(DBHANDLE connection) {
    Count("DBCLOSE");
    return connection == 0 ? -6 : closeResult;
}

/* Takes one message off the queue per call, so a client collects them by calling until -5 says
   that none is left. */
int16_t DBERROR(DBHANDLE connection,
                DBHANDLE statement,
                int16_t* errorClass,
                int32_t* errorNumber,
                char* buffer,
                int16_t* bufferLength) {
    (void)statement;
    Count("DBERROR");
    if (connection == 0) {
        return -6;
    }
    if (queued == 0) {
        return -5;
    }
    {
        /* bufferLength comes in as the room and goes out as the bytes written, without a
           terminator. A text that does not fit is cut and its rest is lost, as the message leaves
           the queue anyway: "a\r\n" into two bytes gives "a\r". */
        size_t length = strlen(queue[0].text);
        if (length > (size_t)*bufferLength) {
            length = (size_t)*bufferLength;
        }
        memcpy(buffer, queue[0].text, length);
        *bufferLength = (int16_t)length;
        *errorClass = queue[0].kind;
        *errorNumber = queue[0].native;
        /* memmove because source and target overlap. queued is at least 1 here, so the size cannot
           go negative; with a single message it is 0 and nothing moves. */
        memmove(&queue[0], &queue[1], sizeof queue[0] * (size_t)(queued - 1));
        --queued;
    }
    return 0;
}

int16_t DBSETOPTION(DBHANDLE connection, DBHANDLE statement, int16_t option, intptr_t value) {
    (void)statement;
    (void)value;
    Count("DBSETOPTION");
    /* Recorded even for connection 0 or when a failure is scripted, so it shows what was asked,
       not what was accepted. */
    lastOption = option;
    return connection == 0 ? -6 : optionResult;
}

int16_t DBGETOPTION(DBHANDLE connection, DBHANDLE statement, int16_t option, int32_t* value) {
    (void)connection;
    (void)statement;
    (void)option;
    Count("DBGETOPTION");
    *value = 0;
    return 0;
}

#ifndef TDRV_NO_CONTEXT
/* Without this function the client finds no such symbol in the library, while its entry in the
   counter table stays and reads 0. */
int16_t DBCONTEXT(DBHANDLE connection,
                  const char* dbName,
                  int16_t nameLength,
                  int16_t reserved,
                  int16_t operation) {
    (void)dbName;
    (void)nameLength;
    (void)reserved;
    (void)operation;
    Count("DBCONTEXT");
    return connection == 0 ? -6 : contextResult;
}
#endif

#ifdef TDRV_STATEMENTS
static char infoName[33] = "TDRV";
#endif

int16_t DBGETINFO(DBHANDLE connection, int16_t infoType, void* buffer, int16_t* length) {
    (void)connection;
    Count("DBGETINFO");
#ifdef TDRV_STATEMENTS
    if (infoType == 1) {
        /* The name without a terminator, as a driver gives it. */
        size_t size = strlen(infoName);
        if (size > (size_t)*length) {
            size = (size_t)*length;
        }
        memcpy(buffer, infoName, size);
        *length = (int16_t)size;
        return 0;
    }
#else
    (void)infoType;
    (void)buffer;
#endif
    *length = 0;
    /* For other kinds of information the driver reports success with an empty value, not an error. */
    return 0;
}

#ifdef TDRV_STATEMENTS
/* ---- statements over a scripted result ----------------------------------------------- */

#include <stdlib.h>

/* kMaxColumns is also the width of a row in the cell array, whatever number of columns the result
   has. Statement handles are 5000 plus the slot, so 5000 to 5015. */
enum { kMaxColumns = 100, kMaxStatements = 16, kMaxParams = 8, kFirstStatement = 5000 };

#pragma GCC visibility push(default)
/* Must come first when a test scripts a result: it clears the column shapes, allocates the cells
   that TDRV_CELL fills and cancels a planned fetch failure. */
void TDRV_RESULT(int16_t columns, int32_t rows);
void TDRV_COLUMN(
    int16_t column, const char* name, int16_t dbType, int16_t valueType, uint32_t valueWidth);
void TDRV_CELL(int32_t row, int16_t column, const void* bytes, int32_t length);
void TDRV_SETSCROLL(uint32_t value);
void TDRV_SETPREPARES(uint32_t value);
void TDRV_SETNAMELENGTH(uint32_t value);
void TDRV_SETINFONAME(const char* name);
void TDRV_SETMODCOUNT(int32_t count);
void TDRV_FAILFETCH(int32_t row, int16_t result);
void TDRV_SETPREPARERESULT(int16_t result);
void TDRV_SETEXECUTERESULT(int16_t result);
void TDRV_SETENDRESULT(int16_t result);
const char* TDRV_LASTSQL(void);
int32_t TDRV_PARAMCOUNT(void);
const char* TDRV_PARAM(int32_t number);
int32_t TDRV_OPENSTATEMENTS(void);
void TDRV_RESETCOUNTS(void);
#pragma GCC visibility pop

typedef struct {
    char name[64];
    int16_t dbType;
    int16_t valueType;
    uint32_t valueWidth;
} ColumnShape;

/* A length of 0 is an empty value and differs from NULL. Bytes are a heap copy owned by the cell,
   present only for a positive length. */
typedef struct {
    uint8_t* bytes;
    int32_t length; /* -2 NULL */
} Cell;

/* Position and bindings of one open statement; the rows themselves are shared by all of them.
   current is 0 before the first fetch, and reached is the highest row seen so far. The piece
   fields remember how far DBGETDATA has read into one column of the current row. */
typedef struct {
    int used;
    int32_t current;
    int32_t reached;
    void* bound[kMaxColumns];
    int32_t* boundLength[kMaxColumns];
    int32_t boundSize[kMaxColumns];
    int16_t pieceColumn;
    int32_t pieceOffset;
} TestStatement;

static ColumnShape columnShapes[kMaxColumns];
static int16_t resultColumns = 0;
static int32_t resultRows = 0;
static Cell* cells = NULL;
static int32_t modCount = 0;
static int32_t failRow = 0;
static int16_t failResult = 0;
static int16_t prepareResult = 0;
static int16_t executeResult = 0;
static int16_t endResult = 0;
static char* lastSql = NULL;
static char* params[kMaxParams];
static int32_t paramCount = 0;
static TestStatement statements[kMaxStatements];

/* Rows and columns count from 1, so row 2, column 3 is element 100 + 2 = 102. Nothing is checked
   here: callers pass a row within the result and a column up to kMaxColumns. */
static Cell* CellAt(int32_t row, int16_t column) {
    return &cells[(size_t)(row - 1) * kMaxColumns + (size_t)(column - 1)];
}

/* Walks the array by resultRows, so it has to run before that number changes; TDRV_RESULT calls it
   first for this reason. */
static void FreeCells(void) {
    int32_t index;
    if (cells != NULL) {
        for (index = 0; index < resultRows * kMaxColumns; ++index) {
            free(cells[index].bytes);
        }
        free(cells);
        cells = NULL;
    }
}

void TDRV_RESULT(int16_t columns, int32_t rows) {
    int32_t index;
    FreeCells();
    memset(columnShapes, 0, sizeof columnShapes);
    resultColumns = columns;
    resultRows = rows;
    /* Room for at least one row, so that an empty result does not ask calloc for zero bytes. */
    cells = (Cell*)calloc((size_t)(rows > 0 ? rows : 1) * kMaxColumns, sizeof(Cell));
    /* Zeroed cells would read as empty values. Marking them NULL means that a test scripts only
       the cells it cares about. */
    for (index = 0; index < rows * kMaxColumns; ++index) {
        cells[index].length = -2;
    }
    failRow = 0;
    failResult = 0;
}

void TDRV_COLUMN(
    int16_t column, const char* name, int16_t dbType, int16_t valueType, uint32_t valueWidth) {
    ColumnShape* shape = &columnShapes[column - 1];
    /* Copies at most 63 characters; the last byte is still zero from the memset in TDRV_RESULT and
       ends the name. */
    strncpy(shape->name, name, sizeof shape->name - 1);
    shape->dbType = dbType;
    shape->valueType = valueType;
    shape->valueWidth = valueWidth;
}

/* The value is copied, so the test may drop its own bytes afterwards. For NULL, length is -2 and
   bytes is not read. Setting a cell twice frees the earlier copy. */
void TDRV_CELL(int32_t row, int16_t column, const void* bytes, int32_t length) {
    Cell* cell = CellAt(row, column);
    free(cell->bytes);
    cell->bytes = NULL;
    cell->length = length;
    if (length > 0) {
        cell->bytes = (uint8_t*)malloc((size_t)length);
        memcpy(cell->bytes, bytes, (size_t)length);
    }
}

void TDRV_SETSCROLL(uint32_t value) {
    scroll = value;
}

void TDRV_SETPREPARES(uint32_t value) {
    prepares = value;
}

void TDRV_SETNAMELENGTH(uint32_t value) {
    nameCapability = value;
}

void TDRV_SETINFONAME(const char* name) {
    strncpy(infoName, name, sizeof infoName - 1);
    infoName[sizeof infoName - 1] = '\0';
}

void TDRV_SETMODCOUNT(int32_t count) {
    modCount = count;
}

/* Plans a failure for one fetch of this row; DBFETCH forgets it once it has struck. */
void TDRV_FAILFETCH(int32_t row, int16_t result) {
    failRow = row;
    failResult = result;
}

void TDRV_SETPREPARERESULT(int16_t result) {
    prepareResult = result;
}

void TDRV_SETEXECUTERESULT(int16_t result) {
    executeResult = result;
}

void TDRV_SETENDRESULT(int16_t result) {
    endResult = result;
}

const char* TDRV_LASTSQL(void) {
    return lastSql != NULL ? lastSql : "";
}

int32_t TDRV_PARAMCOUNT(void) {
    return paramCount;
}

const char* TDRV_PARAM(int32_t number) {
    return number >= 1 && number <= paramCount ? params[number - 1] : NULL;
}

/* used is 0 or 1, so the sum is the number of statements the client has not ended, which lets a
   test find a leaked one. */
int32_t TDRV_OPENSTATEMENTS(void) {
    int32_t open = 0;
    int index;
    for (index = 0; index < kMaxStatements; ++index) {
        open += statements[index].used;
    }
    return open;
}

/* Clears the counts alone; scripted results, rows and open statements stay as they are. */
void TDRV_RESETCOUNTS(void) {
    Counter* counter;
    for (counter = counters; counter->name != NULL; ++counter) {
        counter->count = 0;
    }
}

/* What the script holds goes when the library is unloaded. */
__attribute__((destructor)) static void FreeScript(void) {
    int32_t index;
    FreeCells();
    free(lastSql);
    lastSql = NULL;
    for (index = 0; index < paramCount; ++index) {
        free(params[index]);
    }
    paramCount = 0;
}

/* Gives NULL for a handle outside the slots or one already ended. Slots are reused, so an old
   handle becomes valid again once a new statement takes its place. */
static TestStatement* Find(DBHANDLE statement) {
    if (statement < kFirstStatement || statement >= kFirstStatement + kMaxStatements) {
        return NULL;
    }
    return statements[statement - kFirstStatement].used ? &statements[statement - kFirstStatement]
                                                        : NULL;
}

static int16_t MakeStatement(const char* text, DBHANDLE* statement) {
    int index;
    free(lastSql);
    /* Kept before the scripted result is looked at, so TDRV_LASTSQL also shows a statement that
       was refused. The text has to be zero-terminated, as the callers ignore its length. */
    lastSql = (char*)malloc(strlen(text) + 1);
    strcpy(lastSql, text);
    *statement = 0;
    /* 3 refuses outright and leaves the handle 0. Another nonzero result is returned along with a
       live statement, which the client then has to end. */
    if (prepareResult == 3) {
        return 3;
    }
    for (index = 0; index < kMaxStatements; ++index) {
        if (!statements[index].used) {
            /* Zeroing puts the position before the first row and drops the bindings of the slot's
               last user. */
            memset(&statements[index], 0, sizeof statements[index]);
            statements[index].used = 1;
            *statement = (DBHANDLE)(kFirstStatement + index);
            return prepareResult;
        }
    }
    return -3;
}

int16_t DBPREPARE(DBHANDLE connection, const char* text, int16_t textLength, DBHANDLE* statement) {
    (void)textLength;
    Count("DBPREPARE");
    if (connection == 0) {
        return -6;
    }
    return MakeStatement(text, statement);
}

int16_t DBEXECIMMEDIATE(DBHANDLE connection,
                        const char* text,
                        int16_t textLength,
                        DBHANDLE* statement) {
    (void)textLength;
    Count("DBEXECIMMEDIATE");
    if (connection == 0) {
        return -6;
    }
    /* Shares the path of DBPREPARE, so its answer is the scripted prepare result; the execute
       result plays no part here. */
    return MakeStatement(text, statement);
}

int16_t DBSETPARAM(DBHANDLE statement,
                   int16_t ioType,
                   int16_t parameter,
                   int16_t valueType,
                   int16_t sqlType,
                   uint32_t precision,
                   int32_t scale,
                   const void* value,
                   uint16_t valueLength) {
    (void)ioType;
    (void)valueType;
    (void)sqlType;
    (void)precision;
    (void)scale;
    Count("DBSETPARAM");
    if (Find(statement) == NULL) {
        return -6;
    }
    /* Parameters have to arrive in the order 1, 2, 3 and so on, up to eight. Setting one again is
       refused until a DBENDSTMT clears the list. */
    if (parameter != paramCount + 1 || paramCount >= kMaxParams) {
        return -100;
    }
    /* One byte more than the value, for the terminator that lets TDRV_PARAM hand it out as a
       string. */
    params[paramCount] = (char*)malloc((size_t)valueLength + 1);
    memcpy(params[paramCount], value, valueLength);
    params[paramCount][valueLength] = '\0';
    ++paramCount;
    return 0;
}

int16_t DBEXECUTE(DBHANDLE statement) {
    Count("DBEXECUTE");
    /* Only gives the scripted answer: executing again does not rewind the rows. */
    return Find(statement) == NULL ? -6 : executeResult;
}

int16_t DBNUMCOLS(DBHANDLE statement) {
    Count("DBNUMCOLS");
    return Find(statement) == NULL ? -6 : resultColumns;
}

int16_t DBDESCRIBECOL(DBHANDLE statement,
                      int16_t column,
                      char* name,
                      int16_t* nameLength,
                      int16_t* dbType,
                      uint32_t* dbWidth,
                      int16_t* valueType,
                      uint32_t* valueWidth,
                      int16_t* nullable) {
    const ColumnShape* shape;
    size_t length;
    Count("DBDESCRIBECOL");
    if (Find(statement) == NULL) {
        return -6;
    }
    /* -101 says that the statement has no result columns at all, -100 that this column number is
       out of range. With no columns the second test would refuse everything, so the order keeps
       the two apart. */
    if (resultColumns == 0) {
        return -101;
    }
    if (column < 1 || column > resultColumns) {
        return -100;
    }
    shape = &columnShapes[column - 1];
    length = strlen(shape->name);
    /* As with messages, the name is cut to the caller's room and written without a terminator; its
       length goes back through nameLength. */
    if (length > (size_t)*nameLength) {
        length = (size_t)*nameLength;
    }
    memcpy(name, shape->name, length);
    *nameLength = (int16_t)length;
    *dbType = shape->dbType;
    *dbWidth = shape->valueWidth;
    *valueType = shape->valueType;
    *valueWidth = shape->valueWidth;
    *nullable = -1;
    return 0;
}

int16_t DBBINDCOL(DBHANDLE statement,
                  int16_t column,
                  int16_t reserved,
                  void* buffer,
                  int32_t* length,
                  int16_t reserved2) {
    TestStatement* found = Find(statement);
    (void)reserved;
    (void)reserved2;
    Count("DBBINDCOL");
    if (found == NULL) {
        return -6;
    }
    if (column < 1 || column > resultColumns) {
        return -100;
    }
    found->bound[column - 1] = buffer;
    found->boundLength[column - 1] = length;
    /* The room is read from length now and kept, because a fetch writes the delivered length into
       the same variable. A null buffer removes the binding. Buffer and length have to stay valid
       until then, as DBFETCH writes through both. */
    found->boundSize[column - 1] = buffer != NULL ? *length : 0;
    return 0;
}

/* Delivers the column of the current row from offset into buffer of size bytes. */
static int32_t Deliver(TestStatement* statement,
                       int16_t column,
                       void* buffer,
                       int32_t size,
                       int32_t offset,
                       int32_t* length) {
    /* Length tells the outcome: -2 for NULL, -1 when more is left, otherwise the bytes delivered.
       For ten bytes read four at a time, offset 4 leaves six, so four are copied and length is -1;
       offset 8 leaves two and length is 2. The return value is the number of bytes copied. */
    const Cell* cell = CellAt(statement->current, column);
    int32_t remaining;
    int32_t count;
    if (cell->length == -2) {
        *length = -2;
        return 0;
    }
    /* One call delivers at most 65535 bytes; a longer value comes back with -1 even if the buffer
       had room for all of it. */
    if (size > 65535) {
        size = 65535;
    }
    remaining = cell->length - offset;
    if (remaining < 0) {
        remaining = 0;
    }
    /* Without room the call is a question for the size: the full length is reported and nothing
       copied, so the position in the value does not move. */
    if (size <= 0) {
        *length = cell->length;
        return 0;
    }
    count = size < remaining ? size : remaining;
    memcpy(buffer, cell->bytes + offset, (size_t)count);
    *length = count < remaining ? -1 : count;
    return count;
}

int16_t DBFETCH(DBHANDLE statement,
                int16_t fetchType,
                int32_t rowCountArgument,
                int32_t rowArgument,
                int32_t* found) {
    TestStatement* current = Find(statement);
    int32_t target;
    int16_t column;
    (void)rowCountArgument;
    Count("DBFETCH");
    *found = 0;
    if (current == NULL) {
        return -6;
    }
    if (resultColumns == 0) {
        return -101;
    }
#ifdef TDRV_FORWARD_ONLY
    /* Next row is the only fetch this build knows, which forces the client to scroll in its own
       log. */
    if (fetchType != 1) {
        return -103;
    }
#endif
    /* Type 1 is the next row, 2 the first, 4 the previous, 5 an absolute row and 6 a step from the
       current one. From row 3, type 6 with -2 aims at row 1. */
    switch (fetchType) {
        case 1:
            target = current->current + 1;
            break;
        case 2:
            target = 1;
            break;
        case 4:
            target = current->current - 1;
            break;
        case 5:
            target = rowArgument;
            break;
        case 6:
            target = current->current + rowArgument;
            break;
        default:
            return -103;
    }
    /* Strikes before the position moves and then clears itself, so repeating the same fetch
       delivers the row. */
    if (failRow != 0 && target == failRow) {
        int16_t result = failResult;
        failRow = 0;
        return result;
    }
    /* Outside the result the position stays on the last row delivered. Running over the end still
       counts all rows as reached, which DBCOUNT then reports. */
    if (target < 1 || target > resultRows) {
        if (target > resultRows) {
            current->reached = resultRows;
        }
        return -5;
    }
    current->current = target;
    if (target > current->reached) {
        current->reached = target;
    }
    *found = 1;
    for (column = 1; column <= resultColumns; ++column) {
        if (current->bound[column - 1] != NULL) {
            Deliver(current, column, current->bound[column - 1], current->boundSize[column - 1], 0,
                    current->boundLength[column - 1]);
        }
    }
    /* A new row starts its columns from the beginning; without this DBGETDATA would continue at an
       offset that belongs to the row before. */
    current->pieceColumn = 0;
    current->pieceOffset = 0;
    return 0;
}

int16_t DBGETDATA(DBHANDLE statement, int16_t column, void* buffer, int32_t* length) {
    TestStatement* current = Find(statement);
    int32_t offset;
    int32_t size;
    Count("DBGETDATA");
    if (current == NULL) {
        return -6;
    }
    if (resultColumns == 0) {
        return -101;
    }
    if (column < 1 || column > resultColumns) {
        return -100;
    }
    if (current->current == 0) {
        return -102;
    }
    /* Asking for the same column again continues where the last piece ended. Turning to another
       column starts that one at 0 and forgets the first one's offset. */
    offset = current->pieceColumn == column ? current->pieceOffset : 0;
    /* Taken out first because Deliver overwrites length with its outcome. */
    size = *length;
    current->pieceColumn = column;
    current->pieceOffset = offset + Deliver(current, column, buffer, size, offset, length);
    return 0;
}

int32_t DBCOUNT(DBHANDLE statement) {
    TestStatement* current = Find(statement);
    Count("DBCOUNT");
    if (current == NULL) {
        return -6;
    }
    /* With columns this is the number of rows reached, not the size of the result: after two
       fetches of five rows it is 2. Without columns it is the scripted count of changed rows. */
    return resultColumns == 0 ? modCount : current->reached;
}

int16_t DBENDSTMT(DBHANDLE statement, int16_t option) {
    TestStatement* current = Find(statement);
    int32_t index;
    (void)option;
    Count("DBENDSTMT");
    if (current == NULL) {
        return -6;
    }
    /* A scripted failure leaves the statement open with its parameters, so it still shows in
       TDRV_OPENSTATEMENTS. */
    if (endResult != 0) {
        return endResult;
    }
    current->used = 0;
    /* The parameter list belongs to the library, not to a statement, so ending one statement
       clears it for all. */
    for (index = 0; index < paramCount; ++index) {
        free(params[index]);
    }
    paramCount = 0;
    return 0;
}
#endif

#ifdef TDRV_ALL_ENTRY_POINTS
/* Every other entry point a client binds, so that a test can check that each of the 23 is
   bound under its own name. None of them is called by the binding tests; each refuses. */
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC visibility push(default)
void DBNUMPARAMS(void);
void DBDATABASES(void);
void DBTABLES(void);
#pragma GCC visibility pop

int16_t DBGETTYPEINFO(DBHANDLE connection, int16_t reserved, DBHANDLE* statement) {
    /* These refusals do not call Count, so their counters stay at 0 even if one is called, and
       output arguments are left untouched. */
    return -1;
}

/* The statement section above defines this name too, as it does others below, so a library is
   built with one of the two sections and never both. */
int16_t DBPREPARE(DBHANDLE connection, const char* text, int16_t textLength, DBHANDLE* statement) {
    return -1;
}

void DBNUMPARAMS(void) {}

int16_t DBSETPARAM(DBHANDLE statement,
                   int16_t ioType,
                   int16_t parameter,
                   int16_t valueType,
                   int16_t sqlType,
                   uint32_t precision,
                   int32_t scale,
                   const void* value,
                   uint16_t valueLength) {
    return -1;
}

int16_t DBEXECUTE(DBHANDLE statement) {
    return -1;
}

int16_t DBEXECIMMEDIATE(DBHANDLE connection,
                        const char* text,
                        int16_t textLength,
                        DBHANDLE* statement) {
    return -1;
}

int16_t DBNUMCOLS(DBHANDLE statement) {
    return -1;
}

int16_t DBDESCRIBECOL(DBHANDLE statement,
                      int16_t column,
                      char* name,
                      int16_t* nameLength,
                      int16_t* dbType,
                      uint32_t* dbWidth,
                      int16_t* valueType,
                      uint32_t* valueWidth,
                      int16_t* nullable) {
    return -1;
}

int16_t DBBINDCOL(DBHANDLE statement,
                  int16_t column,
                  int16_t reserved,
                  void* buffer,
                  int32_t* length,
                  int16_t reserved2) {
    return -1;
}

int16_t DBFETCH(DBHANDLE statement,
                int16_t fetchType,
                int32_t rowCountArgument,
                int32_t rowArgument,
                int32_t* found) {
    return -1;
}

int16_t DBGETDATA(DBHANDLE statement, int16_t column, void* buffer, int32_t* length) {
    return -1;
}

int32_t DBCOUNT(DBHANDLE statement) {
    return -1;
}

int16_t DBENDSTMT(DBHANDLE statement, int16_t option) {
    return -1;
}

int16_t DBTRANSACT(DBHANDLE connection, int16_t operation) {
    return -1;
}

void DBDATABASES(void) {}

void DBTABLES(void) {}

int16_t DBCOLUMNS(DBHANDLE connection,
                  const char* qualifier,
                  int16_t qualifierLength,
                  const char* table,
                  int16_t tableLength,
                  const char* reserved1,
                  int16_t reserved1Length,
                  const char* reserved2,
                  int16_t reserved2Length,
                  DBHANDLE* statement) {
    /* Returns without setting the statement handle, so a caller must look at the result before
       using it. */
    return -1;
}

#pragma GCC diagnostic pop
#endif
