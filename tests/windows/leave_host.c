/* A host that starts the library and leaves without PVX_SHUTDOWM: by returning from main
 * ("exit") or after FreeLibrary ("unload"). No controller is configured, so the worker
 * threads run without a port. Prints one line per step. */
#include <stdbool.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <windows.h>

typedef int32_t (*StartupFn)(void*, bool);
typedef int32_t (*MotionStartupFn)(bool);
typedef void (*AnyFn)(void);

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    HMODULE dll = LoadLibraryA(argv[1]);
    if (dll == NULL) {
        printf("LOAD failed\n");
        return 3;
    }
    StartupFn startup = (StartupFn)(AnyFn)GetProcAddress(dll, "PVX_STARTUP");
    MotionStartupFn motion = (MotionStartupFn)(AnyFn)GetProcAddress(dll, "PVX_MOTION_STARTUP");
    if (startup == NULL || motion == NULL) return 4;
    printf("STARTUP %d\n", (int)startup(NULL, false));
    printf("MOTION_STARTUP %d\n", (int)motion(false));
    fflush(stdout);
    Sleep(200); /* the library's threads run when the host leaves */
    if (strcmp(argv[2], "unload") == 0) {
        FreeLibrary(dll);
        /* The library's threads would now run in unmapped code if it went away. */
        Sleep(300);
        printf("UNLOADED\n");
    }
    printf("LEAVING\n");
    fflush(stdout);
    return 0;
}
