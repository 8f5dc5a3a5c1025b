/*
 * PVX.h - host interface of the PVX machine library (PVX.dll on Windows x64, libPVX.so on Linux).
 *
 * This header is the reference of the 93 exports; docs/api.md is generated from it
 * (scripts/gen_api.py). Valid C89 to C11 and C++98 to C++20.
 *
 * Results. Every export returns an int32_t status:
 *   PVX_STATUS_OK (0)              success;
 *   PVX_STATUS_FAILED (1)          the device object the export needs does not exist, the
 *                                  operation failed, or an input was refused (a refused input
 *                                  changes nothing);
 *   PVX_STATUS_MOTION_MOVING (158) a move was refused because another one is under way;
 *   PVX_STATUS_NOT_IMPLEMENTED (-1) the export is not implemented (it changes nothing), or
 *                                  the probe exports without a motion object.
 *
 * Order of use. PVX_STARTUP, PVX_SET_EVENT_CALLBACK, PVX_MOTION_STARTUP,
 * PVX_ILLUMINATION_STARTUP, PVX_TP_STARTUP, then the operations, then PVX_SHUTDOWM.
 *
 * Units. Positions and distances are millimetres; a scale resolution is millimetres per
 * encoder count. Speeds follow the SPEEDTYPE switch of Config/LX9_Motion.ini: with 1 they are
 * mm/s, otherwise controller units (1 unit = resolution x 50 mm/s). Axes are named by an axis
 * code (PVX_AXIS_X 1, PVX_AXIS_Y 2, PVX_AXIS_Z 4, PVX_AXIS_A 8) unless a parameter says axis
 * index (1 to 4).
 *
 * Threads. The exports may be called from any thread of the host and may overlap: moves are
 * serialised inside the library (a second move is answered 158) and the reads return the
 * latest state. A shutdown overlapping other calls is safe: a call in flight finishes on a
 * live object, a later one answers 1. The start-ups are meant for one thread in the order
 * above. No exception leaves an export. The callback runs on the thread that raised the event
 * (the host's thread during start-up and homing, library threads otherwise); it must return
 * without waiting for the library and must not throw. PVX_SHUTDOWM may be called from inside
 * the callback, and must be called before the library is unloaded (it ends its threads).
 *
 * Without a machine object (before PVX_STARTUP) the motion exports that move or send answer 1;
 * the queries still answer from the motion object.
 *
 * Errors. Every event and every refused status has a stable identifier in PVX_errors.h (no
 * export: inline functions that map a received event to its identifier, English text and
 * remedy); docs/errors.md gives each one's causes and first checks.
 *
 * Binary interface. C calling convention (PVX_CALL, the one x64 convention), undecorated
 * names, PVX_BOOL is one byte (C99 bool, C++ bool), no structure padding (checked below).
 * Texts are GBK (code page 936).
 */
#ifndef PVX_H
#define PVX_H

#include <stddef.h>
#include <stdint.h>

/* Version of this header and of the library built with it (the package and file version).
 * The interface version PVX_GET_INTERFACE_VERSION reports is the fixed 1.9 below. */
#define PVX_VERSION_MAJOR 1
#define PVX_VERSION_MINOR 9
#define PVX_VERSION_PATCH 0
#define PVX_VERSION_STRING "1.9.0"
/* One number for #if comparisons: 10900 for 1.9.0. */
#define PVX_VERSION (PVX_VERSION_MAJOR * 10000 + PVX_VERSION_MINOR * 100 + PVX_VERSION_PATCH)
#define PVX_INTERFACE_VERSION_MAJOR 1
#define PVX_INTERFACE_VERSION_MINOR 9

/* The one-byte boolean of the interface: bool in C99 and C++, a byte in C89 (pass 0 or 1). */
#if defined(__cplusplus)
typedef bool PVX_BOOL;
#elif defined(__STDC_VERSION__) && __STDC_VERSION__ >= 199901L
#include <stdbool.h>
typedef bool PVX_BOOL;
#else
typedef unsigned char PVX_BOOL;
#endif

#if defined(PVX_BUILDING_LIBRARY) && !defined(_WIN32)
#define PVX_API __attribute__((visibility("default")))
#else
#define PVX_API
#endif

/* Calling convention of every export and of the callback. On x64 there is one convention;
 * __cdecl names it for 32-bit-minded compilers and changes nothing in the names. */
#if defined(_WIN32)
#define PVX_CALL __cdecl
#else
#define PVX_CALL
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Status values */
#define PVX_STATUS_OK 0
#define PVX_STATUS_FAILED 1
#define PVX_STATUS_MOTION_MOVING 158
#define PVX_STATUS_NOT_IMPLEMENTED (-1)

/* Axis codes (axis index 1 to 4 in parentheses) */
#define PVX_AXIS_X 1 /* (1) */
#define PVX_AXIS_Y 2 /* (2) */
#define PVX_AXIS_Z 4 /* (3) */
#define PVX_AXIS_A 8 /* (4) fourth axis */

/* Wait modes of the positioning exports */
#define PVX_MOVE_WAIT 1   /* return when the move has settled (or failed, or timed out); event 56
                             follows here too */
#define PVX_MOVE_NOWAIT 2 /* return once started; event 56 reports the end */

/* Event types */
#define PVX_EVENT_TYPE_ERROR 1        /* error report with a GBK text for the operator */
#define PVX_EVENT_TYPE_NOTIFICATION 2 /* machine notification or request */
#define PVX_EVENT_TYPE_INPUT 3        /* input signal */

/* Event codes */
#define PVX_EVENT_FOOT_SWITCH 0  /* type 3, subType 1: the foot switch was pressed */
#define PVX_EVENT_SAFETY_INPUT 9 /* type 3, subType 0: text[0] 1 tripped, 0 cleared */
/* type 2, subType 6: motion ended: after every move (waited or not, also one aborted or
   replaced by a jog), after homing, and once when the motion object shuts down
   (PVX_SHUTDOWM, PVX_MOTION_SHUTDOWN), even with nothing moving. It says that motion stopped, not that a
   target was reached: the move's result, or event 500 before it, says that. */
#define PVX_EVENT_MOVE_DONE 56
/* type 1, subType 1: error, GBK text; PVX_ErrorFromEvent (PVX_errors.h) names it. One text
   may stand for several conditions (the positioning time-out, PVX_ERR_MOVE_NOT_COMPLETED:
   failure reported, no reply, garbage): the motion log and the trace name the condition. */
#define PVX_EVENT_ERROR 500
/* type 2, subType 3: home now? write 3 to *reply to cancel; not asked when the machine is
   homed already */
#define PVX_EVENT_HOME_QUERY 501
#define PVX_EVENT_PROBE_HIT 1001 /* type 2, subType 6: the touch probe was hit */
#define PVX_EVENT_GLUE_DONE 1002 /* type 2, subType 6: a glue-dispensing run ended */

#define PVX_HOME_QUERY_CANCEL 3

/* Buffer sizes */
#define PVX_EVENT_TEXT_SIZE 256   /* PVX_EVENT.text, NUL included */
#define PVX_FIRMWARE_TEXT_SIZE 20 /* PVX_MOTION_GET_FIREWAREVERION: 20 bytes, no NUL after them */
#define PVX_POSITION_SET_SIZE 5   /* PVX_MOTION_GET_ENCPRF_MULTI: elements 1..4 written */
#define PVX_FRAME_SIZE 64         /* PVX_MOTION_IOPROGRAM_DATA: one controller frame */
#define PVX_TRIGGER_COUNT_SIZE 10 /* PVX_MOTION_TRIGGLECOUNT counts */
#define PVX_SCAN_MAX_VALUES 100   /* PVX_MOTION_DCC_SCAN_SET_DATA, mode 100 */
#define PVX_LAMP_COUNT 4          /* lamp ids 0..3: rows of the lamp arrays */
#define PVX_LAMP_ROW 192          /* elements per lamp row, element = ring * 16 + sector */
#define PVX_LAMP_ARRAY_SIZE (PVX_LAMP_COUNT * PVX_LAMP_ROW)

/* The event record, in memory order. */
typedef struct PVX_EVENT {
    int32_t code;
    int32_t reply;
    int32_t type;
    int32_t subType;
    char text[PVX_EVENT_TEXT_SIZE]; /* GBK (code page 936), NUL-terminated */
} PVX_EVENT;

/* Host callback: type, subType, code, text (GBK, PVX_EVENT_TEXT_SIZE bytes), reply (read back
 * for code 501 only). The pointers are valid only during the call; the result is ignored.
 * Called on the raising thread; must not wait for the library. */
typedef int32_t(PVX_CALL* PVX_EVENT_CALLBACK)(int32_t type, int32_t subType, int32_t code,
                                              char* text, int32_t* reply);

