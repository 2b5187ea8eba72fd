/* Step 10: the library itself: its version and the host's log sink. */
#include <stdio.h>

#include "demo.h"

static int library_step(const DemoLibrary* library) {
    demo_heading("The library");
    const int32_t version = library->getLibraryVersion();
    printf("  version 0x%08X (%d)\n", (unsigned)version, version);
    printf("  installing the demo's log sink; the library announces it through the sink before it:\n");
    library->setLogCallback(demo_log_sink);
    printf("  from now on every line the library logs (except level-4 traces) is printed here\n");
    return 0;
}

DEMO_STEP(10, "library", library_step)
