/*
 * The demo host: loads the library by name, binds its exports by name (as
 * the JVM host does), and runs a sequence of steps against the simulated
 * world. Each step lives in its own file and registers itself with
 * DEMO_STEP(order, name, function); the steps run in increasing order:
 *   10 library  (demo_library_step.c: version, log sink)
 *   20 scan     (demo_scan.c)
 *   30 connect  (demo_connect.c)
 *   40 road     (demo_road.c: write, read, notifications)
 *   90 events   (demo_events.c: whatever events are still queued)
 * A step returns 0 to go on, anything else to stop the demo with that code.
 */
#ifndef VNB_DEMO_H
#define VNB_DEMO_H

#include <stddef.h>
#include <stdint.h>

#include "VostrelNativeBLE.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct DemoLibrary {
    void* handle;
#define DEMO_SLOT(result, name, parameters) result(VNB_CALL* name) parameters;
    VNB_EXPORT_LIST(DEMO_SLOT)
#undef DEMO_SLOT
} DemoLibrary;

/* Loads the library at `path` and binds every export; 0 on success, else
 * prints why and returns -1. */
int demo_load_library(const char* path, DemoLibrary* library);
void demo_unload_library(DemoLibrary* library);

typedef int (*DemoStepFunction)(const DemoLibrary* library);
void demo_register_step(int order, const char* name, DemoStepFunction function);

#define DEMO_STEP(order, name, function)                                      \
    __attribute__((constructor)) static void demo_register_##function(void) { \
        demo_register_step(order, name, function);                            \
    }

/* Printing for steps: a headline, and one event message (header included)
 * in words. */
void demo_heading(const char* text);
void demo_print_event(const uint8_t* message, size_t length);
/* Drains both event queues (events, then error events), handing each
 * message (header included) to `visit`; returns how many. */
typedef void (*DemoEventVisitor)(const uint8_t* message, size_t length, void* context);
int demo_for_each_queued_event(const DemoLibrary* library, DemoEventVisitor visit, void* context);
/* Drains both event queues and prints every message; returns how many. */
int demo_print_queued_events(const DemoLibrary* library);

/* The host's log sink: prints each line as "[level] tag: message". */
void VNB_CALL demo_log_sink(uint8_t level, const char* tag, const char* message);

#ifdef __cplusplus
}
#endif

#endif