/* One lamp record: lamp id 0..3 and mode (ring lamp: 0 whole, 1 rings, 2 sectors, 4 both). */
typedef struct LampEntry {
    int32_t lampId;
    int32_t mode;
} LampEntry;

/* Layout checks (every C and C++ dialect): a failing one is an array of size -1. */
#define PVX_LAYOUT_CHECK(name, condition) typedef char PVX_LAYOUT_##name[(condition) ? 1 : -1]
PVX_LAYOUT_CHECK(bool_is_one_byte, sizeof(PVX_BOOL) == 1);
PVX_LAYOUT_CHECK(event_size, sizeof(PVX_EVENT) == 16 + PVX_EVENT_TEXT_SIZE);
PVX_LAYOUT_CHECK(event_reply, offsetof(PVX_EVENT, reply) == 4);
PVX_LAYOUT_CHECK(event_type, offsetof(PVX_EVENT, type) == 8);
PVX_LAYOUT_CHECK(event_subtype, offsetof(PVX_EVENT, subType) == 12);
PVX_LAYOUT_CHECK(event_text, offsetof(PVX_EVENT, text) == 16);
PVX_LAYOUT_CHECK(lamp_entry_size, sizeof(LampEntry) == 8);
PVX_LAYOUT_CHECK(lamp_entry_mode, offsetof(LampEntry, mode) == 4);

/* ---------------------------------------------------------------------------------------- */
/** @section General */

/**
 * @brief Creates the machine object and keeps the host context and the offline flag.
 * Call first. Calling it again keeps the machine object and overwrites both copies.
 * @param hostContext Any value; stored, never interpreted.
 * @param offline 1: the host runs without hardware; the motion and illumination start-ups then
 *   return 0 at once and touch nothing.
 * @return 0 when the machine object exists after the call, else 1.
 * @par Threads: the host's thread, before the other start-ups.
 */
PVX_API int32_t PVX_CALL PVX_STARTUP(void* hostContext, PVX_BOOL offline);
typedef int32_t(PVX_CALL* PFN_PVX_STARTUP)(void* hostContext, PVX_BOOL offline);

/**
 * @brief Stops and destroys the illumination object, the motion object (abort, outputs off,
 * controller told, threads ended), the rocker thread and the machine object.
 * The touch-probe object, the callback and the host copies survive. A second call does nothing.
 * @return The last device Shutdown result (illumination, then motion); 0 when neither existed.
 * @par Threads: any thread, also from inside the callback; exports in flight on other threads
 *   finish first, later ones answer 1. Call it before unloading the library.
 */
PVX_API int32_t PVX_CALL PVX_SHUTDOWM(void);
typedef int32_t(PVX_CALL* PFN_PVX_SHUTDOWM)(void);

/**
 * @brief Reports the interface version, 1.9. Needs no object.
 * @param major Out: 1 (PVX_INTERFACE_VERSION_MAJOR).
 * @param minor Out: 9 (PVX_INTERFACE_VERSION_MINOR).
 * @return 0.
 * @par Threads: any thread, any time.
 */
PVX_API int32_t PVX_CALL PVX_GET_INTERFACE_VERSION(int32_t* major, int32_t* minor);
typedef int32_t(PVX_CALL* PFN_PVX_GET_INTERFACE_VERSION)(int32_t* major, int32_t* minor);

/**
 * @brief Reports the machine information value, 3.
 * @param info Out: 3.
 * @return 0; 1 without machine object.
 * @par Threads: any thread; may overlap other exports.
 */
PVX_API int32_t PVX_CALL PVX_GET_MACHINE_INFO(int32_t* info);
typedef int32_t(PVX_CALL* PFN_PVX_GET_MACHINE_INFO)(int32_t* info);

/**
 * @brief Registers the host's event callback.
 * A null callback keeps the one registered; the registration survives PVX_SHUTDOWM. Events are
 * delivered only while the machine object exists.
 * @param callback The function; see PVX_EVENT_CALLBACK.
 * @return 0; 1 without machine object.
 * @par Threads: any thread; before PVX_MOTION_STARTUP to receive the start-up events.
 */
PVX_API int32_t PVX_CALL PVX_SET_EVENT_CALLBACK(PVX_EVENT_CALLBACK callback);
typedef int32_t(PVX_CALL* PFN_PVX_SET_EVENT_CALLBACK)(PVX_EVENT_CALLBACK callback);

/* ---------------------------------------------------------------------------------------- */
/** @section Motion */

/**
 * @brief Creates the motion object if missing and reports motion as supported.
 * @param supported Out: 1; left unchanged when PVX_STARTUP was called offline.
 * @return 0 (also offline); 1 when the object cannot be created.
 * @par Threads: as PVX_MOTION_STARTUP.
 */
PVX_API int32_t PVX_CALL PVX_MOTION_IS_SUPPORTED(int32_t* supported);
typedef int32_t(PVX_CALL* PFN_PVX_MOTION_IS_SUPPORTED)(int32_t* supported);

/**
 * @brief Checks an axis code.
 * @param axis Axis code 1, 2, 4 or 8.
 * @param supported Out: always 1.
 * @return 0 for a valid axis code, -1 for any other value; 1 without motion object.
 * @par Threads: any thread; may overlap other exports.
 */
PVX_API int32_t PVX_CALL PVX_MOTION_IS_SUPPORTED_EX(int32_t axis, int32_t* supported);
typedef int32_t(PVX_CALL* PFN_PVX_MOTION_IS_SUPPORTED_EX)(int32_t axis, int32_t* supported);

/**
 * @brief Starts the motion controller: reads both configuration files, opens the controller
 * port, sends the start-up frames, connects the network light boards, starts the worker
 * threads, homes the machine when asked (after event 501) and starts the joystick rocker.
 * Start-up errors arrive as event 500 on this thread. Offline: returns 0, touches nothing.
 * @param homeAtStart 1: home the machine (the host may cancel through event 501).
 * @return 0 started (and homed when asked, or homing cancelled); 1 when the machine object is
 *   missing, the start-up failed (controller port not opened) or homing failed or timed out.
 * @par Threads: the host's thread that will run the moves; not while another motion export
 *   runs. Blocks for the whole homing (up to its time limit).
 */
PVX_API int32_t PVX_CALL PVX_MOTION_STARTUP(PVX_BOOL homeAtStart);
typedef int32_t(PVX_CALL* PFN_PVX_MOTION_STARTUP)(PVX_BOOL homeAtStart);

/**
 * @brief Writes two motion log lines; starts nothing.
 * @param unused Ignored.
 * @param unused2 Ignored.
 * @return 0; 1 without motion object.
 * @par Threads: any thread; may overlap other exports.
 */
PVX_API int32_t PVX_CALL PVX_MOTION_STARTUP_EX(int32_t unused, PVX_BOOL unused2);
typedef int32_t(PVX_CALL* PFN_PVX_MOTION_STARTUP_EX)(int32_t unused, PVX_BOOL unused2);

/**
 * @brief Stops the motion object (abort, outputs off, controller told, light boards
 * disconnected, threads ended; event 56 once) and destroys it.
 * @return The Shutdown result (0); 1 without motion object.
 * @par Threads: any thread; motion exports in flight finish first, later ones answer 1.
 */
PVX_API int32_t PVX_CALL PVX_MOTION_SHUTDOWN(void);
typedef int32_t(PVX_CALL* PFN_PVX_MOTION_SHUTDOWN)(void);

/**
 * @brief Stops every axis and ends every waiting move, homing and glue run.
 * A move waited for elsewhere returns; a move without waiting ends with event 56.
 * @return 0; 1 without motion object.
 * @par Threads: any thread, also while a move runs (that is its purpose).
 */
PVX_API int32_t PVX_CALL PVX_MOTION_ABORT_MOTION(void);
typedef int32_t(PVX_CALL* PFN_PVX_MOTION_ABORT_MOTION)(void);

/**
 * @brief Switches the controller's position collection on or off (command 1/30).
 * @param on 1 on, 0 off.
 * @param value Low byte sent (byte 5).
 * @param word 16-bit value sent big-endian (bytes 3-4).
 * @return 0; 1 without motion object.
 * @par Threads: any thread; may overlap other exports.
 */
PVX_API int32_t PVX_CALL PVX_MOTION_COLLECTPOS(PVX_BOOL on, int32_t value, uint16_t word);
typedef int32_t(PVX_CALL* PFN_PVX_MOTION_COLLECTPOS)(PVX_BOOL on, int32_t value, uint16_t word);

/**
 * @brief Runs the light-plate sequence of the scan function.
 * @return 0; 1 without motion object.
 * @par Threads: any thread; may overlap other exports.
 */
