/* KRLIB through its C interface only: the test loads libkrlib.so from KR_LIB_DIR with dlopen
   and calls the exports by name, as an application written in C would. It connects through
   the scripted test drivers of the same folder, uses threads as tasks, and compares German
   texts as the 1252 bytes an application receives. It runs queries over tables it scripts
   in the statement drivers: rows, values through masks, bound columns, long values in
   pieces, scrolling and counting through the fetch log of the forward-only driver. Exit
   status 0 when every check holds. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <pthread.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "kr_types.h"
#include "tests/support/c_api_check.h"

/* Checks the exported C functions of KRLIB against drivers whose answers the test controls. main
   binds the exports into the static function pointers below, and the test functions then call
   through them in a fixed order. That order matters, because error numbers and message texts
   outlive the call that set them and some tests read what an earlier one left. The statement tests
   hold a driver library open themselves, fill in its table, and then let KRLIB connect to the same
   loaded instance. Failed checks are counted, and main turns the count into the exit status. */
typedef int16_t (*ErrFn)(void);
typedef int32_t (*DbErrFn)(void);
typedef const char* (*ErrMsgFn)(void);
typedef void (*ErrMsgBufFn)(char*);
typedef int16_t (*ConnectFn)(const char*);
typedef int16_t (*DisconnectFn)(int16_t);
typedef int16_t (*SetDbFn)(int16_t, const char*);

/* These pointers carry the API's own names so that the tests read like application code. They are
   null until main has called BindExports. */
static ErrFn krErr;
static DbErrFn krDBErr;
static ErrMsgFn krErrMsg;
static ErrMsgBufFn krErrMsgBuf;
static ConnectFn krConnect;
static DisconnectFn krDisconnect;
static SetDbFn krSetDB;

static const char* libraryDir;
/* The literal is split after \xf6 because a hex escape takes in every hex digit that follows, and
   the next letter is an f. */
static const char kText4105[] =
    "Maximale Anzahl aktuell ge\xf6"
    "ffneter Programme erreicht";
static const char kText4107[] =
    "Datenbanktreiber DLL kann nicht ge\xf6"
    "ffnet werden. Mu\xdf im aktuellen Verzeichnis "
    "bzw. im DOS-PFAD stehen.";
static const char kText4101[] = "Verbindungs- oder Anweisungszugriff ist ung\xfcltig.";
static const char kText4113[] =
    "Verkn\xfcpfung mit folgendem Verbindungs-String nicht m\xf6glich: ";

/* The name "tdrv51" becomes "<libraryDir>/libtdrv51.so", so main has to set libraryDir before the
   first call. */
static void DriverPath(char* path, size_t size, const char* name) {
    snprintf(path, size, "%s/lib%s.so", libraryDir, name);
}

/* The driver library if it is loaded in this process (a new reference: dlclose it). */
static void* LoadedDriver(const char* name) {
    char path[4096];
    DriverPath(path, sizeof path, name);
    return dlopen(path, RTLD_NOW | RTLD_NOLOAD);
}

/* The counter lives inside the driver and is looked up on each call, since a driver may have been
   unloaded and loaded again in between. The handle must be a live dlopen reference. */
static int32_t Calls(void* driver, const char* entryPoint) {
    int32_t (*count)(const char*);
    BIND(count, driver, "TDRV_CALLCOUNT");
    return count(entryPoint);
}

/* Reads the message both ways, by pointer and by copy, and wants the same text from each.
   krErrMsgBuf is given no size, so the buffer here has to be large enough for the expected texts. */
static int TextIs(const char* expected) {
    const char* text = krErrMsg();
    char copy[512];
    krErrMsgBuf(copy);
    return text != NULL && strcmp(text, expected) == 0 && strcmp(copy, expected) == 0;
}

/* ---- a task that never called KRLIB reads entry 0 ---- */

static void* FreshTask(void* unused) {
    (void)unused;
    CHECK_EQ(krErr(), 0);
    CHECK(krErrMsg() == NULL);
    {
        /* Starts as "x" so that the empty text afterwards proves krErrMsgBuf wrote to the buffer. */
        char buffer[512] = "x";
        krErrMsgBuf(buffer);
        CHECK(buffer[0] == '\0');
    }
    return NULL;
}

/* Joins at once, so the body runs as a separate task yet never at the same time as its caller. */
static void RunInThread(void* (*body)(void*), void* argument) {
    pthread_t thread;
    CHECK(pthread_create(&thread, NULL, body, argument) == 0);
    pthread_join(thread, NULL);
}

/* ---- a connection the whole way, and the unload at disconnect ---- */

