/* A C host linked at build time against an import library of PVX.dll (libPVX.dll.a or
 * PVX.lib), not loaded by name: the loader resolves the imports when the program starts.
 * Offline session: no hardware is touched. Prints one line per step. */
#include <stdio.h>

#include "PVX.h"

int main(void) {
    int32_t major = 0, minor = 0, info = 0;
    bool homed = true;
    printf("VERSION %d ", (int)PVX_GET_INTERFACE_VERSION(&major, &minor));
    printf("%d.%d\n", (int)major, (int)minor);
    printf("STARTUP %d\n", (int)PVX_STARTUP(NULL, true));
    printf("MACHINE_INFO %d ", (int)PVX_GET_MACHINE_INFO(&info));
    printf("%d\n", (int)info);
    printf("MOTION_STARTUP %d\n", (int)PVX_MOTION_STARTUP(false));
    /* Offline: no motion object, so the motion exports report a missing object. */
    printf("IS_HOMED %d\n", (int)PVX_MOTION_IS_HOMED(&homed));
    printf("POSITION_R %d\n", (int)PVX_MOTION_GET_POSITION_R(0, NULL, NULL));
    printf("SHUTDOWN %d\n", (int)PVX_SHUTDOWM());
    printf("DONE 0\n");
    return 0;
}