PVX_API int32_t PVX_CALL PVX_MOTION_DCC_FORLIGHT_PLATE(void);
typedef int32_t(PVX_CALL* PFN_PVX_MOTION_DCC_FORLIGHT_PLATE)(void);

/**
 * @brief Sets the start point of the next scan run.
 * @param point double[4], mm: elements 1, 2, 3 are X, Y, Z; element 0 is not read.
 * @return 0; 1 without motion object.
 * @par Threads: any thread; may overlap other exports.
 */
PVX_API int32_t PVX_CALL PVX_MOTION_DCC_PPStartPoint(const double* point);
typedef int32_t(PVX_CALL* PFN_PVX_MOTION_DCC_PPStartPoint)(const double* point);

/**
 * @brief Loads the positions of a scan run into the controller (command 1/7, sub-function 1).
 * @param axisMask Scan axis: the lowest of the axis codes 1, 2, 4 set (none set: X).
 * @param mode 100 list of positions, 101 one value, 102 two values.
 * @param count Number of values for mode 100, 0 to PVX_SCAN_MAX_VALUES (100).
 * @param values double[count] (mode 100), [1] (101) or [2] (102), mm along the scan axis.
 * @return 0; 1 for another mode, a count above 100 or a value whose counts do not fit 32
 *   bits (nothing sent, nothing changed), or without motion object.
 * @par Threads: any thread; serialised with the moves.
 */
PVX_API int32_t PVX_CALL PVX_MOTION_DCC_SCAN_SET_DATA(int32_t axisMask, int32_t mode, int32_t count,
                                                      const double* values);
typedef int32_t(PVX_CALL* PFN_PVX_MOTION_DCC_SCAN_SET_DATA)(int32_t axisMask, int32_t mode,
                                                            int32_t count, const double* values);

/**
 * @brief Starts the loaded scan run.
 * @return 0; 1 without motion object.
 * @par Threads: any thread; serialised with the moves.
 */
PVX_API int32_t PVX_CALL PVX_MOTION_DCC_SCAN_START(void);
typedef int32_t(PVX_CALL* PFN_PVX_MOTION_DCC_SCAN_START)(void);

/**
 * @brief Stops a scan run.
 * @return 0; 1 without motion object.
 * @par Threads: any thread; may overlap a running scan.
 */
PVX_API int32_t PVX_CALL PVX_MOTION_DCC_SCAN_STOP(void);
typedef int32_t(PVX_CALL* PFN_PVX_MOTION_DCC_SCAN_STOP)(void);

/**
 * @brief Switches the origin-search test of the scan function on or off.
 * @param on 1 on, 0 off.
 * @return 0; 1 without motion object.
 * @par Threads: any thread; may overlap other exports.
 */
PVX_API int32_t PVX_CALL PVX_MOTION_FINDORIGINTEST(PVX_BOOL on);
typedef int32_t(PVX_CALL* PFN_PVX_MOTION_FINDORIGINTEST)(PVX_BOOL on);

/**
 * @brief Reads an axis's acceleration, mm/s^2 whatever SPEEDTYPE says.
 * @param axis Axis code 1, 2, 4 or 8 (SERVOMOTOR 1: axis X's value for all).
 * @param acceleration Out, mm/s^2; not written for an invalid axis code.
 * @return 0; 1 for an invalid axis code or without motion object.
 * @par Threads: any thread; may overlap other exports.
 */
PVX_API int32_t PVX_CALL PVX_MOTION_GET_ACCELERATION_EX(int32_t axis, double* acceleration);
typedef int32_t(PVX_CALL* PFN_PVX_MOTION_GET_ACCELERATION_EX)(int32_t axis, double* acceleration);

/**
 * @brief Not implemented. Needs no object.
 * @param unused Ignored.
 * @return 0.
 * @par Threads: any thread, any time.
 */
PVX_API int32_t PVX_CALL PVX_MOTION_GET_ACCELERATION_R(void* unused);
typedef int32_t(PVX_CALL* PFN_PVX_MOTION_GET_ACCELERATION_R)(void* unused);

/**
 * @brief Does nothing (writes no output).
 * @param unusedX Ignored.
 * @param unusedY Ignored.
 * @param unusedZ Ignored.
 * @return 0; 1 without motion object.
 * @par Threads: any thread; may overlap other exports.
 */
PVX_API int32_t PVX_CALL PVX_MOTION_GET_ACCELERATION_XYZ(void* unusedX, void* unusedY,
                                                         void* unusedZ);
typedef int32_t(PVX_CALL* PFN_PVX_MOTION_GET_ACCELERATION_XYZ)(void* unusedX, void* unusedY,
                                                               void* unusedZ);

/**
 * @brief Reads the two axis status bytes of the last status reply that GET_DIO parsed.
 * @param status Out, int32_t[2]: status bytes 58 and 59.
 * @return 0; 1 without motion object.
 * @par Threads: any thread; may overlap other exports.
 */
PVX_API int32_t PVX_CALL PVX_MOTION_GET_AXISSTATUS(int32_t* status);
typedef int32_t(PVX_CALL* PFN_PVX_MOTION_GET_AXISSTATUS)(int32_t* status);

/**
 * @brief Not implemented. Needs no object.
 * @param unused1 Ignored.
 * @param unused2 Ignored.
 * @param unused3 Ignored.
 * @param unused4 Ignored.
 * @return -1.
 * @par Threads: any thread, any time.
 */
PVX_API int32_t PVX_CALL PVX_MOTION_GET_DEADBAND(void* unused1, void* unused2, void* unused3,
                                                 void* unused4);
typedef int32_t(PVX_CALL* PFN_PVX_MOTION_GET_DEADBAND)(void* unused1, void* unused2, void* unused3,
                                                       void* unused4);

/**
 * @brief Reads a digital input word from the last status reply (or, without one, from the
 * selected network light board).
 * @param selector 2 input byte 33; 7 byte 40; 3 bytes 34-35; 258 bytes 36-37 (high byte first).
 * @param value Out; not written when the call answers 1.
 * @return 0; 1 for another selector, when no value could be read (no status reply and no
 *   input report from a light board), or without motion object.
 * @par Threads: any thread; may overlap other exports.
 */
PVX_API int32_t PVX_CALL PVX_MOTION_GET_DIO(int32_t selector, int32_t* value);
typedef int32_t(PVX_CALL* PFN_PVX_MOTION_GET_DIO)(int32_t selector, int32_t* value);

/**
 * @brief Reads the raw encoder counts of X, Y and Z.
 * @param counts Out, int32_t[3]: X, Y, Z counts; unchanged without a status reply.
 * @return 0; 1 without motion object.
 * @par Threads: any thread; may overlap other exports.
 */
PVX_API int32_t PVX_CALL PVX_MOTION_GET_ENCODER_XYZ(int32_t* counts);
typedef int32_t(PVX_CALL* PFN_PVX_MOTION_GET_ENCODER_XYZ)(int32_t* counts);

/**
 * @brief Reads the measured (scale) and commanded (profile) positions of the four axes.
 * @param unused Ignored.
 * @param encoder Out, double[PVX_POSITION_SET_SIZE] (5), mm: elements 1..4 are X, Y, Z, A
 *   from the scales; element 0 is not written.
 * @param profile Out, double[5], mm: elements 1..4 commanded positions; element 0 not written.
 * @param unused2 Ignored.
 * @return 0; 1 without motion object.
 * @par Threads: any thread; may overlap other exports.
 */
PVX_API int32_t PVX_CALL PVX_MOTION_GET_ENCPRF_MULTI(int32_t unused, double* encoder,
                                                     double* profile, int32_t unused2);
typedef int32_t(PVX_CALL* PFN_PVX_MOTION_GET_ENCPRF_MULTI)(int32_t unused, double* encoder,
                                                           double* profile, int32_t unused2);

/**
 * @brief Asks the controller for its firmware version text (status polling pauses meanwhile).
 * @param text Out, char[PVX_FIRMWARE_TEXT_SIZE] (20): the 20 bytes of the reply (its type
 *   byte first), not terminated after them; "timeout" padded with NULs when the controller
 *   does not answer.
 * @return 0; 1 for a null text or without motion object.
 * @par Threads: any thread; blocks for about 100 ms, up to about 300 ms without an answer.
 */
PVX_API int32_t PVX_CALL PVX_MOTION_GET_FIREWAREVERION(char* text);
typedef int32_t(PVX_CALL* PFN_PVX_MOTION_GET_FIREWAREVERION)(char* text);

/**
 * @brief Reads the Z focusing jog speed.
 * @param speed Out: mm/s (SPEEDTYPE 1) or controller units.
 * @return 0; 1 without motion object.
 * @par Threads: any thread; may overlap other exports.
 */