static void TestConnectionTheWholeWay(void) {
    /* TQRV51 does not exist: the second attempt loads TLRV51 (version 5.1). */
    int16_t handle;
    void* driver;
    /* Must hold before the connect, or finding the driver loaded later would not show that
       krConnect loaded it. */
    CHECK(LoadedDriver("tlrv51") == NULL);
    handle = krConnect("DRV=TQRV51;CHARSET=ANSI");
    /* Handles run from 1 to 79; 0 means the connect failed. */
    CHECK(handle > 0 && handle <= 79);
    CHECK_EQ(krErr(), 0);
    /* This takes a reference of the test's own, which lets it call the driver's control functions
       but has to be closed before the unload check. */
    driver = LoadedDriver("tlrv51");
    CHECK(driver != NULL);
    if (driver != NULL) {
        int32_t (*lastOption)(void);
        int16_t (*lastMode)(void);
        const char* (*lastConnect)(void);
        void (*setContext)(int16_t);
        void (*queue)(int16_t, int32_t, const char*);
        BIND(lastOption, driver, "TDRV_LASTOPTION");
        BIND(lastMode, driver, "TDRV_LASTMODE");
        BIND(lastConnect, driver, "TDRV_LASTCONNECT");
        BIND(setContext, driver, "TDRV_SETCONTEXTRESULT");
        BIND(queue, driver, "TDRV_QUEUE");
        CHECK_EQ(Calls(driver, "DBGETCAPABILITY"), 2); /* version (12, 26), then (2, 1) */
        CHECK_EQ(Calls(driver, "DBCONNECT"), 1);
        CHECK_EQ(Calls(driver, "DBSETOPTION"), 1);
        CHECK_EQ(lastOption(), 0x4032);
        /* Without DLG=1 the driver gets mode 1 and the connection string whole, DRV item included.
           TestPromptingDriver checks the other case. */
        CHECK_EQ(lastMode(), 1);
        CHECK(strcmp(lastConnect(), "DRV=TQRV51;CHARSET=ANSI") == 0);

        /* Entry points bound by name: DBCONTEXT serves krSetDB, DBERROR its messages. */
        CHECK_EQ(krSetDB(handle, "DATEN"), 0);
        CHECK_EQ(Calls(driver, "DBCONTEXT"), 1);
        /* Makes DBCONTEXT answer 3 until it is set back, with a queued message of class 4 and
           number 3901. krSetDB returns the raw 3, krErr the class and krDBErr the number, and the
           line end at the end of the text is dropped. */
        setContext(3);
        queue(4, 3901,
              "Datenbank \xe4"
              "ndern nicht m\xf6glich\r\n");
        CHECK_EQ(krSetDB(handle, "DATEN"), 3);
        /* Set back here, or the krSetDB below that expects success would get 3 again. */
        setContext(0);
        CHECK_EQ(krErr(), 4);
        CHECK_EQ(krDBErr(), 3901);
        CHECK(
            TextIs("Datenbank \xe4"
                   "ndern nicht m\xf6glich"));
        CHECK_EQ(krSetDB(handle, "DATEN"), 0);
        CHECK_EQ(krErr(), 0);
        CHECK(
            TextIs("Datenbank \xe4"
                   "ndern nicht m\xf6glich")); /* kept after a success */
        /* Gives back the test's reference, so that KRLIB's own is the last one when the connection
           closes. */
        dlclose(driver);
    }
    CHECK_EQ(krDisconnect(handle), 0);
    driver = LoadedDriver("tlrv51");
    CHECK(driver == NULL); /* unloaded with the connection */
    if (driver != NULL) {
        dlclose(driver);
    }
    /* A closed handle is refused with 4101 and does no further harm. */
    CHECK_EQ(krDisconnect(handle), 4101);
    CHECK(TextIs(kText4101));
}

/* The driver's class 5 and number 22 come through krErr and krDBErr, and the message is expected
   as plain "ab" with no line end in it. */
static void TestMessagesWithLineEnds(void) {
    int16_t handle = krConnect("DRV=tdrvcrlf");
    CHECK(handle != 0);
    CHECK_EQ(krSetDB(handle, "X"), 3);
    CHECK_EQ(krErr(), 5);
    CHECK_EQ(krDBErr(), 22);
    CHECK(TextIs("ab"));
    CHECK_EQ(krDisconnect(handle), 0);
}

