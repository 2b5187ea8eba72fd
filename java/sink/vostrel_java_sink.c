/* The Java layer's own log sink: installed as the library's log callback, it drops the lines
 * above the threshold the Java user chose before anything crosses into the VM, and hands the
 * rest to the Java sink, or, with none, writes them to standard error as the library's own sink
 * does. The lines service discovery writes for each service and characteristic it finds go to
 * the Java layer's discovery collector as well, whatever the threshold: they are how it learns
 * a device's services. Not one of the library's exports: the jar packs it beside the library. */
#include <stdatomic.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "quiet_thread.h"
#include "vostrel_java_sink.h"

/* relaxed: the threshold is a setting; a line racing a change may go either way. */
static atomic_int threshold = VNBJ_DEFAULT_THRESHOLD;
/* acquire/release: what the VM set up for its entry is visible to the threads that call it. */
static _Atomic(vnbj_line) forward; /* static storage: null until set */
/* acquire/release, as forward. */
static _Atomic(vnbj_line) discoveries;

/* "Found Service ..." and "Found Characteristic ...": the only level 3 lines under this tag. */
static int isDiscoveryFinding(uint8_t level, const char* tag) {
    return level == 3 && tag && strcmp(tag, "NATIVE:serviceDiscovery") == 0;
}

static void writeStandardError(uint8_t level, const char* tag, const char* message) {
    /* The library's own sink writes no traces; one write per line, as it does. */
    if (level == 4) return;
    char small[1024];
    int length = snprintf(small, sizeof small, "Level: %u --- %s --- %s\n", (unsigned)level, tag, message);
    if (length < 0) return;
    if ((size_t)length < sizeof small) {
        fwrite(small, 1, (size_t)length, stderr);
        return;
    }
    char* large = malloc((size_t)length + 1);
    if (!large) return;
    snprintf(large, (size_t)length + 1, "Level: %u --- %s --- %s\n", (unsigned)level, tag, message);
    fwrite(large, 1, (size_t)length, stderr);
    free(large);
}

VNBJ_API void VNBJ_CALL vnbj_sink(uint8_t level, const char* tag, const char* message) {
    if (isDiscoveryFinding(level, tag)) {
        vnbj_line collector = atomic_load_explicit(&discoveries, memory_order_acquire);
        if (collector) collector(level, tag, message);
    }
    if ((int)level > atomic_load_explicit(&threshold, memory_order_relaxed)) return;
    if (level > 0 && quietThread()) return;
    vnbj_line to = atomic_load_explicit(&forward, memory_order_acquire);
    if (to) {
        to(level, tag, message);
        return;
    }
    writeStandardError(level, tag ? tag : "", message ? message : "");
}

VNBJ_API void VNBJ_CALL vnbj_set_threshold(int32_t level) {
    atomic_store_explicit(&threshold, level, memory_order_relaxed);
}

VNBJ_API int32_t VNBJ_CALL vnbj_threshold(void) { return atomic_load_explicit(&threshold, memory_order_relaxed); }

VNBJ_API void VNBJ_CALL vnbj_set_forward(vnbj_line line) {
    atomic_store_explicit(&forward, line, memory_order_release);
}

VNBJ_API void VNBJ_CALL vnbj_set_discovery_collector(vnbj_line collector) {
    atomic_store_explicit(&discoveries, collector, memory_order_release);
}

VNBJ_API void VNBJ_CALL vnbj_quiet_this_thread(int32_t on) { setQuietThread(on); }
