/* A host built against an installed PVX: starts the machine on the virtual machine named by
 * PVX_BASE_DIR / PVX_COM_DIR, homes it, moves, reads the position back and shuts down.
 * Exit status 0 when every step answered as documented. */
#include <math.h>
#include <stdio.h>

#include "PVX.h"

/* Counted in OnEvent and printed at the end; the exit status does not depend on it. */
static int moveDone;

static int32_t PVX_CALL OnEvent(int32_t type, int32_t subType, int32_t code, char* text,
                                int32_t* reply) {
    (void)type;
    (void)subType;
    (void)text;
    (void)reply;
    if (code == PVX_EVENT_MOVE_DONE) moveDone++;
    return 0;
}

/* Evaluates the call once. A mismatch returns 1 from the enclosing function, so the steps after
   it, shutdown included, do not run. */
#define CHECK(call, want)                                                  \
    do {                                                                   \
        int32_t got = (call);                                              \
        if (got != (want)) {                                               \
            printf("FAILED %s: %d, expected %d\n", #call, (int)got, want); \
            return 1;                                                      \
        }                                                                  \
    } while (0)

int main(void) {
    int32_t major = 0, minor = 0;
    double x = 0, y = 0, z = 0, t = 0;
    PVX_BOOL homed = 0;
    CHECK(PVX_GET_INTERFACE_VERSION(&major, &minor), PVX_STATUS_OK);
    /* Compares the header this host was compiled with against the library it runs with, both
       numbers in one value: 3 and 2 give 32. */
    CHECK(major * 10 + minor, PVX_INTERFACE_VERSION_MAJOR * 10 + PVX_INTERFACE_VERSION_MINOR);
    CHECK(PVX_STARTUP(NULL, 0), PVX_STATUS_OK);
    CHECK(PVX_SET_EVENT_CALLBACK(OnEvent), PVX_STATUS_OK);
    CHECK(PVX_MOTION_STARTUP(1), PVX_STATUS_OK);
    CHECK(PVX_MOTION_IS_HOMED(&homed), PVX_STATUS_OK);
    /* The start-up above was called with 1, which asks for homing, so the machine must report
       itself homed by now. */
    CHECK(homed, 1);
    CHECK(PVX_MOTION_SET_POSITION_XYZ(0, 12.5, 7.25, 3.0, PVX_MOVE_WAIT, 0), PVX_STATUS_OK);
    CHECK(PVX_MOTION_GET_POSITION_XYZ(0, &x, &y, &z, &t), PVX_STATUS_OK);
    /* The read-back need not match to the last digit: for a target of 12.5, 12.495 passes and
       12.48 fails. */
    if (fabs(x - 12.5) > 0.01 || fabs(y - 7.25) > 0.01 || fabs(z - 3.0) > 0.01) {
        printf("FAILED position %.4f %.4f %.4f\n", x, y, z);
        return 1;
    }
    CHECK(PVX_SHUTDOWM(), PVX_STATUS_OK);
    printf("consumer OK (PVX %s, interface %d.%d, %d move events)\n", PVX_VERSION_STRING,
           (int)major, (int)minor, moveDone);
    return 0;
}