static void TestRefusals(void) {
    /* A NULL message means the text is not compared. The key is case-sensitive: "drv=" gives 4109,
       the same code as a null connection string. LOGN=Nobody has no entry in the profile, which
       lists only Sales. The tdrvrefuse case stays last because the check after the loop reads the
       native number it leaves. */
    struct {
        const char* text;
        int16_t code;
        const char* message;
    } cases[] = {
        {"drv=tdrv51", 4109, NULL},
        {"DRV=tdrv50", 4107, kText4107},
        {"DRV=tdrv49", 4107, kText4107},
        {"DRV=tdrvnocap", 4107, kText4107},
        {"LOGN=Nobody", 4107, kText4107},
        {"DRV=tdrvrefuse", 7, "Anmeldung f\xfcr Benutzer abgelehnt"},
    };

    size_t index;
    for (index = 0; index < sizeof cases / sizeof cases[0]; ++index) {
        CHECK_EQ(krConnect(cases[index].text), 0);
        CHECK_EQ(krErr(), cases[index].code);
        /* Compared by hand rather than with CHECK, so that the text actually received can be
           printed; the failure is then added to the count here. */
        if (cases[index].message != NULL && !TextIs(cases[index].message)) {
            fprintf(stderr, "case %s: text \"%s\"\n", cases[index].text, krErrMsg());
            ++failures;
        }
    }
    /* The native number of the last refusal. The failing connects below do not clear it, and
       TestDriverWithoutContext still expects it. */
    CHECK_EQ(krDBErr(), 4711);
    {
        /* 79 characters fit a driver name (no such driver: 4107); an 80th gives 2700 with
           the first 79 after the message. */
        char connect[100];
        char expected[120];
        memcpy(connect, "DRV=", 4);
        memset(connect + 4, 'N', 80);
        /* The name fills offsets 4 to 82, which is 79 characters, and the terminator sits at 83. */
        connect[4 + 79] = '\0';
        CHECK_EQ(krConnect(connect), 0);
        CHECK_EQ(krErr(), 4107);
        /* The terminator moves one place on to offset 84 before the N goes into 83, so the name is
           now 80 characters long. */
        connect[4 + 80] = '\0';
        connect[4 + 79] = 'N';
        CHECK_EQ(krConnect(connect), 0);
        CHECK_EQ(krErr(), 2700);
        /* The precision .79 cuts the name to what the message should show: 15 characters of text
           and 79 of name, which fit the 120 bytes with the terminator. */
        snprintf(expected, sizeof expected, "Token zu gro\xdf: %.79s", connect + 4);
        CHECK(TextIs(expected));
    }
    {
        /* Null pointers where a caller might pass them: no crash, the documented answers. */
        CHECK_EQ(krConnect(NULL), 0);
        CHECK_EQ(krErr(), 4109);
        krErrMsgBuf(NULL);
    }
    {
        char tooLong[600];
        memset(tooLong, 'x', sizeof tooLong);
        /* Copies exactly the 22 characters without a terminator, so the x characters run on to
           offset 512 and make a string of 512 characters. */
        memcpy(tooLong, "DRV=tdrv51;PWD=geheim;", 22);
        tooLong[512] = '\0';
        CHECK_EQ(krConnect(tooLong), 0);
        CHECK_EQ(krErr(), 4113);
        /* The expected text stops after the colon: the connection string, with its PWD value, is
           not repeated in the message. */
        CHECK(TextIs(kText4113));
    }
}

/* DBCONTEXT is optional: a driver without it answers krSetDB with -101, and the native
   number of the refusal before does not linger. */
static void TestDriverWithoutContext(void) {
    int16_t handle = krConnect("DRV=tdrvnoctx");
    CHECK(handle != 0);
    /* Left over from TestRefusals, since a successful krConnect does not reset the native number.
       This test therefore has to run after that one, on the same thread. */
    CHECK_EQ(krDBErr(), 4711);
    CHECK_EQ(krSetDB(handle, "DATEN"), -101);
    CHECK_EQ(krErr(), -101);
    CHECK_EQ(krDBErr(), 0);
    CHECK_EQ(krDisconnect(handle), 0);
}

/* With DLG=1 the driver gets mode 2 and the string without the three KRLIB items. */
static void TestPromptingDriver(void) {
    int16_t handle = krConnect("DRV=tdrv51;DLG=1;CHARSET=ANSI");
    void* driver = LoadedDriver("tdrv51");
    CHECK(handle != 0);
    CHECK(driver != NULL);
    if (driver != NULL) {
        int16_t (*lastMode)(void);
        const char* (*lastConnect)(void);
        BIND(lastMode, driver, "TDRV_LASTMODE");
        BIND(lastConnect, driver, "TDRV_LASTCONNECT");
        CHECK_EQ(lastMode(), 2);
        CHECK(strcmp(lastConnect(), "CHARSET=ANSI") == 0);
        CHECK_EQ(krSetDB(handle, NULL), 0);
        /* The test's reference goes before the disconnect, as in TestConnectionTheWholeWay. */
        dlclose(driver);
    }
    CHECK_EQ(krDisconnect(handle), 0);
}

/* LOGN names a key in section [SQLCONNECT] of KRX.INI. WriteProfile maps Sales to TDRV51, so the
   connect finds a driver although the string has no DRV item. */
static void TestLogonKey(void) {
    int16_t handle = krConnect("LOGN=Sales");
    CHECK(handle != 0);
    CHECK_EQ(krDisconnect(handle), 0);
}

/* ---- threads as tasks ---- */

enum { kHoldingTasks = 19 };

/* Two meeting points of 20 parties each, the 19 holding threads and the main thread. The first is
   passed when every thread has tried to connect, the second when they may disconnect. */
static pthread_barrier_t connected;
static pthread_barrier_t released;

/* Stores its handle before the first barrier, so the main thread may read it after that. It
   disconnects itself because a handle is valid only in the task that opened it. */
static void* HoldingTask(void* result) {
    int16_t handle = krConnect("DRV=tdrv51");
    *(int16_t*)result = handle;
    pthread_barrier_wait(&connected);
    pthread_barrier_wait(&released);
    /* A failed connect is skipped only here, after both waits. A thread that left earlier would
       keep the other parties waiting for good. */
    if (handle != 0) {
        CHECK_EQ(krDisconnect(handle), 0);
    }
    return NULL;
}

/* Runs while 19 tasks hold connections, so no entry is free and the refusal is 4105. */
static void* TwentiethTask(void* unused) {
    (void)unused;
    CHECK_EQ(krConnect("DRV=tdrv51"), 0);
    CHECK_EQ(krErr(), 4105);
    CHECK(TextIs(kText4105));
    return NULL;
}

static void* TaskWithoutEntry(void* unused) {
    (void)unused;
    CHECK_EQ(krErr(), 4105);
    CHECK(TextIs(kText4105));
    return NULL;
}