PVX_API int32_t PVX_CALL PVX_MOTION_GET_FOCUSSPEED_XYZ(double* speed);
typedef int32_t(PVX_CALL* PFN_PVX_MOTION_GET_FOCUSSPEED_XYZ)(double* speed);

/**
 * @brief Reads the four positions latched at the last probe touch.
 * @param unused Ignored.
 * @param x Out, mm.
 * @param y Out, mm.
 * @param z Out, mm.
 * @param a Out, mm (fourth axis).
 * @return 0; 1 without motion object.
 * @par Threads: any thread; may overlap other exports.
 */
PVX_API int32_t PVX_CALL PVX_MOTION_GET_POSITIONPROBE(int32_t unused, double* x, double* y,
                                                      double* z, double* a);
typedef int32_t(PVX_CALL* PFN_PVX_MOTION_GET_POSITIONPROBE)(int32_t unused, double* x, double* y,
                                                            double* z, double* a);

/**
 * @brief Reads one axis's position as last read by PVX_MOTION_GET_POSITION_XYZ.
 * @param axis Axis code 1, 2, 4 or 8 (another value reads 0.0).
 * @param position Out, mm.
 * @param unused Ignored.
 * @return 0; 1 without motion object.
 * @par Threads: any thread; may overlap other exports.
 */
PVX_API int32_t PVX_CALL PVX_MOTION_GET_POSITION_EX(int32_t axis, double* position, void* unused);
typedef int32_t(PVX_CALL* PFN_PVX_MOTION_GET_POSITION_EX)(int32_t axis, double* position,
                                                          void* unused);

/**
 * @brief Not implemented. Needs no object.
 * @param unused Ignored.
 * @param unused2 Ignored.
 * @param unused3 Ignored.
 * @return -1.
 * @par Threads: any thread, any time.
 */
PVX_API int32_t PVX_CALL PVX_MOTION_GET_POSITION_R(int32_t unused, void* unused2, void* unused3);
typedef int32_t(PVX_CALL* PFN_PVX_MOTION_GET_POSITION_R)(int32_t unused, void* unused2,
                                                         void* unused3);

/**
 * @brief Reads the X, Y, Z positions from the latest status reply (scales where fitted).
 * @param unused Ignored.
 * @param x Out, mm.
 * @param y Out, mm.
 * @param z Out, mm.
 * @param moveTime Out, ms from the last move's start frame to the end of its settling.
 * @return 0; 1 without motion object.
 * @par Threads: any thread; may overlap other exports, moves included.
 */
PVX_API int32_t PVX_CALL PVX_MOTION_GET_POSITION_XYZ(int32_t unused, double* x, double* y,
                                                     double* z, double* moveTime);
typedef int32_t(PVX_CALL* PFN_PVX_MOTION_GET_POSITION_XYZ)(int32_t unused, double* x, double* y,
                                                           double* z, double* moveTime);

/**
 * @brief Reads the end distance and settling time of the last finished move, once.
 * @param distance Out, mm from the target at the end of settling; -100 when already read.
 * @param settleTime Out, ms of settling; -1 when already read.
 * @return 0; 1 without motion object.
 * @par Threads: any thread; may overlap other exports.
 */
PVX_API int32_t PVX_CALL PVX_MOTION_GET_PTPDISTANCE(double* distance, int32_t* settleTime);
typedef int32_t(PVX_CALL* PFN_PVX_MOTION_GET_PTPDISTANCE)(double* distance, int32_t* settleTime);

/**
 * @brief Not implemented. Needs no object.
 * @param unused Ignored.
 * @return -1.
 * @par Threads: any thread, any time.
 */
PVX_API int32_t PVX_CALL PVX_MOTION_GET_REFRESH_DEADBAND(void* unused);
typedef int32_t(PVX_CALL* PFN_PVX_MOTION_GET_REFRESH_DEADBAND)(void* unused);

/**
 * @brief Reads the scale resolutions of X, Y and Z.
 * @param x Out, mm per count.
 * @param y Out, mm per count.
 * @param z Out, mm per count.
 * @return 0; 1 without motion object.
 * @par Threads: any thread; may overlap other exports.
 */
PVX_API int32_t PVX_CALL PVX_MOTION_GET_SCALE_RESOLUTION(double* x, double* y, double* z);
typedef int32_t(PVX_CALL* PFN_PVX_MOTION_GET_SCALE_RESOLUTION)(double* x, double* y, double* z);

/**
 * @brief Reads one axis's scale resolution.
 * @param axis Axis code 1, 2, 4 or 8 (another value reads the default 0.0004).
 * @param resolution Out, mm per count.
 * @return 0; 1 without motion object.
 * @par Threads: any thread; may overlap other exports.
 */
PVX_API int32_t PVX_CALL PVX_MOTION_GET_SCALE_RESOLUTION_EX(int32_t axis, double* resolution);
typedef int32_t(PVX_CALL* PFN_PVX_MOTION_GET_SCALE_RESOLUTION_EX)(int32_t axis, double* resolution);

/**
 * @brief Reads an axis's positioning speed.
 * @param axis Axis code 1, 2, 4 or 8 (SERVOMOTOR 1: axis X's value for all).
 * @param speed Out: mm/s (SPEEDTYPE 1) or controller units; not written for an invalid code.
 * @return 0; 1 for an invalid axis code or without motion object.
 * @par Threads: any thread; may overlap other exports.
 */
PVX_API int32_t PVX_CALL PVX_MOTION_GET_SPEED_EX(int32_t axis, double* speed);
typedef int32_t(PVX_CALL* PFN_PVX_MOTION_GET_SPEED_EX)(int32_t axis, double* speed);

/**
 * @brief Not implemented. Needs no object.
 * @param unused Ignored.
 * @return -1.
 * @par Threads: any thread, any time.
 */
PVX_API int32_t PVX_CALL PVX_MOTION_GET_SPEED_R(void* unused);
typedef int32_t(PVX_CALL* PFN_PVX_MOTION_GET_SPEED_R)(void* unused);

/**
 * @brief Reads an axis's positioning speed, each axis its own value.
 * @param axis Axis code 1, 2, 4 or 8 (another value reads the built-in default).
 * @param speed Out: mm/s (SPEEDTYPE 1) or controller units.
 * @return 0; 1 without motion object.
 * @par Threads: any thread; may overlap other exports.
 */
PVX_API int32_t PVX_CALL PVX_LX9MOTION_GET_SPEED_XYZ(int32_t axis, double* speed);
typedef int32_t(PVX_CALL* PFN_PVX_LX9MOTION_GET_SPEED_XYZ)(int32_t axis, double* speed);

/**
 * @brief Loads a glue-dispensing path into the controller (one frame per segment).
 * @param segmentTypes int32_t[count]: 0 point (takes one point), 1 line (two), 3 arc (three);
 *   other types are skipped and take no point.
 * @param arcDirections int32_t[count]: for arcs, 0 one direction, any other value the other.
 * @param points double[4 per point taken], mm: X, Y, Z, fourth axis, in segment order.
 * @param count Number of segments.
 * @return 0; 1 without motion object.
 * @par Threads: any thread; blocks about 20 ms per segment.
 */
PVX_API int32_t PVX_CALL PVX_MOTION_GLUE_DISPENSER(int32_t* segmentTypes, int32_t* arcDirections,
                                                   double* points, int32_t count);
typedef int32_t(PVX_CALL* PFN_PVX_MOTION_GLUE_DISPENSER)(int32_t* segmentTypes,
                                                         int32_t* arcDirections, double* points,
                                                         int32_t count);

/**
 * @brief Starts the loaded glue path from a start point; event 1002 reports its end.
 * @param x Start X, mm.
 * @param y Start Y, mm.
 * @param z Start Z, mm.
 * @return 0; 1 without motion object.
 * @par Threads: any thread; serialised with the moves.
 */
PVX_API int32_t PVX_CALL PVX_MOTION_GLUE_DISPENSERSTART(double x, double y, double z);
typedef int32_t(PVX_CALL* PFN_PVX_MOTION_GLUE_DISPENSERSTART)(double x, double y, double z);

/**
 * @brief Loads the trigger points, light levels and delays of a dispensing run.
 * @param pointTypes int32_t[count]: 0 X code 2, 1 X code 1, 2 Y code 2, 3 Y code 1; any
 *   other type refuses the call.
 * @param points double[3 * count], mm: X, Y, Z per point.
 * @param unused Ignored.
 * @param delays int32_t[count]: delay per point (low byte sent).
 * @param lightLevels double[2 * count]: two levels per point, 0.0 to 1.0.
 * @param count Number of points.
 * @return 0; 1 for a refused point type (nothing sent) or without motion object.
 * @par Threads: any thread; blocks about 20 ms per frame sent.
 */
