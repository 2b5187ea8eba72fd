/* The calling thread's quiet flag (quiet_thread.c): set around the checks the Java layer asks for itself. */
#ifndef VOSTREL_JAVA_SINK_QUIET_THREAD_H
#define VOSTREL_JAVA_SINK_QUIET_THREAD_H

#include <stdint.h>

int quietThread(void);
void setQuietThread(int32_t on);

#endif