static void TestTwentiethTask(void) {
    pthread_t threads[kHoldingTasks];
    int16_t handles[kHoldingTasks];
    int index;
    pthread_barrier_init(&connected, NULL, kHoldingTasks + 1);
    pthread_barrier_init(&released, NULL, kHoldingTasks + 1);
    for (index = 0; index < kHoldingTasks; ++index) {
        CHECK(pthread_create(&threads[index], NULL, HoldingTask, &handles[index]) == 0);
    }
    /* Past this point every handle has been written and the connections stay open until the second
       barrier. */
    pthread_barrier_wait(&connected);
    for (index = 0; index < kHoldingTasks; ++index) {
        CHECK(handles[index] != 0);
    }
    RunInThread(TwentiethTask, NULL);
    pthread_barrier_wait(&released);
    for (index = 0; index < kHoldingTasks; ++index) {
        /* All threads have to be finished before the barriers they use are destroyed. */
        pthread_join(threads[index], NULL);
    }
    pthread_barrier_destroy(&connected);
    pthread_barrier_destroy(&released);
    /* A task without entry still reads the 4105 of entry 0; once every task closed its
       connections, a task finds an entry again. */
    RunInThread(TaskWithoutEntry, NULL);
    {
        int16_t handle = krConnect("DRV=tdrv51");
        CHECK(handle != 0);
        CHECK_EQ(krDisconnect(handle), 0);
    }
}

/* Set by the main thread before ForeignTask starts and only read there, so it needs no lock. */
static int16_t sharedHandle;

static void* ForeignTask(void* unused) {
    int16_t own;
    (void)unused;
    /* The thread opens a connection of its own first, so the refusals below meet a task that has
       an entry and not one without. */
    own = krConnect("DRV=tdrv51");
    CHECK(own != 0);
    CHECK_EQ(krDisconnect(sharedHandle), 4101);
    CHECK_EQ(krErr(), 4101);
    CHECK(TextIs(kText4101));
    CHECK_EQ(krSetDB(sharedHandle, "X"), 4101);
    CHECK_EQ(krDisconnect(own), 0);
    return NULL;
}

static void TestForeignHandle(void) {
    sharedHandle = krConnect("DRV=tdrv51");
    CHECK(sharedHandle != 0);
    RunInThread(ForeignTask, NULL);
    /* The 4101 belongs to the other task: the owner still reads 0, and its handle has survived the
       foreign disconnect. */
    CHECK_EQ(krErr(), 0);
    CHECK_EQ(krSetDB(sharedHandle, "X"), 0);
    CHECK_EQ(krDisconnect(sharedHandle), 0);
}

/* ---- statements, fetching and values over scripted results ---- */

typedef int16_t (*ExecFn)(int16_t, const char*);
typedef int16_t (*HandleFn)(int16_t);
typedef int32_t (*Handle32Fn)(int16_t);
typedef int16_t (*OptionsFn)(int16_t, int32_t);
typedef int16_t (*BindFn)(int16_t, int16_t, void*, int32_t*);
typedef int16_t (*RandomFn)(int16_t, int32_t);
typedef const char* (*ColNameFn)(int16_t, int16_t);
typedef int16_t (*ColumnFn)(int16_t, int16_t);
typedef int32_t (*Column32Fn)(int16_t, int16_t);
typedef const char* (*ValCharFn)(int16_t, int16_t, const char*, uint16_t);
typedef int16_t (*ValCharBufFn)(int16_t, char*, int16_t, const char*, uint16_t);
typedef const char* (*ValMultiFn)(int16_t, int16_t, int16_t, const char*, const char*, const char*);
typedef int16_t (*ValMultiBufFn)(
    int16_t, char*, int16_t, int16_t, const char*, const char*, const char*);
typedef double (*ValDoubleFn)(int16_t, int16_t);
typedef const uint8_t* (*ValDecimalFn)(int16_t, int16_t, int16_t, int16_t);

/* A second set of pointers for the statement functions, bound in main from its own table. */
static ExecFn krExecSQL;
static ExecFn krSetSQL;
static HandleFn krEndSQL;
static OptionsFn krFetchSetOptions;
static BindFn krBindCol;
static HandleFn krFetchNext;
static HandleFn krFetchPrev;
static RandomFn krFetchRandom;
static Handle32Fn krFetchNumRecs;
static HandleFn krFetchLogClose;
static HandleFn krNumCols;
static ColNameFn krColName;
static ColumnFn krColType;
static Column32Fn krColWidth;
static ColumnFn krColScale;
static ValCharFn krValChar;
static ValCharBufFn krValCharBuf;
static ValMultiFn krValMultiChar;
static ValMultiBufFn krValMultiCharBuf;
static ColumnFn krValInt;
static Column32Fn krValLong;
static ValDoubleFn krValDouble;
static ValDecimalFn krValDecimal;
static Handle32Fn krDataLen;

static const char kText4125[] =
    "krFetchPrev, krFetchRandom oder krFetchNumRecs k\xf6nnen nicht aktiviert werden, bevor "
    "nicht krFetchSetOptions zum zuf\xe4lligen Zugriff aktiviert wurde.";
