/*
 * PVX.h - host interface of the PVX machine library (PVX.dll / libPVX.so).
 *
 * Every export returns a 32-bit status: PVX_STATUS_OK, PVX_STATUS_FAILED (object missing or
 * operation failed), PVX_STATUS_MOTION_MOVING (a move is under way) or -1 (not implemented,
 * or invalid input where stated). Conditions the host must learn of without asking arrive
 * through the callback registered with PVX_SET_EVENT_CALLBACK, possibly on library threads.
 *
 * Valid C and C++. bool is the one-byte C bool.
 */
#ifndef PVX_H
#define PVX_H

#include <stdint.h>
#ifndef __cplusplus
#include <stdbool.h>
#endif

#ifdef __cplusplus
extern "C" {
#endif

#if defined(PVX_BUILDING_LIBRARY) && !defined(_WIN32)
#define PVX_API __attribute__((visibility("default")))
#else
#define PVX_API
#endif

/* Status values */
#define PVX_STATUS_OK 0
#define PVX_STATUS_FAILED 1
#define PVX_STATUS_MOTION_MOVING 158
#define PVX_STATUS_NOT_IMPLEMENTED (-1)

/* Event types */
#define PVX_EVENT_TYPE_ERROR 1        /* error report with a GBK text for the operator */
#define PVX_EVENT_TYPE_NOTIFICATION 2 /* machine notification or request */
#define PVX_EVENT_TYPE_INPUT 3        /* input signal */

/* Event codes */
#define PVX_EVENT_FOOT_SWITCH 0  /* type 3, subType 1: the foot switch was pressed */
#define PVX_EVENT_SAFETY_INPUT 9 /* type 3, subType 0: text[0] is 1 when tripped, 0 when cleared \
                                  */
#define PVX_EVENT_MOVE_DONE 56   /* type 2, subType 6: a move started without waiting ended */
#define PVX_EVENT_ERROR 500      /* type 1, subType 1: error, GBK text */
#define PVX_EVENT_HOME_QUERY 501 /* type 2, subType 3: home now? write 3 to *reply to cancel */
#define PVX_EVENT_PROBE_HIT 1001 /* type 2, subType 6: the touch probe was hit */
#define PVX_EVENT_GLUE_DONE 1002 /* type 2, subType 6: a glue-dispensing run ended */

#define PVX_HOME_QUERY_CANCEL 3

/* The event record, in memory order. */
typedef struct PVX_EVENT {
    int32_t code;
    int32_t reply;
    int32_t type;
    int32_t subType;
    char text[256]; /* GBK (code page 936), NUL-terminated */
} PVX_EVENT;

/* Host callback: type, subType, code, text (GBK), reply (written by the host for code 501).
 * The pointers are valid only during the call. Must not wait for the library. */
typedef int32_t (*PVX_EVENT_CALLBACK)(int32_t type, int32_t subType, int32_t code, char* text,
                                      int32_t* reply);

/* One lamp record: lamp id 0..3 and mode (ring lamp: 0 whole, 1 rings, 2 sectors, 4 both). */
typedef struct LampEntry {
    int32_t lampId;
    int32_t mode;
} LampEntry;

/* Lamp arrays: 4 rows of 192 elements, element = ring * 16 + sector. */
#define PVX_LAMP_ROW 192

/* General */
PVX_API int32_t PVX_STARTUP(void* hostContext, bool offline);
PVX_API int32_t PVX_SHUTDOWM(void);
PVX_API int32_t PVX_GET_INTERFACE_VERSION(int32_t* major, int32_t* minor);
PVX_API int32_t PVX_GET_MACHINE_INFO(int32_t* info);
PVX_API int32_t PVX_SET_EVENT_CALLBACK(PVX_EVENT_CALLBACK callback);

/* Motion */
PVX_API int32_t PVX_MOTION_IS_SUPPORTED(int32_t* supported);
PVX_API int32_t PVX_MOTION_IS_SUPPORTED_EX(int32_t axis, int32_t* supported);
PVX_API int32_t PVX_MOTION_STARTUP(bool homeAtStart);
PVX_API int32_t PVX_MOTION_STARTUP_EX(int32_t unused, bool unused2);
PVX_API int32_t PVX_MOTION_SHUTDOWN(void);
PVX_API int32_t PVX_MOTION_ABORT_MOTION(void);
PVX_API int32_t PVX_MOTION_COLLECTPOS(bool on, int32_t value, uint16_t value2);
PVX_API int32_t PVX_MOTION_DCC_FORLIGHT_PLATE(void);
PVX_API int32_t PVX_MOTION_DCC_PPStartPoint(const double* point);
PVX_API int32_t PVX_MOTION_DCC_SCAN_SET_DATA(int32_t a, int32_t b, int32_t c, const double* data);
PVX_API int32_t PVX_MOTION_DCC_SCAN_START(void);
PVX_API int32_t PVX_MOTION_DCC_SCAN_STOP(void);
PVX_API int32_t PVX_MOTION_FINDORIGINTEST(bool on);
PVX_API int32_t PVX_MOTION_GET_ACCELERATION_EX(int32_t axis, double* acceleration);
PVX_API int32_t PVX_MOTION_GET_ACCELERATION_R(void* unused);
PVX_API int32_t PVX_MOTION_GET_ACCELERATION_XYZ(void* x, void* y, void* z);
PVX_API int32_t PVX_MOTION_GET_AXISSTATUS(int32_t* status);
PVX_API int32_t PVX_MOTION_GET_DEADBAND(void* a, void* b, void* c, void* d);
PVX_API int32_t PVX_MOTION_GET_DIO(int32_t selector, int32_t* value);
PVX_API int32_t PVX_MOTION_GET_ENCODER_XYZ(int32_t* counts);
PVX_API int32_t PVX_MOTION_GET_ENCPRF_MULTI(int32_t unused, double* encoder, double* profile,
                                            int32_t unused2);
PVX_API int32_t PVX_MOTION_GET_FIREWAREVERION(char* text);
PVX_API int32_t PVX_MOTION_GET_FOCUSSPEED_XYZ(double* speed);
PVX_API int32_t PVX_MOTION_GET_POSITIONPROBE(int32_t unused, double* x, double* y, double* z,
                                             double* a);
PVX_API int32_t PVX_MOTION_GET_POSITION_EX(int32_t axis, double* position, void* unused);
PVX_API int32_t PVX_MOTION_GET_POSITION_R(int32_t unused, void* a, void* b);
PVX_API int32_t PVX_MOTION_GET_POSITION_XYZ(int32_t unused, double* x, double* y, double* z,
                                            double* moveTime);
PVX_API int32_t PVX_MOTION_GET_PTPDISTANCE(double* distance, int32_t* timeCount);
PVX_API int32_t PVX_MOTION_GET_REFRESH_DEADBAND(void* unused);
PVX_API int32_t PVX_MOTION_GET_SCALE_RESOLUTION(double* x, double* y, double* z);
PVX_API int32_t PVX_MOTION_GET_SCALE_RESOLUTION_EX(int32_t axis, double* resolution);
PVX_API int32_t PVX_MOTION_GET_SPEED_EX(int32_t axis, double* speed);
PVX_API int32_t PVX_MOTION_GET_SPEED_R(void* unused);
PVX_API int32_t PVX_LX9MOTION_GET_SPEED_XYZ(int32_t axis, double* speed);
PVX_API int32_t PVX_MOTION_GLUE_DISPENSER(int32_t* segmentTypes, int32_t* arcDirections,
                                          double* points, int32_t count);
PVX_API int32_t PVX_MOTION_GLUE_DISPENSERSTART(double x, double y, double z);
PVX_API int32_t PVX_MOTION_GLUE_PPSPNTS(int32_t* pointTypes, double* points, void* unused,
                                        int32_t* delays, double* lightLevels, int32_t count);
PVX_API int32_t PVX_MOTION_IOPROGRAM_DATA(const uint8_t* frame, int32_t length);
PVX_API int32_t PVX_MOTION_IO_STEP(bool on);
PVX_API int32_t PVX_MOTION_IS_HOMED(bool* homed);
PVX_API int32_t PVX_MOTION_JOG(int32_t axis, double speed);
PVX_API int32_t PVX_MOTION_JOG_PROBE(int32_t axisIndex, double speed);
PVX_API int32_t PVX_MOTION_SENDBINRESULT(const int32_t* bin);
PVX_API int32_t PVX_MOTION_SET_ACCELERATION_EX(int32_t axis, double acceleration);
PVX_API int32_t PVX_MOTION_SET_ACCELERATION_R(double unused);
PVX_API int32_t PVX_MOTION_SET_ACCELERATION_XYZ(double x, double y, double z);
PVX_API int32_t PVX_MOTION_SET_CIRCLEINTERPOLATE(double a, double b, double c);
PVX_API int32_t PVX_MOTION_SET_DIO(int32_t selector, int32_t value);
PVX_API int32_t PVX_MOTION_SET_FOCUSSPEED_XYZ(double speed);
PVX_API int32_t PVX_MOTION_SET_PLAN_SCAN(void* a, void* b, void* c, void* d);
PVX_API int32_t PVX_MOTION_SET_POSITION_EX(int32_t axis, double position, int32_t waitMode,
                                           double unused);
PVX_API int32_t PVX_MOTION_SET_POSITION_R(int32_t a, double b, int32_t c, bool d);
PVX_API int32_t PVX_MOTION_SET_POSITION_XYZ(int32_t unused, double x, double y, double z,
                                            int32_t waitMode, double unused2);
PVX_API int32_t PVX_MOTION_SET_POSITION_XYZA(int32_t unused, double x, double y, double z, double a,
                                             int32_t waitMode, double unused2);
PVX_API int32_t PVX_MOTION_SET_POSITION_XYZ_CACHE(int32_t a, int32_t b, int32_t c, void* d);
PVX_API int32_t PVX_MOTION_SET_SCALE_RESOLUTION(double x, double y, double z);
PVX_API int32_t PVX_MOTION_SET_SCALE_RESOLUTION_EX(int32_t axis, double resolution);
PVX_API int32_t PVX_MOTION_SET_SPEED_EX(int32_t axis, double speed);
PVX_API int32_t PVX_MOTION_SET_SPEED_R(double unused);
PVX_API int32_t PVX_MOTION_SET_SPEED_XYZ(double speed);
PVX_API int32_t PVX_MOTION_SET_TRIGGERLIGHT(int32_t count, int32_t a, int32_t b, int32_t c,
                                            const double* levels);
PVX_API int32_t PVX_MOTION_STARTPLCJOB(const int32_t* four, const int32_t* five, int32_t a,
                                       int32_t b, int32_t c, int32_t d);
PVX_API int32_t PVX_MOTION_STOP_JOG(void);
PVX_API int32_t PVX_MOTION_TRIGGLECOUNT(int32_t* counts, int32_t* area);
PVX_API int32_t PVX_MOTION_ZERO_POS(bool zeroPositions);

/* Illumination */
PVX_API int32_t PVX_ILLUMINATION_IS_SUPPORTED(int32_t* supported);
PVX_API int32_t PVX_ILLUMINATION_STARTUP(void);
PVX_API int32_t PVX_ILLUMINATION_SHUTDOWN(void);
PVX_API int32_t PVX_ILLUMINATION_GET_LAMP_COUNT(int32_t* count);
PVX_API int32_t PVX_ILLUMINATION_GET_LAMP_INFO(int32_t* protocol, int32_t* entryCount,
                                               LampEntry* entries, int32_t* ringCounts,
                                               int32_t* sectorCounts, void* unused1, void* unused2,
                                               void* unused3);
PVX_API int32_t PVX_ILLUMINATION_GET_LAMP_STATE(int32_t a, void* b, void* c, void* d, void* e);
PVX_API int32_t PVX_ILLUMINATION_GET_LAMP_STATE_ALL(int32_t a, int32_t b, void* c, void* d,
                                                    void* e);
PVX_API int32_t PVX_ILLUMINATION_SET_LAMP_STATE(int32_t a, void* b, void* c, int32_t d, double e,
                                                bool f);
PVX_API int32_t PVX_ILLUMINATION_SET_LAMP_STATE_ALL(int32_t unused, int32_t count,
                                                    LampEntry* entries, int32_t* states,
                                                    double* intensities, bool flag);
PVX_API int32_t PVX_ILLUMINATION_SET_SELECTEDINDEX(int32_t index);
PVX_API int32_t PVX_ILLUMINATION_TESTLIGHT(bool on);

/* Touch probe */
PVX_API int32_t PVX_TP_STARTUP(void);
PVX_API int32_t PVX_TP_SHUTDOWN(void);
PVX_API int32_t PVX_TP_DOMEASURE(bool unused);
PVX_API int32_t PVX_TP_ENABLE(bool unused);
PVX_API int32_t PVX_TP_GETACTIVEPROBE(void* unused);
PVX_API int32_t PVX_TP_GETMEASUREDATA(double* a, double* b, double* c, double* d, double* e,
                                      double* f);
PVX_API int32_t PVX_TP_GETTIPOFFSET(void* x, void* y, void* z);
PVX_API int32_t PVX_TP_ISMEASURING(void* unused);
PVX_API int32_t PVX_TP_SETACTIVEPROBE(int32_t unused);
PVX_API int32_t PVX_TP_SETMANUALTOUCHDATA(double distance);
PVX_API int32_t PVX_TP_SETTIPOFFSET(double x, double y, double z);
PVX_API int32_t PVX_TP_SETUPMEASUREPOINT(double a, double b, double c, double d, double e, double f,
                                         double g, double h, double i);

#ifdef __cplusplus
}
#endif

#endif /* PVX_H */
