/* TARNLOGO through its C interface only: the test loads libtarnlogo.so from KR_LIB_DIR with
   dlopen and calls the seven exports by name, as a host application written in C would,
   on the headless display. It shows the startup screen and removes it, runs a timed startup
   screen, shows the about box (answered headless by its default button), and checks that
   both dialogs were saved as PNG files into the folder KR_SCREENSHOT_DIR names. Exit
   status 0 when every check holds. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

typedef void (*ShowFn)(uint16_t, uint32_t, const char*);
typedef void (*RemoveFn)(void);
typedef int16_t (*RunFn)(uint16_t, uint32_t, uint32_t, const char*);
typedef int16_t (*DialogFn)(uint16_t, uint16_t, uint16_t, intptr_t);
typedef int32_t (*WindowFn)(uint16_t, uint16_t, uint16_t, intptr_t);
typedef int16_t (*WepFn)(int16_t);

static int failures;

#define CHECK(condition)                                                                  \
    do {                                                                                  \
        if (!(condition)) {                                                               \
            fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
            ++failures;                                                                   \
        }                                                                                 \
    } while (0)

static void* Bind(void* library, const char* name) {
    void* symbol = dlsym(library, name);
    if (symbol == NULL) {
        fprintf(stderr, "export %s missing\n", name);
        exit(1);
    }
    return symbol;
}

/* Binds an export to a function pointer (the POSIX form, which C allows for dlsym). */
#define BIND(pointer, library, name) (*(void**)(&(pointer)) = Bind((library), (name)))

/* Whether path is a PNG file that was written after since (its modification time). */
static int FreshPng(const char* path, time_t since) {
    struct stat info;
    unsigned char head[8];
    FILE* file;
    size_t got;
    if (stat(path, &info) != 0 || info.st_mtime < since) {
        return 0;
    }
    file = fopen(path, "rb");
    if (file == NULL) {
        return 0;
    }
    got = fread(head, 1, sizeof head, file);
    fclose(file);
    return got == sizeof head && memcmp(head, "\x89PNG\r\n\x1a\n", 8) == 0;
}

int main(void) {
    const char* libraryDir = getenv("KR_LIB_DIR");
    const char* buildDir = getenv("KR_BUILD_DIR");
    char path[8192];
    char shots[4096];
    void* library;
    time_t started = time(NULL);
    if (libraryDir == NULL || buildDir == NULL) {
        fprintf(stderr, "KR_LIB_DIR and KR_BUILD_DIR must name the build's folders\n");
        return 1;
    }
    snprintf(shots, sizeof shots, "%s/tarnlogo-shots", buildDir);
    mkdir(shots, 0755);
    setenv("KR_SCREENSHOT_DIR", shots, 1);
    setenv("KR_UI", "headless", 1);
    snprintf(path, sizeof path, "%s/libtarnlogo.so", libraryDir);
    library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (library == NULL) {
        fprintf(stderr, "cannot load %s: %s\n", path, dlerror());
        return 1;
    }
    {
        ShowFn show;
        RemoveFn removeScreen;
        RunFn run;
        DialogFn withButton;
        DialogFn withTimer;
        WindowFn bitmapProc;
        WepFn wep;
        BIND(show, library, "SHOWSTARTUPSCREEN");
        BIND(removeScreen, library, "REMOVESTARTUPSCREEN");
        BIND(run, library, "RUNSPLASHSCREEN");
        BIND(withButton, library, "SPLASHWITHBUTTON");
        BIND(withTimer, library, "SPLASHWITHTIMER");
        BIND(bitmapProc, library, "BITMAPWNDPROC");
        BIND(wep, library, "WEP");

        CHECK(wep(0) == 1);
        removeScreen(); /* no screen: nothing happens */

        /* The startup screen with a display time of 0 goes at the first removal. */
        show(0, 0, "Startbildschirm aus C");
        removeScreen();

        /* A timed startup screen of 30 ms with a startup text in place of the version line,
           and the about box with the version line. */
        CHECK(run(0, 0, 30, "Lade Datenbanktreiber ...") == 1);
        CHECK(run(0, 0, 0, "") == 1);

        /* The procedures answer as declared for a handle that is no window. */
        CHECK(withButton(0, 0x0111, 1, 0) == 1); /* command OK */
        CHECK(withButton(0, 0x0200, 0, 0) == 0); /* anything else */
        CHECK(withTimer(0, 0x0200, 0, 0) == 0);
        CHECK(bitmapProc(0, 0x0200, 0, 0) == 0); /* the default procedure */
    }
    snprintf(path, sizeof path, "%s/AboutBoxButton.png", shots);
    CHECK(FreshPng(path, started - 1));
    snprintf(path, sizeof path, "%s/AboutBoxButton2.png", shots);
    CHECK(FreshPng(path, started - 1));
    dlclose(library);
    if (failures != 0) {
        fprintf(stderr, "%d checks failed\n", failures);
        return 1;
    }
    printf("TARNLOGO C interface: all checks passed\n");
    return 0;
}
