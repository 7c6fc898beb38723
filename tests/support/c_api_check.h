/* What the tests of the C interfaces share: the check macros and their count of failures,
   binding an export by name, the build's libraries (found through KR_LIB_DIR), a fresh
   temporary folder and the exit status. Plain C, as an application written in C sees the
   libraries. */
#pragma once

#include <dlfcn.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>

static int failures;

#define CHECK(condition)                                                                  \
    do {                                                                                  \
        if (!(condition)) {                                                               \
            fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
            ++failures;                                                                   \
        }                                                                                 \
    } while (0)

#define CHECK_EQ(actual, expected)                                                             \
    do {                                                                                       \
        long long actualValue = (long long)(actual);                                           \
        long long expectedValue = (long long)(expected);                                       \
        if (actualValue != expectedValue) {                                                    \
            fprintf(stderr, "%s:%d: %s is %lld, expected %lld\n", __FILE__, __LINE__, #actual, \
                    actualValue, expectedValue);                                               \
            ++failures;                                                                        \
        }                                                                                      \
    } while (0)

/* The export name of library; ends the test when it is missing. */
static inline void* Export(void* library, const char* name) {
    void* symbol = dlsym(library, name);
    if (symbol == NULL) {
        fprintf(stderr, "missing export %s\n", name);
        exit(2);
    }
    return symbol;
}

/* Stores a found export in a function pointer (ISO C has no cast between the two; this is
   the POSIX form, which C allows for dlsym). */
#define BIND(pointer, library, name) (*(void**)(&(pointer)) = Export((library), (name)))

/* One export to bind: the address of the function pointer that receives it, and its name. */
typedef struct {
    void* pointer;
    const char* name;
} ExportBinding;

/* BIND for each of count bindings. */
static inline void BindExports(void* library, const ExportBinding* bindings, size_t count) {
    for (size_t index = 0; index < count; ++index) {
        BIND(*(void**)bindings[index].pointer, library, bindings[index].name);
    }
}

/* The folder of the build's libraries; ends the test when KR_LIB_DIR is not set. */
static inline const char* LibraryFolder(void) {
    const char* folder = getenv("KR_LIB_DIR");
    if (folder == NULL) {
        fprintf(stderr, "KR_LIB_DIR is not set\n");
        exit(2);
    }
    return folder;
}

/* Loads fileName ("libkrutil.so") from the library folder; ends the test when it cannot. */
static inline void* LoadBuiltLibrary(const char* fileName) {
    char path[8192];
    snprintf(path, sizeof path, "%s/%s", LibraryFolder(), fileName);
    void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (library == NULL) {
        fprintf(stderr, "%s\n", dlerror());
        exit(2);
    }
    return library;
}

/* Makes a fresh folder "<prefix>XXXXXX" in the temporary folder (TMPDIR, else /tmp) and
   writes its path to folder; ends the test when it cannot. */
static inline void MakeTempFolder(char* folder, size_t size, const char* prefix) {
    const char* temp = getenv("TMPDIR");
    snprintf(folder, size, "%s/%sXXXXXX", temp != NULL && temp[0] != '\0' ? temp : "/tmp", prefix);
    if (mkdtemp(folder) == NULL) {
        fprintf(stderr, "no temporary folder %s\n", folder);
        exit(2);
    }
}

/* The exit status: 0 when every check held, else 1 after the count of failed checks. */
static inline int CheckResult(void) {
    if (failures != 0) {
        fprintf(stderr, "%d checks failed\n", failures);
        return 1;
    }
    return 0;
}
