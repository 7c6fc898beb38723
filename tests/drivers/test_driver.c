/* A scripted database driver for KRLIB's tests. One source, built into several libraries
   whose compile definitions choose the interface version they answer, whether they export
   DBGETCAPABILITY, whether DBCONNECT refuses, and what their message queue holds. Every
   entry point counts its calls (a driver built with TDRV_NO_CONTEXT lacks the optional
   DBCONTEXT); the TDRV_* exports let a test read the counts and script
   the answers. */
#include <stdint.h>
#include <string.h>

#include "krdbf_driver.h"
#include "krutil.h"

#ifndef TDRV_VERSION
#define TDRV_VERSION 0x00050001u
#endif

#pragma GCC visibility push(default)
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

enum { kMaxQueue = 8, kMaxText = 1024 };

typedef struct {
    const char* name;
    int32_t count;
} Counter;

static Counter counters[] = {
    {"DBGETCAPABILITY", 0}, {"DBCONNECT", 0}, {"DBCLOSE", 0},     {"DBERROR", 0},
    {"DBSETOPTION", 0},     {"DBCONTEXT", 0}, {"DBGETOPTION", 0}, {NULL, 0},
};

static uint32_t version = TDRV_VERSION;
static int16_t contextResult = 0;
static int16_t closeResult = 0;
static int16_t optionResult = 0;
static int16_t lastMode = 0;
static char lastConnect[kMaxText];
static int32_t lastOption = 0;
static int32_t lastCapabilityConnection = -1;
#ifndef TDRV_REFUSE
static DBHANDLE nextConnection = 1000;
#endif

typedef struct {
    int16_t kind;
    int32_t native;
    char text[kMaxText];
} Message;

static Message queue[kMaxQueue];
static int queued = 0;

static void Count(const char* name) {
    for (Counter* counter = counters; counter->name != NULL; ++counter) {
        if (strcmp(counter->name, name) == 0) {
            ++counter->count;
        }
    }
}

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

const char* TDRV_LASTCONNECT(void) {
    return lastConnect;
}

int32_t TDRV_LASTOPTION(void) {
    return lastOption;
}

int32_t TDRV_LASTCAPABILITYCONNECTION(void) {
    return lastCapabilityConnection;
}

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
    TDRV_QUEUE(4, 11, "a\r\n");
    TDRV_QUEUE(5, 22, "b\r\n");
    contextResult = 3;
}
#endif

#ifndef TDRV_NO_CAPABILITY
uint32_t DBGETCAPABILITY(DBHANDLE connection, int16_t capability, uint32_t item) {
    Count("DBGETCAPABILITY");
    if (capability == 12 && item == 26) {
        lastCapabilityConnection = (int32_t)connection;
        return version;
    }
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
    Count("DBCONNECT");
    lastMode = mode;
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
        mailbox->message = (char*)MEMALLOC(NULL, sizeof text);
        if (mailbox->message != NULL) {
            memcpy(mailbox->message, text, sizeof text);
        }
        return 3;
    }
#else
    mailbox->connection = nextConnection++;
    return 0;
#endif
}

int16_t DBCLOSE(DBHANDLE connection) {
    Count("DBCLOSE");
    return connection == 0 ? -6 : closeResult;
}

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
        size_t length = strlen(queue[0].text);
        if (length > (size_t)*bufferLength) {
            length = (size_t)*bufferLength;
        }
        memcpy(buffer, queue[0].text, length);
        *bufferLength = (int16_t)length;
        *errorClass = queue[0].kind;
        *errorNumber = queue[0].native;
        memmove(&queue[0], &queue[1], sizeof queue[0] * (size_t)(queued - 1));
        --queued;
    }
    return 0;
}

int16_t DBSETOPTION(DBHANDLE connection, DBHANDLE statement, int16_t option, intptr_t value) {
    (void)statement;
    (void)value;
    Count("DBSETOPTION");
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

int16_t DBGETINFO(DBHANDLE connection, int16_t infoType, void* buffer, int16_t* length) {
    (void)connection;
    (void)infoType;
    (void)buffer;
    *length = 0;
    return 0;
}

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
    return -1;
}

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
    return -1;
}

#pragma GCC diagnostic pop
#endif