PVX_API int32_t PVX_CALL PVX_MOTION_GLUE_PPSPNTS(int32_t* pointTypes, double* points, void* unused,
                                                 int32_t* delays, double* lightLevels,
                                                 int32_t count);
typedef int32_t(PVX_CALL* PFN_PVX_MOTION_GLUE_PPSPNTS)(int32_t* pointTypes, double* points,
                                                       void* unused, int32_t* delays,
                                                       double* lightLevels, int32_t count);

/**
 * @brief Sends one host-built controller frame unchanged.
 * @param frame uint8_t[length]: the frame; at most PVX_FRAME_SIZE (64) bytes are read.
 * @param length Bytes to read from frame, 1 or more; 64 and above send the first 64 bytes,
 *   1 to 63 are sent padded with zeros to 64.
 * @return 0; 1 for a null frame, a length below 1, or without motion object.
 * @par Threads: any thread; may overlap other exports (frames are written whole).
 */
PVX_API int32_t PVX_CALL PVX_MOTION_IOPROGRAM_DATA(const uint8_t* frame, int32_t length);
typedef int32_t(PVX_CALL* PFN_PVX_MOTION_IOPROGRAM_DATA)(const uint8_t* frame, int32_t length);

/**
 * @brief Stores the I/O step flag.
 * @param on 1 on, 0 off.
 * @return 0, also without motion object.
 * @par Threads: any thread; may overlap other exports.
 */
PVX_API int32_t PVX_CALL PVX_MOTION_IO_STEP(PVX_BOOL on);
typedef int32_t(PVX_CALL* PFN_PVX_MOTION_IO_STEP)(PVX_BOOL on);

/**
 * @brief Reports whether the machine has been homed.
 * @param homed Out, one byte: 1 homed, 0 not.
 * @return 0; 1 without motion object.
 * @par Threads: any thread; may overlap other exports.
 */
PVX_API int32_t PVX_CALL PVX_MOTION_IS_HOMED(PVX_BOOL* homed);
typedef int32_t(PVX_CALL* PFN_PVX_MOTION_IS_HOMED)(PVX_BOOL* homed);

/**
 * @brief Jogs one axis until PVX_MOTION_STOP_JOG (stopped before the working limit once homed).
 *   Before homing the controller's working limits are off ("Limit No Enable") and the
 *   joystick's stick jogs, sent again at every rocker turn, are not held within them: a held
 *   stick can carry an axis past its working limit.
 * @param axis Axis code 1, 2, 4 or 8.
 * @param speed Fraction of the jog range, -1.0 to 1.0: the sign is the direction, the
 *   magnitude picks one of five gears (above 0.81, 0.61, 0.41, 0.21, 0.01); a magnitude
 *   above 0 and up to 0.01 crawls with all six profile values 1.
 * @return 0; 1 for an invalid axis code, a speed of 0, a magnitude above 1.01 or not a
 *   number (nothing moves), or without motion object.
 * @par Threads: any thread; may overlap other exports.
 */
PVX_API int32_t PVX_CALL PVX_MOTION_JOG(int32_t axis, double speed);
typedef int32_t(PVX_CALL* PFN_PVX_MOTION_JOG)(int32_t axis, double speed);

/**
 * @brief Starts the probing jog toward the measure point set with PVX_TP_SETUPMEASUREPOINT.
 * @param axisIndex Axis index 1 to 4 (not a code): the axis whose resolution converts the
 *   retract distance.
 * @param speed Speed fraction 0.0 to 1.0.
 * @return 0; 1 without motion object.
 * @par Threads: any thread; may overlap other exports.
 */
PVX_API int32_t PVX_CALL PVX_MOTION_JOG_PROBE(int32_t axisIndex, double speed);
typedef int32_t(PVX_CALL* PFN_PVX_MOTION_JOG_PROBE)(int32_t axisIndex, double speed);

/**
 * @brief Sends the sorting bin of one part during a PLC job.
 * @param bin Points to one int32_t: bin 1 to 4 (another value sends 0).
 * @return 0; 1 without motion object.
 * @par Threads: any thread; may overlap other exports.
 */
PVX_API int32_t PVX_CALL PVX_MOTION_SENDBINRESULT(const int32_t* bin);
typedef int32_t(PVX_CALL* PFN_PVX_MOTION_SENDBINRESULT)(const int32_t* bin);

/**
 * @brief Sets an axis's acceleration.
 * @param axis Axis code 1, 2, 4 or 8.
 * @param acceleration mm/s^2; positive, at least one controller unit, finite.
 * @return 0; 1 for an invalid axis code or a refused value (nothing changed), or without
 *   motion object.
 * @par Threads: any thread; may overlap other exports (takes effect with the next move).
 */
PVX_API int32_t PVX_CALL PVX_MOTION_SET_ACCELERATION_EX(int32_t axis, double acceleration);
typedef int32_t(PVX_CALL* PFN_PVX_MOTION_SET_ACCELERATION_EX)(int32_t axis, double acceleration);

/**
 * @brief Not implemented. Needs no object.
 * @param unused Ignored.
 * @return 0.
 * @par Threads: any thread, any time.
 */
PVX_API int32_t PVX_CALL PVX_MOTION_SET_ACCELERATION_R(double unused);
typedef int32_t(PVX_CALL* PFN_PVX_MOTION_SET_ACCELERATION_R)(double unused);

/**
 * @brief Does nothing.
 * @param unusedX Ignored.
 * @param unusedY Ignored.
 * @param unusedZ Ignored.
 * @return 0; 1 without motion object.
 * @par Threads: any thread; may overlap other exports.
 */
PVX_API int32_t PVX_CALL PVX_MOTION_SET_ACCELERATION_XYZ(double unusedX, double unusedY,
                                                         double unusedZ);
typedef int32_t(PVX_CALL* PFN_PVX_MOTION_SET_ACCELERATION_XYZ)(double unusedX, double unusedY,
                                                               double unusedZ);

/**
 * @brief Makes the next PVX_MOTION_SET_POSITION_XYZ an arc through the given point.
 * Moves nothing itself.
 * @param x Arc point X, mm.
 * @param y Arc point Y, mm.
 * @param z Arc point Z, mm (stored, not sent).
 * @return 0; 1 when a value's counts do not fit the controller's 32 bits (nothing stored),
 *   or without motion object.
 * @par Threads: any thread; may overlap other exports.
 */
PVX_API int32_t PVX_CALL PVX_MOTION_SET_CIRCLEINTERPOLATE(double x, double y, double z);
typedef int32_t(PVX_CALL* PFN_PVX_MOTION_SET_CIRCLEINTERPOLATE)(double x, double y, double z);

/**
 * @brief Sets digital outputs: the network light board's output word and, for selector 258,
 * the controller's 16 outputs.
 * @param selector 258: controller outputs (command 3/2); other values reach only the network
 *   board.
 * @param value Output word (controller: low 16 bits).
 * @return 0; 1 without motion object.
 * @par Threads: any thread; may overlap other exports.
 */
PVX_API int32_t PVX_CALL PVX_MOTION_SET_DIO(int32_t selector, int32_t value);
typedef int32_t(PVX_CALL* PFN_PVX_MOTION_SET_DIO)(int32_t selector, int32_t value);

/**
 * @brief Sets the Z focusing jog speed.
 * @param speed mm/s (SPEEDTYPE 1) or controller units; finite, fitting 32-bit units.
 * @return 0; 1 for a refused value (nothing changed) or without motion object.
 * @par Threads: any thread; may overlap other exports.
 */
PVX_API int32_t PVX_CALL PVX_MOTION_SET_FOCUSSPEED_XYZ(double speed);
typedef int32_t(PVX_CALL* PFN_PVX_MOTION_SET_FOCUSSPEED_XYZ)(double speed);

/**
 * @brief Does nothing.
 * @param unused1 Ignored.
 * @param unused2 Ignored.
 * @param unused3 Ignored.
 * @param unused4 Ignored.
 * @return 0; 1 without motion object.
 * @par Threads: any thread; may overlap other exports.
 */
PVX_API int32_t PVX_CALL PVX_MOTION_SET_PLAN_SCAN(void* unused1, void* unused2, void* unused3,
                                                  void* unused4);
typedef int32_t(PVX_CALL* PFN_PVX_MOTION_SET_PLAN_SCAN)(void* unused1, void* unused2, void* unused3,
                                                        void* unused4);

/**
 * @brief Moves one axis; the others are commanded to their last read positions.
 * Targets are clamped 5 counts inside the working limits.
 * @param axis Axis code 1, 2, 4 or 8.
 * @param position Target, mm.
 * @param waitMode PVX_MOVE_WAIT (1) or PVX_MOVE_NOWAIT (2, event 56 reports the end). Event 56
 *   follows either way; a failure or time-out first raises event 500, either way.
 * @param unused Ignored.
 * @return 0 moved (or started); 158 while another move runs; 1 when the waited move failed,
 *   timed out or was aborted, or without motion object.
 * @par Threads: any thread; a move overlapping another is answered 158. With waitMode 1 it
 *   blocks until the move has settled (at most about 10 s).
 */
