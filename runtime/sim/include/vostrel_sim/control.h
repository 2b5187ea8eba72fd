/*
 * The simulated runtime's control API for hosts in any language (C, Java
 * through a foreign-function binding, ...). Every function returns 0 on
 * success and -1 on failure; vsim_last_error() then tells why (per thread).
 *
 * The world is described in JSON (see README.md, "Scripting the simulated
 * world"); with nothing loaded the default world is present.
 */
#ifndef VOSTREL_SIM_CONTROL_H
#define VOSTREL_SIM_CONTROL_H

#include <stddef.h>
#include <stdint.h>

#include "vostrel_sim/fault_kinds.h"

#if defined(_WIN32)
#if defined(VRT_BUILDING_RUNTIME)
#define VSIM_API __declspec(dllexport)
#else
#define VSIM_API __declspec(dllimport)
#endif
#else
#define VSIM_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

VSIM_API const char* vsim_last_error(void);

/* The world */
VSIM_API int vsim_load_world_json(const char* json);
VSIM_API int vsim_load_world_file(const char* path);
VSIM_API int vsim_reset_world(void); /* back to the default world */
VSIM_API int vsim_set_os_build(uint32_t build);

/* Faults by operation name, e.g. "Radio.GetRadiosAsync".
 * kind: a VSIM_FAULT_* of fault_kinds.h (0 fail, 1 cancel, 2 hang until
 *       vsim_release_hangs()); another value gives -1.
 * skip: matching calls to let pass first; times: how often to fire (-1: always).
 * An operation the runtime does not have gives -1, and vsim_last_error() names
 * the closest known ones. */
VSIM_API int vsim_inject_fault(const char* operation, int kind, int32_t hresult, int skip, int times);
/* The known operation names, sorted: index 0 to count - 1 (NULL past the end). */
VSIM_API int64_t vsim_operation_count(void);
VSIM_API const char* vsim_operation_name(int64_t index);
VSIM_API int vsim_clear_faults(void);
/* Lets go every hang whose operation was called before this call, also one
 * that has not reached its wait yet. */
VSIM_API int vsim_release_hangs(void);

/* Waits until no one-shot runtime work (completions, event deliveries) is
 * queued, running or waiting for its latency; periodic activity such as
 * advertising or notifying keeps going and is not waited for. */
VSIM_API int vsim_quiesce(void);
/* Workers in the runtime's thread pool now (it grows while all are blocked). */
VSIM_API int64_t vsim_pool_workers(void);

/* What the library left behind: live runtime objects and live handler
 * registrations. */
VSIM_API int64_t vsim_live_objects(void);
VSIM_API int64_t vsim_live_registrations(void);
VSIM_API int64_t vsim_call_count(const char* operation);

/* World verbs */
VSIM_API int vsim_set_radio_state(uint32_t radioIndex, int32_t state);
VSIM_API int vsim_stop_watchers(int32_t bluetoothError);
/* 1: hold every watcher's Stopped from now on; 0: deliver the held ones and
 * stop holding. */
VSIM_API int vsim_hold_watcher_stops(int hold);
VSIM_API int vsim_set_session_status(uint64_t address, int32_t status, int32_t bluetoothError);
VSIM_API int vsim_set_max_pdu_size(uint64_t address, uint16_t maxPduSize);
VSIM_API int vsim_link_loss(uint64_t address, int32_t bluetoothError);
/* The device notifies the value now; -1 when the characteristic is unknown,
 * not subscribed, or its device not connected. */
VSIM_API int vsim_notify(uint64_t address, const char* serviceUuid, const char* characteristicUuid,
                         const uint8_t* value, size_t length);
/* Notifications the characteristic has sent since the world was loaded; -1
 * when it is unknown. */
VSIM_API int64_t vsim_notifications_sent(uint64_t address, const char* serviceUuid, const char* characteristicUuid);

#ifdef __cplusplus
}
#endif

#endif
