/* lorvex: the modem service interface.
 *
 * Every program that works with the modem includes only this header and links against
 * liblorvex. All integers that cross the interface are 32 bits wide; pointers have the
 * platform's width (the out-descriptor, trap record and event record are still 8 bytes
 * on a 64-bit system because each holds one pointer or two 32-bit words).
 *
 * Calling order: ModemEnum, then ModemOpen or ModemPrivilegeOpen with the id it returned,
 * ModemSetTrap to arm, queries and controls, ModemSetTrap to disarm, ModemClose. Several
 * handles to one modem may be open at once.
 *
 * Results: handles are non-zero on success and 0 on failure; ModemMonitor and ModemControl
 * return 1 when the value was delivered / the request accepted and 0 otherwise.
 */
#ifndef LORVEX_H
#define LORVEX_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define LORVEX_API __attribute__((visibility("default")))
#else
#define LORVEX_API
#endif

typedef uint32_t MODEM_HANDLE; /* opaque; 0 = none */

/* Where ModemMonitor writes its value: the first field points to the caller's payload
 * buffer. The out-size passed beside it counts 4 bytes of descriptor overhead plus the
 * payload's capacity: 8 for one 32-bit integer or float, 259 for a text of up to 255 bytes,
 * 804 for up to 200 32-bit samples. A single 32-bit value is written whenever out-size is at
 * least 4. A text fills at most out-size - 4 bytes and is zero-terminated only when room is
 * left, so a caller that wants a C string keeps one byte of its own after the capacity. */
typedef struct MODEM_OUT_DESC {
    void *pData;
} MODEM_OUT_DESC;

/* Caller-owned storage for one armed trap: the same record is passed to arm and to disarm
 * and must stay in place while the trap is armed. Its contents belong to the library. */
typedef struct MODEM_TRAP_RECORD {
    uint32_t reserved[2];
} MODEM_TRAP_RECORD;

/* What an event callback receives: the first field points to the event's 32-bit data. */
typedef struct MODEM_EVENT_RECORD {
    const int32_t *pData;
} MODEM_EVENT_RECORD;

/* Event callback: context (unused by the programs), the trap code of the event, and the
 * event record. It runs on a thread of the library, never on the caller's window thread,
 * one event at a time per handle. It may block (for example in a synchronous window
 * message); queries and controls made meanwhile from other threads still go through. */
typedef void (*MODEM_EVENT_CALLBACK)(uint32_t context, uint32_t eventCode, const MODEM_EVENT_RECORD *record);

LORVEX_API uint32_t ModemEnum(void);
LORVEX_API MODEM_HANDLE ModemOpen(uint32_t modemId, MODEM_EVENT_CALLBACK callback);
LORVEX_API MODEM_HANDLE ModemPrivilegeOpen(uint32_t modemId, uint32_t reserved, const char *accessCode);
LORVEX_API void ModemClose(MODEM_HANDLE handle);
LORVEX_API int32_t ModemSetTrap(MODEM_HANDLE handle, uint32_t trapCode, uint32_t arm, MODEM_TRAP_RECORD *record);
LORVEX_API int32_t ModemMonitor(MODEM_HANDLE handle, uint32_t code, const void *inBuffer, uint32_t inSize,
    MODEM_OUT_DESC *outDesc, uint32_t outSize, uint32_t *outLength);
LORVEX_API int32_t ModemControl(MODEM_HANDLE handle, uint32_t code, const void *inBuffer, uint32_t inSize,
    void *outBuffer, uint32_t outSize, uint32_t *outLength);

#ifdef __cplusplus
}
static_assert(sizeof(MODEM_OUT_DESC) == 8, "out-descriptor is 8 bytes");
static_assert(sizeof(MODEM_TRAP_RECORD) == 8, "trap record is 8 bytes");
#endif

#endif /* LORVEX_H */