static const char kText4106[] =
    "Werte f\xfcr Spalten k\xf6nnen nur in aufsteigender Spaltenzahl-Reihenfolge (Spalte 1, "
    "Spalte 2, ...) abgerufen werden. Wert einer Spalte kann nicht wiederholt abgerufen werden.";

/* A statement driver held loaded by the test, so that its script is the one KRLIB uses. */
typedef struct {
    void* library;
    /* Takes the number of columns and then the number of rows, and comes before the columns and
       cells of a table. */
    void (*result)(int16_t, int32_t);
    void (*column)(int16_t, const char*, int16_t, int16_t, uint32_t);
    /* Takes row, column, bytes and length, with rows and columns counted from 1. A null pointer
       with length -2 scripts a NULL value. */
    void (*cell)(int32_t, int16_t, const void*, int32_t);
    /* Takes a row and the result that its fetch gives once in place of the row; TestCancelledFetch
       uses it. */
    void (*failFetch)(int32_t, int16_t);
    void (*resetCounts)(void);
} Script;

/* Call it before the statement runs, and close the library only after the disconnect. While this
   reference is held, KRLIB's own load yields the same instance and thus the same script. A missing
   driver ends the program with status 2. */
static Script OpenScript(const char* name) {
    Script script;
    char path[4096];
    DriverPath(path, sizeof path, name);
    script.library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (script.library == NULL) {
        fprintf(stderr, "%s\n", dlerror());
        exit(2);
    }
    BIND(script.result, script.library, "TDRV_RESULT");
    BIND(script.column, script.library, "TDRV_COLUMN");
    BIND(script.cell, script.library, "TDRV_CELL");
    BIND(script.failFetch, script.library, "TDRV_FAILFETCH");
    BIND(script.resetCounts, script.library, "TDRV_RESETCOUNTS");
    /* Starts the counts afresh, so the numbers read through Calls belong to this test. */
    script.resetCounts();
    return script;
}

/* The length leaves out the terminator. NULL values go through cell directly, because strlen needs
   a string. */
static void Text(const Script* script, int32_t row, int16_t column, const char* text) {
    script->cell(row, column, text, (int32_t)strlen(text));
}

/* A table of customers: number, name, balance, packed price (5, 2), date of the first order;
   row n: number n, "Kunde n", n * 1000.25, n.50, 199n-03-0n. */
static void ScriptCustomers(const Script* script, int32_t rows) {
    int32_t row;
    script->result(5, rows);
    script->column(1, "NR", 78, BCV_INT32, 0);
    script->column(2, "NAME", 67, BCV_CHAR, 12);
    script->column(3, "SALDO", 78, BCV_FLOAT64, 0);
    /* Precision in the low word and scale in the high word: 5 | (2 << 16) is 0x00020005, and
       krColScale reports the 2. */
    script->column(4, "PREIS", 78, BCV_DECIMAL, 5 | (2 << 16));
    script->column(5, "ERSTE", 68, BCV_DATE, 9);
    for (row = 1; row <= rows; ++row) {
        char text[32];
        double balance = row * 1000.25;
        uint8_t price[3] = {0x00, 0x05, 0x0C}; /* digits 0 0 n 5 0, positive */
        /* Puts the row's digit in the high half of the middle byte. Row 3 gives 00 35 0C, the
           digits 0 0 3 5 0 with scale 2, which is 3.50. */
        price[1] = (uint8_t)(((row % 10) << 4) | 5);
        script->cell(row, 1, &row, 4);
        snprintf(text, sizeof text, "Kunde %d", (int)row);
        Text(script, row, 2, text);
        script->cell(row, 3, &balance, 8);
        script->cell(row, 4, price, 3);
        snprintf(text, sizeof text, "199%d-03-0%d 00:00:00.000000", (int)(row % 10),
                 (int)(row % 10));
        Text(script, row, 5, text);
    }
}

/* Reads column 1, so within a freshly fetched row it has to come before the other columns, as
   values are fetched in ascending column order. */
static int16_t CurrentNumber(int16_t statement) {
    return (int16_t)krValLong(statement, 1);
}