PVX_API int32_t PVX_CALL PVX_MOTION_SET_POSITION_EX(int32_t axis, double position, int32_t waitMode,
                                                    double unused);
typedef int32_t(PVX_CALL* PFN_PVX_MOTION_SET_POSITION_EX)(int32_t axis, double position,
                                                          int32_t waitMode, double unused);

/**
 * @brief Not implemented. Needs no object.
 * @param unused Ignored.
 * @param unused2 Ignored.
 * @param unused3 Ignored.
 * @param unused4 Ignored.
 * @return -1.
 * @par Threads: any thread, any time.
 */
PVX_API int32_t PVX_CALL PVX_MOTION_SET_POSITION_R(int32_t unused, double unused2, int32_t unused3,
                                                   PVX_BOOL unused4);
typedef int32_t(PVX_CALL* PFN_PVX_MOTION_SET_POSITION_R)(int32_t unused, double unused2,
                                                         int32_t unused3, PVX_BOOL unused4);

/**
 * @brief Moves X, Y and Z to a target (or along the arc set by SET_CIRCLEINTERPOLATE).
 * Targets are clamped 5 counts inside the working limits.
 * @param unused Ignored.
 * @param x Target X, mm.
 * @param y Target Y, mm.
 * @param z Target Z, mm.
 * @param waitMode PVX_MOVE_WAIT (1) or PVX_MOVE_NOWAIT (2, event 56 reports the end). Event 56
 *   follows either way; a failure or time-out first raises event 500, either way.
 * @param unused2 Ignored.
 * @return 0 moved (or started); 158 while another move runs; 1 when the waited move failed,
 *   timed out or was aborted, or without motion object.
 * @par Threads: any thread; a move overlapping another is answered 158, also from inside the
 *   callback. With waitMode 1 it blocks until the move has settled (at most about 10 s).
 */
PVX_API int32_t PVX_CALL PVX_MOTION_SET_POSITION_XYZ(int32_t unused, double x, double y, double z,
                                                     int32_t waitMode, double unused2);
typedef int32_t(PVX_CALL* PFN_PVX_MOTION_SET_POSITION_XYZ)(int32_t unused, double x, double y,
                                                           double z, int32_t waitMode,
                                                           double unused2);

/**
 * @brief Moves X, Y, Z and the fourth axis to a target; otherwise as SET_POSITION_XYZ.
 * @param unused Ignored.
 * @param x Target X, mm.
 * @param y Target Y, mm.
 * @param z Target Z, mm.
 * @param a Target of the fourth axis, mm.
 * @param waitMode PVX_MOVE_WAIT (1) or PVX_MOVE_NOWAIT (2); events as SET_POSITION_XYZ.
 * @param unused2 Ignored.
 * @return As PVX_MOTION_SET_POSITION_XYZ.
 * @par Threads: as PVX_MOTION_SET_POSITION_XYZ.
 */
PVX_API int32_t PVX_CALL PVX_MOTION_SET_POSITION_XYZA(int32_t unused, double x, double y, double z,
                                                      double a, int32_t waitMode, double unused2);
typedef int32_t(PVX_CALL* PFN_PVX_MOTION_SET_POSITION_XYZA)(int32_t unused, double x, double y,
                                                            double z, double a, int32_t waitMode,
                                                            double unused2);

/**
 * @brief Writes two motion log lines; moves nothing.
 * @param unused1 Ignored.
 * @param unused2 Ignored.
 * @param unused3 Ignored.
 * @param unused4 Ignored.
 * @return 0; 1 without motion object.
 * @par Threads: any thread; may overlap other exports.
 */
PVX_API int32_t PVX_CALL PVX_MOTION_SET_POSITION_XYZ_CACHE(int32_t unused1, int32_t unused2,
                                                           int32_t unused3, void* unused4);
typedef int32_t(PVX_CALL* PFN_PVX_MOTION_SET_POSITION_XYZ_CACHE)(int32_t unused1, int32_t unused2,
                                                                 int32_t unused3, void* unused4);

/**
 * @brief Sets the scale resolutions of X, Y and Z, used by every later count conversion.
 * @param x mm per count, 1e-6 to 1.
 * @param y mm per count, 1e-6 to 1.
 * @param z mm per count, 1e-6 to 1.
 * @return 0; 1 for a value outside 1e-6..1 or not finite (nothing changed), or without
 *   motion object.
 * @par Threads: any thread, but not while a move runs.
 */
PVX_API int32_t PVX_CALL PVX_MOTION_SET_SCALE_RESOLUTION(double x, double y, double z);
typedef int32_t(PVX_CALL* PFN_PVX_MOTION_SET_SCALE_RESOLUTION)(double x, double y, double z);

/**
 * @brief Sets one axis's scale resolution.
 * @param axis Axis code 1, 2, 4 or 8.
 * @param resolution mm per count, 1e-6 to 1.
 * @return 0; 1 for an invalid axis code or a refused value (nothing changed), or without
 *   motion object.
 * @par Threads: any thread, but not while a move runs.
 */
PVX_API int32_t PVX_CALL PVX_MOTION_SET_SCALE_RESOLUTION_EX(int32_t axis, double resolution);
typedef int32_t(PVX_CALL* PFN_PVX_MOTION_SET_SCALE_RESOLUTION_EX)(int32_t axis, double resolution);

/**
 * @brief Sets an axis's positioning speed (capped at 65000 controller units).
 * @param axis Axis code 1, 2, 4 or 8 (SERVOMOTOR 1: one common speed).
 * @param speed mm/s (SPEEDTYPE 1) or controller units; finite, fitting 32-bit units, and
 *   when positive at least one unit.
 * @return 0; 1 for an invalid axis code or a refused value (nothing changed), or without
 *   motion object.
 * @par Threads: any thread; may overlap other exports (takes effect with the next move).
 */
PVX_API int32_t PVX_CALL PVX_MOTION_SET_SPEED_EX(int32_t axis, double speed);
typedef int32_t(PVX_CALL* PFN_PVX_MOTION_SET_SPEED_EX)(int32_t axis, double speed);

/**
 * @brief Not implemented. Needs no object.
 * @param unused Ignored.
 * @return -1.
 * @par Threads: any thread, any time.
 */
PVX_API int32_t PVX_CALL PVX_MOTION_SET_SPEED_R(double unused);
typedef int32_t(PVX_CALL* PFN_PVX_MOTION_SET_SPEED_R)(double unused);

/**
 * @brief Sets the positioning speed of the X, Y, Z moves (stored as axis X's speed, capped at
 * 1000 mm/s); a value from -1 to 0 instead sets the Z focusing jog speed to that fraction of
 * AUTO_FOCUS.
 * @param speed mm/s (SPEEDTYPE 1) or controller units; or a fraction -1..0 (see above).
 * @return 0; 1 for a refused value (not finite, units beyond 32 bits; nothing changed), or
 *   without motion object.
 * @par Threads: any thread; may overlap other exports (takes effect with the next move).
 */
PVX_API int32_t PVX_CALL PVX_MOTION_SET_SPEED_XYZ(double speed);
typedef int32_t(PVX_CALL* PFN_PVX_MOTION_SET_SPEED_XYZ)(double speed);

/**
 * @brief Loads the trigger-light table (command 2/3, three entries per frame).
 * @param count Number of entries, 0 to 255.
 * @param setting1 0 to 255, sent in byte 52.
 * @param setting2 0 to 255, sent in byte 54.
 * @param setting3 0 to 255, sent in byte 53.
 * @param levels double[8 * count]: eight light levels per entry, each sent as trunc(level x
 *   11.2), which must lie in 0..65535.
 * @return 0; 1 for a refused count, setting or level or null levels (nothing sent), or
 *   without motion object.
 * @par Threads: any thread; may overlap other exports.
 */
PVX_API int32_t PVX_CALL PVX_MOTION_SET_TRIGGERLIGHT(int32_t count, int32_t setting1,
                                                     int32_t setting2, int32_t setting3,
                                                     const double* levels);
typedef int32_t(PVX_CALL* PFN_PVX_MOTION_SET_TRIGGERLIGHT)(int32_t count, int32_t setting1,
                                                           int32_t setting2, int32_t setting3,
                                                           const double* levels);

