/* KRLIB through its C interface only: the test loads libkrlib.so from KR_LIB_DIR with dlopen
   and calls the exports by name, as an application written in C would. It connects through
   the scripted test drivers of the same folder, uses threads as tasks, and compares German
   texts as the 1252 bytes an application receives. Exit status 0 when every check holds. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <pthread.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "tests/support/c_api_check.h"

typedef int16_t (*ErrFn)(void);
typedef int32_t (*DbErrFn)(void);
typedef const char* (*ErrMsgFn)(void);
typedef void (*ErrMsgBufFn)(char*);
typedef int16_t (*ConnectFn)(const char*);
typedef int16_t (*DisconnectFn)(int16_t);
typedef int16_t (*SetDbFn)(int16_t, const char*);

static ErrFn krErr;
static DbErrFn krDBErr;
static ErrMsgFn krErrMsg;
static ErrMsgBufFn krErrMsgBuf;
static ConnectFn krConnect;
static DisconnectFn krDisconnect;
static SetDbFn krSetDB;

static const char* libraryDir;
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

static void DriverPath(char* path, size_t size, const char* name) {
    snprintf(path, size, "%s/lib%s.so", libraryDir, name);
}

/* The driver library if it is loaded in this process (a new reference: dlclose it). */
static void* LoadedDriver(const char* name) {
    char path[4096];
    DriverPath(path, sizeof path, name);
    return dlopen(path, RTLD_NOW | RTLD_NOLOAD);
}

static int32_t Calls(void* driver, const char* entryPoint) {
    int32_t (*count)(const char*);
    BIND(count, driver, "TDRV_CALLCOUNT");
    return count(entryPoint);
}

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
        char buffer[512] = "x";
        krErrMsgBuf(buffer);
        CHECK(buffer[0] == '\0');
    }
    return NULL;
}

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
    CHECK(LoadedDriver("tlrv51") == NULL);
    handle = krConnect("DRV=TQRV51;CHARSET=ANSI");
    CHECK(handle > 0 && handle <= 79);
    CHECK_EQ(krErr(), 0);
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
        CHECK_EQ(lastMode(), 1);
        CHECK(strcmp(lastConnect(), "DRV=TQRV51;CHARSET=ANSI") == 0);

        /* Entry points bound by name: DBCONTEXT serves krSetDB, DBERROR its messages. */
        CHECK_EQ(krSetDB(handle, "DATEN"), 0);
        CHECK_EQ(Calls(driver, "DBCONTEXT"), 1);
        setContext(3);
        queue(4, 3901,
              "Datenbank \xe4"
              "ndern nicht m\xf6glich\r\n");
        CHECK_EQ(krSetDB(handle, "DATEN"), 3);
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
        dlclose(driver);
    }
    CHECK_EQ(krDisconnect(handle), 0);
    driver = LoadedDriver("tlrv51");
    CHECK(driver == NULL); /* unloaded with the connection */
    if (driver != NULL) {
        dlclose(driver);
    }
    CHECK_EQ(krDisconnect(handle), 4101);
    CHECK(TextIs(kText4101));
}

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
        if (cases[index].message != NULL && !TextIs(cases[index].message)) {
            fprintf(stderr, "case %s: text \"%s\"\n", cases[index].text, krErrMsg());
            ++failures;
        }
    }
    CHECK_EQ(krDBErr(), 4711);
    {
        /* 79 characters fit a driver name (no such driver: 4107); an 80th gives 2700 with
           the first 79 after the message. */
        char connect[100];
        char expected[120];
        memcpy(connect, "DRV=", 4);
        memset(connect + 4, 'N', 80);
        connect[4 + 79] = '\0';
        CHECK_EQ(krConnect(connect), 0);
        CHECK_EQ(krErr(), 4107);
        connect[4 + 80] = '\0';
        connect[4 + 79] = 'N';
        CHECK_EQ(krConnect(connect), 0);
        CHECK_EQ(krErr(), 2700);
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
        memcpy(tooLong, "DRV=tdrv51;PWD=geheim;", 22);
        tooLong[512] = '\0';
        CHECK_EQ(krConnect(tooLong), 0);
        CHECK_EQ(krErr(), 4113);
        CHECK(TextIs(kText4113));
    }
}

/* DBCONTEXT is optional: a driver without it answers krSetDB with -101, and the native
   number of the refusal before does not linger. */
static void TestDriverWithoutContext(void) {
    int16_t handle = krConnect("DRV=tdrvnoctx");
    CHECK(handle != 0);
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
        dlclose(driver);
    }
    CHECK_EQ(krDisconnect(handle), 0);
}

static void TestLogonKey(void) {
    int16_t handle = krConnect("LOGN=Sales");
    CHECK(handle != 0);
    CHECK_EQ(krDisconnect(handle), 0);
}

/* ---- threads as tasks ---- */

enum { kHoldingTasks = 19 };

static pthread_barrier_t connected;
static pthread_barrier_t released;

static void* HoldingTask(void* result) {
    int16_t handle = krConnect("DRV=tdrv51");
    *(int16_t*)result = handle;
    pthread_barrier_wait(&connected);
    pthread_barrier_wait(&released);
    if (handle != 0) {
        CHECK_EQ(krDisconnect(handle), 0);
    }
    return NULL;
}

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
    pthread_barrier_wait(&connected);
    for (index = 0; index < kHoldingTasks; ++index) {
        CHECK(handles[index] != 0);
    }
    RunInThread(TwentiethTask, NULL);
    pthread_barrier_wait(&released);
    for (index = 0; index < kHoldingTasks; ++index) {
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

static int16_t sharedHandle;

static void* ForeignTask(void* unused) {
    int16_t own;
    (void)unused;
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
    CHECK_EQ(krErr(), 0);
    CHECK_EQ(krSetDB(sharedHandle, "X"), 0);
    CHECK_EQ(krDisconnect(sharedHandle), 0);
}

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
    setenv("KR_WINDIR", folder, 1);
    library = LoadBuiltLibrary("libkrlib.so");
    const ExportBinding exports[] = {{&krErr, "KRERR"},         {&krDBErr, "KRDBERR"},
                                     {&krErrMsg, "KRERRMSG"},   {&krErrMsgBuf, "KRERRMSGBUF"},
                                     {&krConnect, "KRCONNECT"}, {&krDisconnect, "KRDISCONNECT"},
                                     {&krSetDB, "KRSETDB"}};
    BindExports(library, exports, sizeof exports / sizeof exports[0]);

    RunInThread(FreshTask, NULL);
    TestConnectionTheWholeWay();
    TestMessagesWithLineEnds();
    TestRefusals();
    TestDriverWithoutContext();
    TestPromptingDriver();
    TestLogonKey();
    TestForeignHandle();
    TestTwentiethTask();

    RemoveProfile(folder);
    if (CheckResult() != 0) {
        return 1;
    }
    printf("all checks passed\n");
    return 0;
}
