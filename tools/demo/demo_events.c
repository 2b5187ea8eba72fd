/* Step 90: whatever events and error events are still queued. */
#include <stdio.h>

#include "demo.h"

static int events_step(const DemoLibrary* library) {
    demo_heading("Events still queued");
    const int printed = demo_print_queued_events(library);
    if (printed == 0) printf("  none\n");
    return 0;
}

DEMO_STEP(90, "events", events_step)
