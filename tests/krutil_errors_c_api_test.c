/* KRUTIL's error and trace exports through the C interface only: the test loads
   libkrutil.so from KR_LIB_DIR with dlopen, finds BEUERGET, BEUDBLIB, BEUTRACEOPEN,
   BEUTRACECLOSE and _BEUTRACEWRITE by name and checks what a caller in C sees, with drive C:
   mapped to a fresh temporary folder. Exit status 0 when every check holds. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "tests/support/c_api_check.h"

typedef int16_t (*ErGetFn)(int16_t*, char*, uint16_t);
typedef int16_t (*DbLibFn)(int16_t);
typedef uint16_t (*TraceOpenFn)(const char*, int16_t);
typedef void (*TraceCloseFn)(uint16_t);
typedef void (*TraceWriteFn)(uint16_t, const char*, ...);

/* The whole content of a host file, or "" when it cannot be read (static buffer). */
static const char* ReadHost(const char* folder, const char* name) {
    static char content[256];
    char path[8192];
    snprintf(path, sizeof path, "%s/%s", folder, name);
    content[0] = '\0';
    FILE* file = fopen(path, "rb");
    if (file != NULL) {
        size_t length = fread(content, 1, sizeof content - 1, file);
        content[length] = '\0';
        fclose(file);
    }
    return content;
}

static int HostExists(const char* folder, const char* name) {
    char path[8192];
    snprintf(path, sizeof path, "%s/%s", folder, name);
    return access(path, F_OK) == 0;
}

int main(void) {
    char folder[4096];
    char drives[8192];
    MakeTempFolder(folder, sizeof folder, "krerr_");
    snprintf(drives, sizeof drives, "C=%s", folder);
    setenv("KR_DRIVES", drives, 1);
    setenv("KR_WINDIR", folder, 1);
    void* library = LoadBuiltLibrary("libkrutil.so");
    ErGetFn errorGet;
    DbLibFn registerLibrary;
    TraceOpenFn traceOpen;
    TraceCloseFn traceClose;
    TraceWriteFn traceWrite;
    const ExportBinding exports[] = {{&errorGet, "BEUERGET"},
                                     {&registerLibrary, "BEUDBLIB"},
                                     {&traceOpen, "BEUTRACEOPEN"},
                                     {&traceClose, "BEUTRACECLOSE"},
                                     {&traceWrite, "_BEUTRACEWRITE"}};
    BindExports(library, exports, sizeof exports / sizeof exports[0]);

    /* A task that never met an error: code 0 and an empty text. */
    int16_t code = 99;
    char buffer[512];
    strcpy(buffer, "old");
    CHECK_EQ(errorGet(&code, buffer, sizeof buffer), 0);
    CHECK_EQ(code, 0);
    CHECK_EQ(buffer[0], '\0');
    CHECK_EQ(registerLibrary(1), 0);
    CHECK_EQ(registerLibrary(0), 0);
    CHECK_EQ(registerLibrary(0), 0); /* never below 0: the entry stays free for others */
    CHECK_EQ(registerLibrary(1), 0);
    CHECK_EQ(registerLibrary(0), 0);

    /* Null pointers where a caller might pass them: no crash, nothing written. */
    CHECK_EQ(errorGet(NULL, NULL, 0), 0);
    CHECK_EQ(traceOpen(NULL, 1), 0);

    /* An error a conversion recorded, read with the buffer sizes around its length. */
    {
        typedef int16_t (*ToS16Fn)(void*, const void*, int32_t, int16_t, uint32_t);
        static const char kText3511[] =
            "\xdc"
            "berlauf bei Konvertierung eines Werts in eine kurze Ganzzahl.";
        ToS16Fn toS16;
        int32_t big = 70000;
        int16_t out = 0;
        size_t length;
        BIND(toS16, library, "BCVTOS16");
        CHECK_EQ(toS16(&out, &big, 0, 4 /* 32-bit integer */, 0), 3511);
        CHECK_EQ(errorGet(&code, buffer, sizeof buffer), 0);
        CHECK_EQ(code, 3511);
        CHECK_EQ(strncmp(buffer, kText3511, sizeof kText3511 - 1), 0);
        length = strlen(buffer);

        struct {
            uint16_t size;
            int16_t result;
            size_t copied;
        } cases[] = {
            {(uint16_t)(length + 1), 0, length}, /* exactly room for text and terminator */
            {(uint16_t)length, -1, length - 1},  /* one byte short: cut, terminated */
            {1, -1, 0},
        };

        size_t index;
        for (index = 0; index < sizeof cases / sizeof cases[0]; ++index) {
            char cut[600];
            memset(cut, 'X', sizeof cut);
            code = 0;
            CHECK_EQ(errorGet(&code, cut, cases[index].size), cases[index].result);
            CHECK_EQ(code, 3511); /* reading does not clear */
            CHECK_EQ(strlen(cut), cases[index].copied);
            CHECK_EQ(strncmp(cut, buffer, cases[index].copied), 0);
        }
        {
            char untouched[4] = "abc";
            CHECK_EQ(errorGet(&code, untouched, 0), -1); /* size 0 writes nothing */
            CHECK_EQ(strcmp(untouched, "abc"), 0);
        }
    }

    /* Device names and names beyond 8.3 are refused and create nothing. */
    CHECK_EQ(traceOpen("C:\\CON.LOG", 1), 0);
    CHECK_EQ(traceOpen("C:\\ABCDEFGHI.LOG", 1), 0);
    CHECK_EQ(HostExists(folder, "CON.LOG"), 0);
    CHECK_EQ(HostExists(folder, "ABCDEFGHI.LOG"), 0);

    /* The values arrive with the C types of the interface. */
    uint16_t trace = traceOpen("C:\\TRACE.LOG", 1);
    CHECK_EQ(trace != 0, 1);
    traceWrite(trace, "a%ldb%sc%%", (int32_t)-5, "xy");
    traceWrite(trace, "%u %d %x", 65535, 65535);
    traceWrite(trace, "%lu", (uint32_t)4294967295u);
    traceWrite(trace, NULL);
    traceWrite(trace, "%s", (const char*)NULL);
    traceClose(trace);
    traceWrite(trace, "after close");
    traceClose(trace);
    CHECK_EQ(
        strcmp(ReadHost(folder, "TRACE.LOG"), "a-5bxyc%\r\n65535 -1 x\r\n4294967295\r\n(null)\r\n"),
        0);

    /* A host path: its folders (here "krerr_XXXXXX", longer than 8.3) are the host's; only
       the last component follows the DOS rules. */
    char hostTrace[8192];
    snprintf(hostTrace, sizeof hostTrace, "%s/HOST.LOG", folder);
    if (strlen(hostTrace) <= 79) {
        uint16_t host = traceOpen(hostTrace, 0);
        CHECK_EQ(host != 0, 1);
        traceWrite(host, "%i", -7);
        traceClose(host);
        CHECK_EQ(strcmp(ReadHost(folder, "HOST.LOG"), "-7\r\n"), 0);
        unlink(hostTrace);
        snprintf(hostTrace, sizeof hostTrace, "%s/ABCDEFGHI.LOG", folder);
        CHECK_EQ(traceOpen(hostTrace, 0), 0);
        CHECK_EQ(HostExists(folder, "ABCDEFGHI.LOG"), 0);
    } else {
        fprintf(stderr, "note: temporary folder too long for a host trace path\n");
    }

    char tracePath[8192];
    snprintf(tracePath, sizeof tracePath, "%s/TRACE.LOG", folder);
    unlink(tracePath);
    rmdir(folder);
    dlclose(library);
    return CheckResult();
}