/**
 * @brief Starts a PLC job (command 7/19) and the job's jog on the USE_AXISNUM axis.
 * Refused with event 500 when the Y position is below zero. Leaves status polling paused.
 * @param four const int32_t[4], sent big-endian in bytes 2-17.
 * @param five const int32_t[5], sent big-endian in bytes 18-37.
 * @param byteValue Low byte sent in byte 38.
 * @param word1 16-bit value sent in bytes 39-40.
 * @param word2 16-bit value sent in bytes 41-42.
 * @param value 32-bit value sent in bytes 43-46.
 * @return 0; 1 when the Y position is below zero or without motion object.
 * @par Threads: any thread; may overlap other exports.
 */
PVX_API int32_t PVX_CALL PVX_MOTION_STARTPLCJOB(const int32_t* four, const int32_t* five,
                                                int32_t byteValue, int32_t word1, int32_t word2,
                                                int32_t value);
typedef int32_t(PVX_CALL* PFN_PVX_MOTION_STARTPLCJOB)(const int32_t* four, const int32_t* five,
                                                      int32_t byteValue, int32_t word1,
                                                      int32_t word2, int32_t value);

/**
 * @brief Stops the jog of every axis.
 * @return 0; 1 without motion object.
 * @par Threads: any thread; may overlap a jog (that is its purpose).
 */
PVX_API int32_t PVX_CALL PVX_MOTION_STOP_JOG(void);
typedef int32_t(PVX_CALL* PFN_PVX_MOTION_STOP_JOG)(void);

/**
 * @brief Reads the trigger counts from the last trigger-count reply (sends no request).
 * @param counts Out, int32_t[PVX_TRIGGER_COUNT_SIZE] (10); not written without such a reply.
 * @param area Out: the area number of the reply.
 * @return 0; 1 when the last reply is no trigger-count reply, or without motion object.
 * @par Threads: any thread; may overlap other exports.
 */
PVX_API int32_t PVX_CALL PVX_MOTION_TRIGGLECOUNT(int32_t* counts, int32_t* area);
typedef int32_t(PVX_CALL* PFN_PVX_MOTION_TRIGGLECOUNT)(int32_t* counts, int32_t* area);

/**
 * @brief Clears the controller's home flags, and with zeroPositions its positions too.
 * @param zeroPositions 1: zero the four axis positions first.
 * @return 0; 1 without motion object.
 * @par Threads: any thread, but not while a move runs.
 */
PVX_API int32_t PVX_CALL PVX_MOTION_ZERO_POS(PVX_BOOL zeroPositions);
typedef int32_t(PVX_CALL* PFN_PVX_MOTION_ZERO_POS)(PVX_BOOL zeroPositions);

/* ---------------------------------------------------------------------------------------- */
/** @section Illumination */

/**
 * @brief Creates the illumination object if missing and reports lamps as supported.
 * @param supported Out: 1.
 * @return 0; 1 for a null pointer or when the object cannot be created.
 * @par Threads: as PVX_ILLUMINATION_STARTUP.
 */
PVX_API int32_t PVX_CALL PVX_ILLUMINATION_IS_SUPPORTED(int32_t* supported);
typedef int32_t(PVX_CALL* PFN_PVX_ILLUMINATION_IS_SUPPORTED)(int32_t* supported);

/**
 * @brief Opens the lamp boards (MCU serial boards, USB HID controller); call after
 * PVX_MOTION_STARTUP. A board that cannot be opened raises event 500. Offline: returns 0.
 * @return 0 all opened; 1 when a port or the USB controller failed (the others are opened).
 * @par Threads: the host's thread, after PVX_MOTION_STARTUP.
 */
PVX_API int32_t PVX_CALL PVX_ILLUMINATION_STARTUP(void);
typedef int32_t(PVX_CALL* PFN_PVX_ILLUMINATION_STARTUP)(void);

/**
 * @brief Switches every lamp off and destroys the illumination object.
 * @return 0; 1 without illumination object.
 * @par Threads: any thread; illumination exports in flight finish first, later ones answer 1.
 */
PVX_API int32_t PVX_CALL PVX_ILLUMINATION_SHUTDOWN(void);
typedef int32_t(PVX_CALL* PFN_PVX_ILLUMINATION_SHUTDOWN)(void);

/**
 * @brief Reports the number of lamps, 3.
 * @param count Out: 3.
 * @return 0; 1 without illumination object.
 * @par Threads: any thread; may overlap other exports.
 */
PVX_API int32_t PVX_CALL PVX_ILLUMINATION_GET_LAMP_COUNT(int32_t* count);
typedef int32_t(PVX_CALL* PFN_PVX_ILLUMINATION_GET_LAMP_COUNT)(int32_t* count);

/**
 * @brief Reports the lamp layout: four lamps, the ring lamp with 6 rings of 8 sectors.
 * @param protocol Out: the lamp protocol in use.
 * @param entryCount Out: 4.
 * @param entries Out, LampEntry[PVX_LAMP_COUNT] (4): lamp ids 0..3.
 * @param ringCounts Out, int32_t[4]: rings per lamp (1, 6, 1, 1).
 * @param sectorCounts Out, int32_t[4]: sectors per ring (1, 8, 1, 1).
 * @param unused1 Ignored.
 * @param unused2 Ignored.
 * @param unused3 Ignored.
 * @return 0; 1 without illumination object.
 * @par Threads: any thread; may overlap other exports.
 */
PVX_API int32_t PVX_CALL PVX_ILLUMINATION_GET_LAMP_INFO(int32_t* protocol, int32_t* entryCount,
                                                        LampEntry* entries, int32_t* ringCounts,
                                                        int32_t* sectorCounts, void* unused1,
                                                        void* unused2, void* unused3);
typedef int32_t(PVX_CALL* PFN_PVX_ILLUMINATION_GET_LAMP_INFO)(
    int32_t* protocol, int32_t* entryCount, LampEntry* entries, int32_t* ringCounts,
    int32_t* sectorCounts, void* unused1, void* unused2, void* unused3);

/**
 * @brief Does nothing (writes no output).
 * @param unused1 Ignored.
 * @param unused2 Ignored.
 * @param unused3 Ignored.
 * @param unused4 Ignored.
 * @param unused5 Ignored.
 * @return 0; 1 without illumination object.
 * @par Threads: any thread; may overlap other exports.
 */
PVX_API int32_t PVX_CALL PVX_ILLUMINATION_GET_LAMP_STATE(int32_t unused1, void* unused2,
                                                         void* unused3, void* unused4,
                                                         void* unused5);
typedef int32_t(PVX_CALL* PFN_PVX_ILLUMINATION_GET_LAMP_STATE)(int32_t unused1, void* unused2,
                                                               void* unused3, void* unused4,
                                                               void* unused5);

/**
 * @brief Does nothing (writes no output).
 * @param unused1 Ignored.
 * @param unused2 Ignored.
 * @param unused3 Ignored.
 * @param unused4 Ignored.
 * @param unused5 Ignored.
 * @return 0; 1 without illumination object.
 * @par Threads: any thread; may overlap other exports.
 */
PVX_API int32_t PVX_CALL PVX_ILLUMINATION_GET_LAMP_STATE_ALL(int32_t unused1, int32_t unused2,
                                                             void* unused3, void* unused4,
                                                             void* unused5);
typedef int32_t(PVX_CALL* PFN_PVX_ILLUMINATION_GET_LAMP_STATE_ALL)(int32_t unused1, int32_t unused2,
                                                                   void* unused3, void* unused4,
                                                                   void* unused5);

/**
 * @brief Does nothing; no lamp changes (use PVX_ILLUMINATION_SET_LAMP_STATE_ALL).
 * @param unused1 Ignored.
 * @param unused2 Ignored.
 * @param unused3 Ignored.
 * @param unused4 Ignored.
 * @param unused5 Ignored.
 * @param unused6 Ignored.
 * @return 0; 1 without illumination object.
 * @par Threads: any thread; may overlap other exports.
 */
PVX_API int32_t PVX_CALL PVX_ILLUMINATION_SET_LAMP_STATE(int32_t unused1, void* unused2,
                                                         void* unused3, int32_t unused4,
                                                         double unused5, PVX_BOOL unused6);
typedef int32_t(PVX_CALL* PFN_PVX_ILLUMINATION_SET_LAMP_STATE)(int32_t unused1, void* unused2,
                                                               void* unused3, int32_t unused4,
                                                               double unused5, PVX_BOOL unused6);

/**
 * @brief Sets the listed lamps from the state and intensity arrays and sends the lamp frames
 * to the configured boards.
 * @param unused Ignored.
 * @param count Number of entries, 1 or more.
 * @param entries LampEntry[count]: lamp id 0..3 and mode 0, 1, 2 or 4.
 * @param states int32_t[PVX_LAMP_ARRAY_SIZE] (4 rows of 192, element = ring * 16 + sector):
 *   0 lit, any other value dark.
 * @param intensities double[PVX_LAMP_ARRAY_SIZE], same shape: 0.0 dark to 1.0 full (values
 *   outside are clamped, NaN is dark).
 * @param flag Ignored.
 * @return 0; 1 for a count below 1, a null array, a lamp id or mode out of range (nothing
 *   sent), without motion object, or without illumination object.
 * @par Threads: any thread; may overlap other exports.
 */
