/* A short session in C: start with homing, move, light a ring, probe a point, shut down.
 * Build: cc -std=c11 session.c -I<prefix>/include -L<prefix>/lib -lPVX
 * Run against the virtual machine: the environment pvx-sim prints (PVX_BASE_DIR, ...). */
#include <stdatomic.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

#include "PVX.h"

static atomic_int g_probe_hits;

/* Runs on the raising thread (library threads after start-up): quick, no waiting. */
static int32_t PVX_CALL OnEvent(int32_t type, int32_t subType, int32_t code, char* text,
                                int32_t* reply) {
    (void)reply;
    if (code == PVX_EVENT_PROBE_HIT) atomic_fetch_add(&g_probe_hits, 1);
    if (code == PVX_EVENT_ERROR) fprintf(stderr, "event 500 (%d/%d): %s\n", type, subType, text);
    return 0;
}

static int Check(const char* what, int32_t status) {
    if (status != PVX_STATUS_OK) fprintf(stderr, "%s returned %d\n", what, (int)status);
    return status == PVX_STATUS_OK;
}

static void SleepMs(long ms) {
    struct timespec t = {ms / 1000, (ms % 1000) * 1000000L};
    nanosleep(&t, NULL);
}

/* Ring 2 of the ring lamp (lamp 1) at half intensity; the controller takes all four lamps. */
static int LightRing(void) {
    static int32_t states[PVX_LAMP_ARRAY_SIZE];
    static double levels[PVX_LAMP_ARRAY_SIZE];
    LampEntry entries[PVX_LAMP_COUNT] = {{0, 0}, {1, 1}, {2, 0}, {3, 0}};
    int i;
    for (i = 0; i < PVX_LAMP_ARRAY_SIZE; ++i) states[i] = 1;
    for (i = 0; i <= 8; ++i) {
        states[1 * PVX_LAMP_ROW + 2 * 16 + i] = 0;
        levels[1 * PVX_LAMP_ROW + 2 * 16 + i] = 0.5;
    }
    return Check(
        "PVX_ILLUMINATION_SET_LAMP_STATE_ALL",
        PVX_ILLUMINATION_SET_LAMP_STATE_ALL(0, PVX_LAMP_COUNT, entries, states, levels, 0));
}

static int Session(void) {
    double x, y, z, t, lx, ly, lz, hx, hy, hz;
    int waited;
    if (!Check("PVX_MOTION_STARTUP", PVX_MOTION_STARTUP(1))) return 0;
    if (!Check("PVX_ILLUMINATION_STARTUP", PVX_ILLUMINATION_STARTUP())) return 0;
    if (!Check("PVX_TP_STARTUP", PVX_TP_STARTUP())) return 0;
    if (!Check("PVX_MOTION_SET_POSITION_XYZ",
               PVX_MOTION_SET_POSITION_XYZ(0, 10.0, 20.0, 5.0, PVX_MOVE_WAIT, 0.0)))
        return 0;
    if (!Check("PVX_MOTION_GET_POSITION_XYZ", PVX_MOTION_GET_POSITION_XYZ(0, &x, &y, &z, &t)))
        return 0;
    printf("at X %.3f Y %.3f Z %.3f mm\n", x, y, z);
    if (!LightRing()) return 0;
    printf("ring 2 lit\n");
    if (!Check("PVX_TP_SETUPMEASUREPOINT",
               PVX_TP_SETUPMEASUREPOINT(15.0, 20.0, 10.0, 15.0, 20.0, -5.0, 20.0, 5.0, 1.0)))
        return 0;
    if (!Check("PVX_TP_DOMEASURE", PVX_TP_DOMEASURE(0))) return 0;
    for (waited = 0; atomic_load(&g_probe_hits) == 0 && waited < 15000; waited += 10) SleepMs(10);
    if (atomic_load(&g_probe_hits) == 0) {
        fprintf(stderr, "no probe touch within 15 s\n");
        return 0;
    }
    if (!Check("PVX_TP_GETMEASUREDATA", PVX_TP_GETMEASUREDATA(&lx, &ly, &lz, &hx, &hy, &hz)))
        return 0;
    printf("probe touched at X %.3f Y %.3f Z %.3f mm\n", lx, ly, lz);
    return 1;
}

int main(void) {
    int ok;
    if (!Check("PVX_STARTUP", PVX_STARTUP(NULL, 0))) return 1;
    if (!Check("PVX_SET_EVENT_CALLBACK", PVX_SET_EVENT_CALLBACK(OnEvent))) return 1;
    ok = Session();
    /* Always, also after a failure: it ends the library's threads. */
    ok = Check("PVX_SHUTDOWM", PVX_SHUTDOWM()) && ok;
    printf(ok ? "session done\n" : "session failed\n");
    return ok ? 0 : 1;
}
