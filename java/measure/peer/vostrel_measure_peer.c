/* The C peers of the JVM measurement (java/measure, scripts/java-measure), run in the VM's own
 * process against the same loaded library, so that each Java figure has its C figure beside it
 * in one run: an empty getEvent, one event batch, and notifications end to end into a C host
 * that drains batches as fast as it can. Not packed in the jar. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <pthread.h>
#include <stdatomic.h>
#include <stdbool.h>
#include <stdint.h>
#include <string.h>
#include <time.h>

typedef int (*get_event_fn)(int32_t* type, size_t size, uint8_t* buffer, size_t* length);
typedef int (*get_events_fn)(size_t size, uint8_t* buffer, size_t* written, int32_t* count);
typedef int (*notify_fn)(uint64_t address, const char* service, const char* characteristic, const uint8_t* value,
                         size_t length);
typedef int (*quiesce_fn)(void);

static get_event_fn getEvent;
static get_events_fn getEventsAsByteBuffer;
static notify_fn vsimNotify;
static quiesce_fn vsimQuiesce;

enum { kBatchSize = 511 * (8 + 86 + 512), kCharacteristicChanged = 1 };
static uint8_t batch[kBatchSize];

static double nowNs(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec * 1e9 + (double)t.tv_nsec;
}

/* The library and the simulated runtime the VM loaded, by their paths: never a second copy. */
int vnbm_bind(const char* library, const char* sim) {
    void* lib = dlopen(library, RTLD_NOW | RTLD_NOLOAD);
    void* runtime = dlopen(sim, RTLD_NOW | RTLD_NOLOAD);
    if (!lib || !runtime) return -1;
    getEvent = (get_event_fn)dlsym(lib, "getEvent");
    getEventsAsByteBuffer = (get_events_fn)dlsym(lib, "getEventsAsByteBuffer");
    vsimNotify = (notify_fn)dlsym(runtime, "vsim_notify");
    vsimQuiesce = (quiesce_fn)dlsym(runtime, "vsim_quiesce");
    return getEvent && getEventsAsByteBuffer && vsimNotify && vsimQuiesce ? 0 : -1;
}

/* Queues `count` 20-byte notifications, each value's first four bytes its index, and waits until
 * the runtime has delivered them: the setup of the batch rounds, done here so that it leaves no
 * garbage of its own in the VM's heap for the timed rounds to collect. 0, or -1 on a failure. */
int vnbm_fill(uint64_t address, const char* service, const char* characteristic, int32_t count) {
    uint8_t value[20] = {0};
    for (int32_t i = 0; i < count; i++) {
        memcpy(value, &i, sizeof i);
        if (vsimNotify(address, service, characteristic, value, sizeof value) != 0) return -1;
    }
    return vsimQuiesce() == 0 ? 0 : -1;
}

/* Nanoseconds per getEvent call on an empty queue. */
double vnbm_empty_get_event_ns(int32_t calls) {
    int32_t type;
    size_t length;
    uint8_t buffer[1024];
    double start = nowNs();
    for (int32_t i = 0; i < calls; i++) getEvent(&type, sizeof buffer, buffer, &length);
    return (nowNs() - start) / calls;
}

/* Nanoseconds per message of one batch over the queue the caller filled; -1 when it held another count. */
double vnbm_batch_ns_per_message(int32_t expected) {
    size_t written = 0;
    int32_t count = 0;
    double start = nowNs();
    getEventsAsByteBuffer(sizeof batch, batch, &written, &count);
    double elapsed = nowNs() - start;
    return count == expected ? elapsed / count : -1;
}

static atomic_long received;
static atomic_bool draining;

static void* drain(void* unused) {
    (void)unused;
    while (atomic_load_explicit(&draining, memory_order_relaxed)) {
        size_t written = 0;
        int32_t count = 0;
        if (getEventsAsByteBuffer(sizeof batch, batch, &written, &count) != 1) continue;
        long changed = 0;
        size_t at = 0;
        for (int32_t i = 0; i < count && at + 8 <= written; i++) {
            int32_t type;
            uint32_t length;
            memcpy(&type, batch + at, 4);
            memcpy(&length, batch + at + 4, 4);
            if (type == kCharacteristicChanged) changed++;
            at += 8 + length;
        }
        atomic_fetch_add_explicit(&received, changed, memory_order_relaxed);
    }
    return NULL;
}

/* The device notifies 20-byte values as fast as it can for about `millis`; returns how many it
 * sent, once the runtime has delivered them all to the library. The producer of both roads. */
int64_t vnbm_notify_for(uint64_t address, const char* service, const char* characteristic, int32_t millis) {
    uint8_t value[20] = {0};
    int64_t sent = 0;
    double end = nowNs() + millis * 1e6;
    while (nowNs() < end) {
        memcpy(value, &sent, sizeof sent);
        if (vsimNotify(address, service, characteristic, value, sizeof value) == 0) sent++;
    }
    vsimQuiesce();
    return sent;
}

/* Notifications per second from the device to a C host draining batches, over about `millis`. */
double vnbm_notifications_per_second(uint64_t address, const char* service, const char* characteristic,
                                     int32_t millis) {
    atomic_store(&received, 0);
    atomic_store(&draining, true);
    pthread_t host;
    if (pthread_create(&host, NULL, drain, NULL) != 0) return -1;
    double start = nowNs();
    int64_t sent = vnbm_notify_for(address, service, characteristic, millis);
    while (atomic_load(&received) < sent) {
    }
    double seconds = (nowNs() - start) / 1e9;
    atomic_store(&draining, false);
    pthread_join(host, NULL);
    return (double)atomic_load(&received) / seconds;
}