static void TestQueriesAndMasks(void) {
    Script script = OpenScript("tdrvrows");
    int16_t connection;
    int16_t statement;
    int32_t row = 0;
    int16_t result;
    ScriptCustomers(&script, 3);
    connection = krConnect("DRV=tdrvrows");
    CHECK(connection != 0);
    /* An empty statement with no text set before it is refused with 4119. */
    CHECK_EQ(krExecSQL(connection, ""), 0);
    CHECK_EQ(krErr(), 4119);
    CHECK_EQ(krSetSQL(0, "x"), 4101);
    CHECK_EQ(krSetSQL(connection, "SELECT * FROM KUNDEN"), 0);
    /* NULL runs the text stored by krSetSQL just above. */
    statement = krExecSQL(connection, NULL);
    CHECK(statement != 0);
    CHECK_EQ(krNumCols(statement), 5);
    CHECK(strcmp(krColName(statement, 2), "NAME") == 0);
    CHECK_EQ(krColType(statement, 5), BCV_DATE);
    /* One more than the 12 scripted for the column. */
    CHECK_EQ(krColWidth(statement, 2), 13);
    CHECK_EQ(krColScale(statement, 4), 2);
    /* A character column has no scale: the result is 0, and only krErr with 4104 tells this from a
       real scale of 0. */
    CHECK_EQ(krColScale(statement, 2), 0);
    CHECK_EQ(krErr(), 4104);
    /* Before the first fetch there is no row, so the value is NULL and krErr gives -5. */
    CHECK(krValChar(statement, 1, NULL, 0) == NULL);
    CHECK_EQ(krErr(), -5);
    while ((result = krFetchNext(statement)) == 0) {
        char expected[64];
        char buffer[64];
        ++row;
        CHECK_EQ(CurrentNumber(statement), row);
        snprintf(expected, sizeof expected, "Kunde %d", (int)row);
        CHECK(strcmp(krValChar(statement, 2, NULL, 0), expected) == 0);
        CHECK_EQ(krDataLen(statement), (int32_t)strlen(expected));
        CHECK_EQ(krValCharBuf(statement, buffer, 3, "#,##0.00", 0), 0);
        /* Builds the masked balance with integers. Row 2 has 2000.50: the parts are 2, 000 and 50,
           giving "2,000.50". */
        snprintf(expected, sizeof expected, "%d,%03d.%02d", (int)(row * 1000 / 1000),
                 (int)(row * 250 / 1000), (int)(row * 25 % 100));
        if (strcmp(buffer, expected) != 0) {
            fprintf(stderr, "balance of row %d: \"%s\", expected \"%s\"\n", (int)row, buffer,
                    expected);
            ++failures;
        }
        snprintf(expected, sizeof expected, "%d.50", (int)row);
        CHECK(strcmp(krValChar(statement, 4, "0.00", 0), expected) == 0);
        snprintf(expected, sizeof expected, "0%d.03.199%d", (int)row, (int)row);
        CHECK(strcmp(krValChar(statement, 5, "DD.MM.YYYY", 0), expected) == 0);
        /* Column 5 has been read, so going back to column 1 is refused. */
        CHECK(krValChar(statement, 1, NULL, 0) == NULL); /* out of order */
        CHECK_EQ(krErr(), 4106);
        CHECK(TextIs(kText4106));
    }
    /* The loop ends on any non-zero result, so this makes sure it was the end of the rows and not
       an error. */
    CHECK_EQ(result, -5);
    CHECK_EQ(row, 3);
    CHECK_EQ(krFetchPrev(statement), 4125);
    CHECK(TextIs(kText4125));
    CHECK_EQ(krEndSQL(statement), 0);
    CHECK_EQ(krEndSQL(statement), 4101);
    CHECK_EQ(krDisconnect(connection), 0);
    dlclose(script.library);
}

static void TestScrollingThroughTheFetchLog(void) {
    Script script = OpenScript("tdrvfwd");
    int16_t connection;
    int16_t statement;
    ScriptCustomers(&script, 10);
    connection = krConnect("DRV=tdrvfwd");
    CHECK(connection != 0);
    statement = krExecSQL(connection, "SELECT * FROM KUNDEN");
    CHECK(statement != 0);
    /* The count itself is -1, and the reason is in krErr. */
    CHECK_EQ(krFetchNumRecs(statement), -1); /* a forward-only driver without the log */
    CHECK_EQ(krErr(), 4125);
    CHECK_EQ(krFetchSetOptions(statement, 1), 0);
    /* The cursor still stands before row 1, so there is nothing to go back to. */
    CHECK_EQ(krFetchPrev(statement), -5);
    CHECK_EQ(krFetchRandom(statement, 5), 0);
    /* A forward-only driver has to be fetched through rows 1 to 5 to reach row 5. */
    CHECK_EQ(Calls(script.library, "DBFETCH"), 5);
    CHECK_EQ(CurrentNumber(statement), 5);
    CHECK_EQ(krFetchRandom(statement, 3), 0);
    CHECK_EQ(Calls(script.library, "DBFETCH"), 5); /* from the log */
    CHECK_EQ(CurrentNumber(statement), 3);
    CHECK(strcmp(krValChar(statement, 2, NULL, 0), "Kunde 3") == 0);
    /* Counting reads rows 6 to 10 and then gets the end, six more driver fetches after the first
       five. That makes the 11 checked at the end of this test. */
    CHECK_EQ(krFetchNumRecs(statement), 10);
    CHECK_EQ(CurrentNumber(statement), 3); /* still on row 3 */
    CHECK_EQ(krFetchNext(statement), 0);
    CHECK_EQ(CurrentNumber(statement), 4);
    CHECK_EQ(krFetchLogClose(statement), 0);
    /* Closing the log does not take away the rows already in it: going back from row 4 still gives
       row 3. */
    CHECK_EQ(krFetchPrev(statement), 0);
    CHECK_EQ(CurrentNumber(statement), 3);
    CHECK_EQ(krFetchRandom(statement, 10), 0);
    CHECK_EQ(krFetchNext(statement), -5);
    /* Row 0 does not exist and is answered like the end of the rows, without asking the driver
       again. */
    CHECK_EQ(krFetchRandom(statement, 0), -5);
    CHECK_EQ(Calls(script.library, "DBFETCH"), 11);
    /* The statement was not ended with krEndSQL; the disconnect closes it. */
    CHECK_EQ(krDisconnect(connection), 0);
    CHECK_EQ(krFetchNext(statement), 4101); /* gone with its connection */
    dlclose(script.library);
}