PVX_API int32_t PVX_CALL PVX_ILLUMINATION_SET_LAMP_STATE_ALL(int32_t unused, int32_t count,
                                                             LampEntry* entries, int32_t* states,
                                                             double* intensities, PVX_BOOL flag);
typedef int32_t(PVX_CALL* PFN_PVX_ILLUMINATION_SET_LAMP_STATE_ALL)(int32_t unused, int32_t count,
                                                                   LampEntry* entries,
                                                                   int32_t* states,
                                                                   double* intensities,
                                                                   PVX_BOOL flag);

/**
 * @brief Selects the lamp board the lamp frames and the network digital I/O address.
 * @param index Board index: with the controller's lamp board in use (IS_USELX9 1) 0 is that
 *   board and 1..IS_USENUM the network boards; otherwise 0..IS_USENUM-1 the network boards.
 * @return 0 accepted; 1 refused (negative, beyond the boards, or no motion object; nothing
 *   changed) or without illumination object.
 * @par Threads: any thread; may overlap other exports.
 */
PVX_API int32_t PVX_CALL PVX_ILLUMINATION_SET_SELECTEDINDEX(int32_t index);
typedef int32_t(PVX_CALL* PFN_PVX_ILLUMINATION_SET_SELECTEDINDEX)(int32_t index);

/**
 * @brief Switches the test light of the controller's lamp board on or off.
 * @param on 1 on, 0 off.
 * @return 0; 1 without illumination object.
 * @par Threads: any thread; may overlap other exports.
 */
PVX_API int32_t PVX_CALL PVX_ILLUMINATION_TESTLIGHT(PVX_BOOL on);
typedef int32_t(PVX_CALL* PFN_PVX_ILLUMINATION_TESTLIGHT)(PVX_BOOL on);

/* ---------------------------------------------------------------------------------------- */
/** @section Touch probe */

/**
 * @brief Creates the touch-probe object if missing; it lives until the library is unloaded.
 * @return 0.
 * @par Threads: any thread; the object is created once.
 */
PVX_API int32_t PVX_CALL PVX_TP_STARTUP(void);
typedef int32_t(PVX_CALL* PFN_PVX_TP_STARTUP)(void);

/**
 * @brief Does nothing; the touch-probe object stays.
 * @return 0; 1 without touch-probe object.
 * @par Threads: any thread.
 */
PVX_API int32_t PVX_CALL PVX_TP_SHUTDOWN(void);
typedef int32_t(PVX_CALL* PFN_PVX_TP_SHUTDOWN)(void);

/**
 * @brief Runs a probe measurement: approach move to the start point (waited), then the probing
 * jog toward the target at the touch speed; returns without waiting for the touch, which
 * event 1001 reports.
 * @param unused Ignored.
 * @return 0 started; the approach move's result (158, 1) when it did not complete; -1
 *   without motion object; 1 without touch-probe object.
 * @par Threads: any thread; blocks for the approach move; serialised with the moves.
 */
PVX_API int32_t PVX_CALL PVX_TP_DOMEASURE(PVX_BOOL unused);
typedef int32_t(PVX_CALL* PFN_PVX_TP_DOMEASURE)(PVX_BOOL unused);

/**
 * @brief Does nothing.
 * @param unused Ignored.
 * @return 0; 1 without touch-probe object.
 * @par Threads: any thread.
 */
PVX_API int32_t PVX_CALL PVX_TP_ENABLE(PVX_BOOL unused);
typedef int32_t(PVX_CALL* PFN_PVX_TP_ENABLE)(PVX_BOOL unused);

/**
 * @brief Does nothing (writes no output).
 * @param unused Ignored.
 * @return 0; 1 without touch-probe object.
 * @par Threads: any thread.
 */
PVX_API int32_t PVX_CALL PVX_TP_GETACTIVEPROBE(void* unused);
typedef int32_t(PVX_CALL* PFN_PVX_TP_GETACTIVEPROBE)(void* unused);

/**
 * @brief Reads the last probe touch: latched X, Y, Z and the hit position X, Y, Z.
 * Without motion object nothing is written.
 * @param latchX Out, mm: X latched by the controller at the touch.
 * @param latchY Out, mm.
 * @param latchZ Out, mm.
 * @param hitX Out, mm: X read when the touch completed.
 * @param hitY Out, mm.
 * @param hitZ Out, mm.
 * @return 0; 1 without touch-probe object.
 * @par Threads: any thread; may overlap other exports.
 */
PVX_API int32_t PVX_CALL PVX_TP_GETMEASUREDATA(double* latchX, double* latchY, double* latchZ,
                                               double* hitX, double* hitY, double* hitZ);
typedef int32_t(PVX_CALL* PFN_PVX_TP_GETMEASUREDATA)(double* latchX, double* latchY, double* latchZ,
                                                     double* hitX, double* hitY, double* hitZ);

/**
 * @brief Not implemented.
 * @param unusedX Ignored.
 * @param unusedY Ignored.
 * @param unusedZ Ignored.
 * @return -1; 1 without touch-probe object.
 * @par Threads: any thread.
 */
PVX_API int32_t PVX_CALL PVX_TP_GETTIPOFFSET(void* unusedX, void* unusedY, void* unusedZ);
typedef int32_t(PVX_CALL* PFN_PVX_TP_GETTIPOFFSET)(void* unusedX, void* unusedY, void* unusedZ);

/**
 * @brief Not implemented.
 * @param unused Ignored.
 * @return -1; 1 without touch-probe object.
 * @par Threads: any thread.
 */
PVX_API int32_t PVX_CALL PVX_TP_ISMEASURING(void* unused);
typedef int32_t(PVX_CALL* PFN_PVX_TP_ISMEASURING)(void* unused);

/**
 * @brief Does nothing.
 * @param unused Ignored.
 * @return 0; 1 without touch-probe object.
 * @par Threads: any thread.
 */
PVX_API int32_t PVX_CALL PVX_TP_SETACTIVEPROBE(int32_t unused);
typedef int32_t(PVX_CALL* PFN_PVX_TP_SETACTIVEPROBE)(int32_t unused);

/**
 * @brief Sends a manual touch distance to the controller (command 1/23).
 * @param distance mm (its magnitude is sent in X counts).
 * @return 0; 1 without touch-probe object.
 * @par Threads: any thread; may overlap other exports.
 */
PVX_API int32_t PVX_CALL PVX_TP_SETMANUALTOUCHDATA(double distance);
typedef int32_t(PVX_CALL* PFN_PVX_TP_SETMANUALTOUCHDATA)(double distance);

/**
 * @brief Not implemented.
 * @param unusedX Ignored.
 * @param unusedY Ignored.
 * @param unusedZ Ignored.
 * @return -1; 1 without touch-probe object.
 * @par Threads: any thread.
 */
PVX_API int32_t PVX_CALL PVX_TP_SETTIPOFFSET(double unusedX, double unusedY, double unusedZ);
typedef int32_t(PVX_CALL* PFN_PVX_TP_SETTIPOFFSET)(double unusedX, double unusedY, double unusedZ);

/**
 * @brief Stores the measure point for PVX_TP_DOMEASURE.
 * @param startX Start point X, mm (approach target).
 * @param startY Start point Y, mm.
 * @param startZ Start point Z, mm.
 * @param targetX Target X, mm (the probing jog heads here; axes within 3 counts stay still).
 * @param targetY Target Y, mm.
 * @param targetZ Target Z, mm.
 * @param approachSpeed Speed of the approach move: mm/s (SPEEDTYPE 1) or controller units.
 * @param touchSpeed Speed of the probing jog: mm/s (SPEEDTYPE 1) or controller units.
 * @param retractDistance Retract distance after the touch, mm.
 * @return 0; -1 without motion object (nothing stored); 1 without touch-probe object.
 * @par Threads: any thread; not while PVX_TP_DOMEASURE runs.
 */
PVX_API int32_t PVX_CALL PVX_TP_SETUPMEASUREPOINT(double startX, double startY, double startZ,
                                                  double targetX, double targetY, double targetZ,
                                                  double approachSpeed, double touchSpeed,
                                                  double retractDistance);
typedef int32_t(PVX_CALL* PFN_PVX_TP_SETUPMEASUREPOINT)(double startX, double startY, double startZ,
                                                        double targetX, double targetY,
                                                        double targetZ, double approachSpeed,
                                                        double touchSpeed, double retractDistance);

#ifdef __cplusplus
}
#endif

#endif /* PVX_H */
