/* The Java layer's filtering log sink (vostrel_java_sink.c). */
#ifndef VOSTREL_JAVA_SINK_H
#define VOSTREL_JAVA_SINK_H

#include <stdint.h>

#if defined(_WIN32)
#define VNBJ_CALL __cdecl
#define VNBJ_API __declspec(dllexport)
#else
#define VNBJ_CALL
#define VNBJ_API __attribute__((visibility("default")))
#endif

/* Failures and notices: a program that sets nothing hears of trouble, not of every value. */
#define VNBJ_DEFAULT_THRESHOLD 1

/* The library's log callback shape. */
typedef void(VNBJ_CALL* vnbj_line)(uint8_t level, const char* tag, const char* message);

/* The callback to install in the library: lines above the threshold end here. */
VNBJ_API void VNBJ_CALL vnbj_sink(uint8_t level, const char* tag, const char* message);
/* Lines of level <= threshold pass (0 failures .. 4 traces; -1 drops every line). */
VNBJ_API void VNBJ_CALL vnbj_set_threshold(int32_t level);
VNBJ_API int32_t VNBJ_CALL vnbj_threshold(void);
/* Where passing lines go; NULL: standard error, in the library's own format. */
VNBJ_API void VNBJ_CALL vnbj_set_forward(vnbj_line line);
/* Where the discovery findings go (level 3, tag "NATIVE:serviceDiscovery"), passing the threshold
 * or not; NULL: nowhere. A finding that passes the threshold also goes where passing lines go. */
VNBJ_API void VNBJ_CALL vnbj_set_discovery_collector(vnbj_line collector);
/* While on (non-zero), the calling thread's lines above level 0 go only to the discovery
 * collector, if anywhere: the notices of the questions the Java layer asks for itself. */
VNBJ_API void VNBJ_CALL vnbj_quiet_this_thread(int32_t on);

#endif