static void TestBindingAndLongValues(void) {
    Script script = OpenScript("tdrvrows");
    int16_t connection = krConnect("DRV=tdrvrows");
    int16_t statement;
    /* Room for five characters and the terminator, less than the twelve scripted, so that the
       fetch has to cut the value. */
    char name[6];
    int32_t nameLength = sizeof name;
    int32_t number = 0;
    int32_t numberLength = sizeof number;
    char memo[2600];
    /* One byte more than the pieces of 1000 asked for below, for the terminator. */
    char piece[1001];
    char area[40];
    const char* joined;
    memset(memo, 'm', 2500);
    memo[2500] = '\0';
    script.result(2, 2);
    script.column(1, "NAME", 67, BCV_CHAR, 12);
    script.column(2, "NR", 78, BCV_INT32, 0);
    Text(&script, 1, 1, "abcdefghijkl");
    number = 7;
    script.cell(1, 2, &number, 4);
    script.cell(2, 1, NULL, -2);
    script.cell(2, 2, &number, 4);
    statement = krExecSQL(connection, "SELECT NAME, NR FROM T");
    /* Columns have to be bound in ascending order, so starting with column 2 gives 4106. */
    CHECK_EQ(krBindCol(statement, 2, &number, &numberLength), 4106);
    CHECK_EQ(krBindCol(statement, 1, name, &nameLength), 0);
    /* With only one of the two columns bound the fetch is refused with 4112. No row is lost: the
       next successful fetch delivers row 1. */
    CHECK_EQ(krFetchNext(statement), 4112);
    CHECK_EQ(krBindCol(statement, 2, &number, &numberLength), 0);
    CHECK_EQ(krFetchNext(statement), 0);
    CHECK(strcmp(name, "abcde") == 0); /* cut, and terminated */
    /* The length variable reports -1 for a cut value and, for the next row, -2 for a NULL. */
    CHECK_EQ(nameLength, -1);
    CHECK_EQ(number, 7);
    CHECK_EQ(krFetchNext(statement), 0);
    CHECK_EQ(nameLength, -2);
    /* Once rows have been fetched into the bound variables, binding again is refused with 4111. */
    CHECK_EQ(krBindCol(statement, 1, name, &nameLength), 4111);
    CHECK_EQ(krEndSQL(statement), 0);

    script.result(3, 1);
    script.column(1, "NR", 78, BCV_INT32, 0);
    script.column(2, "MEMO", 77, BCV_VARCHAR, 65535);
    script.column(3, "NOTIZ", 67, BCV_CHAR, 10);
    script.cell(1, 1, &number, 4);
    Text(&script, 1, 2, memo);
    script.cell(1, 3, NULL, -2);
    statement = krExecSQL(connection, "SELECT NR, MEMO, NOTIZ FROM T");
    CHECK_EQ(krFetchNext(statement), 0);
    CHECK_EQ(krValInt(statement, 1), 7);
    /* The 2500 characters come as 1000, 1000 and 500. The result is -1 while more remains and 0
       with the last piece. */
    CHECK_EQ(krValCharBuf(statement, piece, 2, NULL, 1000), -1);
    CHECK_EQ(strlen(piece), 1000);
    CHECK_EQ(krValCharBuf(statement, piece, 2, NULL, 1000), -1);
    CHECK_EQ(krValCharBuf(statement, piece, 2, NULL, 1000), 0);
    CHECK_EQ(strlen(piece), 500);
    CHECK_EQ(krDataLen(statement), 500);
    /* Filled beforehand so that the empty text after the NULL shows that the call cleared it. */
    strcpy(piece, "previous");
    CHECK_EQ(krValCharBuf(statement, piece, 3, NULL, 0), -2);
    CHECK(piece[0] == '\0'); /* a NULL leaves an empty text */
    CHECK_EQ(krDataLen(statement), -2);
    CHECK_EQ(krEndSQL(statement), 0);

    ScriptCustomers(&script, 1);
    statement = krExecSQL(connection, "SELECT * FROM KUNDEN");
    CHECK_EQ(krFetchNext(statement), 0);
    /* Joins columns 1 to 3. The number mask applies to NR and SALDO while NAME passes unchanged,
       and the length is 4 + 1 + 7 + 1 + 7 = 20. */
    joined = krValMultiChar(statement, 1, 3, "0.00", NULL, ";");
    CHECK(joined != NULL && strcmp(joined, "1.00;Kunde 1;1000.25") == 0);
    CHECK_EQ(krDataLen(statement), 20);
    {
        /* The result is packed with 5 digits, 2 of them decimals: 00 15 0C reads as 001.50. */
        const uint8_t* price = krValDecimal(statement, 4, 5, 2);
        CHECK(price != NULL && price[0] == 0x00 && price[1] == 0x15 && price[2] == 0x0C);
    }
    /* A marker in front of the buffer handed over, which shows that a refused call writes nothing
       before its start. Columns 1 and 2 were read already, hence the 4106. */
    area[0] = 'X';
    CHECK_EQ(krValMultiCharBuf(statement, area + 1, 1, 2, NULL, NULL, ","), 4106);
    CHECK(area[0] == 'X' && area[1] == '\0'); /* nothing delivered, nothing before it */
    CHECK_EQ(krDisconnect(connection), 0);
    dlclose(script.library);
}

/* Only "no further row" fixes the count: a cancelled fetch is asked again. */
static void TestCancelledFetch(void) {
    Script script = OpenScript("tdrvrows");
    int16_t connection = krConnect("DRV=tdrvrows");
    int16_t statement;
    ScriptCustomers(&script, 3);
    statement = krExecSQL(connection, "SELECT * FROM KUNDEN");
    CHECK_EQ(krFetchNext(statement), 0);
    /* The fetch of row 2 answers 2 one time. The call after it must deliver row 2 itself, so the
       failure neither skips a row nor ends the result. */
    script.failFetch(2, 2);
    CHECK_EQ(krFetchNext(statement), 2);
    CHECK_EQ(krFetchNext(statement), 0);
    CHECK_EQ(CurrentNumber(statement), 2);
    CHECK_EQ(krFetchNext(statement), 0);
    CHECK_EQ(krFetchNext(statement), -5);
    CHECK_EQ(krDisconnect(connection), 0);
    dlclose(script.library);
}

/* Writes the profile in binary mode, so the line ends are the same bytes on every platform. The
   folder must exist already. */
static void WriteProfile(char* folder) {
    char path[4200];
    FILE* file;
    snprintf(path, sizeof path, "%s/KRX.INI", folder);
    file = fopen(path, "wb");
    if (file == NULL) {
        fprintf(stderr, "cannot write %s\n", path);
        exit(2);
    }
    fputs("[SQLCONNECT]\r\nSales=TDRV51\r\n", file);
    fclose(file);
}

/* The file has to go first, because rmdir removes only an empty folder. */
static void RemoveProfile(const char* folder) {
    char path[4200];
    snprintf(path, sizeof path, "%s/KRX.INI", folder);
    remove(path);
    rmdir(folder);
}

int main(void) {
    char folder[4096];
    void* library;
    libraryDir = LibraryFolder();
    MakeTempFolder(folder, sizeof folder, "krlib_c_api_");
    WriteProfile(folder);
    /* Set before KRLIB is loaded and before the first connect, so that LOGN looks in this KRX.INI. */
    setenv("KR_WINDIR", folder, 1);
    library = LoadBuiltLibrary("libkrlib.so");
    /* Each entry pairs the address of a static pointer with the export name that BindExports looks
       up for it. */
    const ExportBinding exports[] = {{&krErr, "KRERR"},         {&krDBErr, "KRDBERR"},
                                     {&krErrMsg, "KRERRMSG"},   {&krErrMsgBuf, "KRERRMSGBUF"},
                                     {&krConnect, "KRCONNECT"}, {&krDisconnect, "KRDISCONNECT"},
                                     {&krSetDB, "KRSETDB"}};
    BindExports(library, exports, sizeof exports / sizeof exports[0]);
    const ExportBinding statementExports[] = {
        {&krExecSQL, "KREXECSQL"},
        {&krSetSQL, "KRSETSQL"},
        {&krEndSQL, "KRENDSQL"},
        {&krFetchSetOptions, "KRFETCHSETOPTIONS"},
        {&krBindCol, "KRBINDCOL"},
        {&krFetchNext, "KRFETCHNEXT"},
        {&krFetchPrev, "KRFETCHPREV"},
        {&krFetchRandom, "KRFETCHRANDOM"},
        {&krFetchNumRecs, "KRFETCHNUMRECS"},
        {&krFetchLogClose, "KRFETCHLOGCLOSE"},
        {&krNumCols, "KRNUMCOLS"},
        {&krColName, "KRCOLNAME"},
        {&krColType, "KRCOLTYPE"},
        {&krColWidth, "KRCOLWIDTH"},
        {&krColScale, "KRCOLSCALE"},
        {&krValChar, "KRVALCHAR"},
        {&krValCharBuf, "KRVALCHARBUF"},
        {&krValMultiChar, "KRVALMULTICHAR"},
        {&krValMultiCharBuf, "KRVALMULTICHARBUF"},
        {&krValInt, "KRVALINT"},
        {&krValLong, "KRVALLONG"},
        {&krValDouble, "KRVALDOUBLE"},
        {&krValDecimal, "KRVALDECIMAL"},
        {&krDataLen, "KRDATALEN"},
    };
    BindExports(library, statementExports, sizeof statementExports / sizeof statementExports[0]);

    /* Has to come first. A task without an entry reads entry 0, and TestTwentiethTask leaves 4105
       there, which would make this check fail. */
    RunInThread(FreshTask, NULL);
    TestConnectionTheWholeWay();
    TestMessagesWithLineEnds();
    /* TestDriverWithoutContext relies on the native number left here, so keep these two in this
       order. */
    TestRefusals();
    TestDriverWithoutContext();
    TestPromptingDriver();
    TestLogonKey();
    TestForeignHandle();
    TestTwentiethTask();
    TestQueriesAndMasks();
    TestScrollingThroughTheFetchLog();
    TestBindingAndLongValues();
    TestCancelledFetch();

    /* Comes before the result is judged, so the folder is removed when checks have failed as well. */
    RemoveProfile(folder);
    if (CheckResult() != 0) {
        return 1;
    }
    printf("all checks passed\n");
    return 0;
}
