/* The demo host: loads the library, binds its exports, runs the registered
 * steps in order and disconnects everything at the end.
 *
 * Usage: vnb_demo [--library PATH] [--world WORLD.json]
 * The library is taken from --library, else from VNB_LIBRARY, else from the
 * build tree the demo was built in. Without --world the simulated runtime
 * presents its default world. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <vostrel_sim/control.h>

#include "demo.h"

#define DEMO_MAX_STEPS 32

/* How many exports the list of the header has. */
#define DEMO_COUNT_ONE(result, name, parameters) +1
static const int demoExportCount = 0 VNB_EXPORT_LIST(DEMO_COUNT_ONE);
#undef DEMO_COUNT_ONE

typedef struct DemoStep {
    int order;
    const char* name;
    DemoStepFunction function;
} DemoStep;

static DemoStep steps[DEMO_MAX_STEPS];
static int stepCount = 0;

void demo_register_step(int order, const char* name, DemoStepFunction function) {
    if (stepCount == DEMO_MAX_STEPS) {
        fprintf(stderr, "too many demo steps; %s left out\n", name);
        return;
    }
    int at = stepCount++;
    while (at > 0 && steps[at - 1].order > order) {
        steps[at] = steps[at - 1];
        --at;
    }
    steps[at].order = order;
    steps[at].name = name;
    steps[at].function = function;
}

static int usage(const char* program) {
    fprintf(stderr, "usage: %s [--library PATH] [--world WORLD.json]\n", program);
    return 2;
}

int main(int argc, char** argv) {
    /* Line by line, so that the library's standard-error lines fall in place. */
    setvbuf(stdout, NULL, _IOLBF, 0);
    const char* libraryPath = getenv("VNB_LIBRARY");
    const char* worldPath = NULL;
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--library") == 0 && i + 1 < argc) {
            libraryPath = argv[++i];
        } else if (strcmp(argv[i], "--world") == 0 && i + 1 < argc) {
            worldPath = argv[++i];
        } else {
            return usage(argv[0]);
        }
    }
    if (!libraryPath || !*libraryPath) libraryPath = VNB_DEMO_DEFAULT_LIBRARY;

    if (worldPath && vsim_load_world_file(worldPath) != 0) {
        fprintf(stderr, "cannot load the world %s: %s\n", worldPath, vsim_last_error());
        return 1;
    }
    printf("Demo host of the Bluetooth LE library\n");
    printf("  library: %s\n", libraryPath);
    printf("  world:   %s\n", worldPath ? worldPath : "the simulated runtime's default world");

    DemoLibrary library;
    memset(&library, 0, sizeof library);
    if (demo_load_library(libraryPath, &library) != 0) return 1;
    printf("  all %d exports bound by name\n", demoExportCount);

    int result = 0;
    for (int i = 0; i < stepCount && result == 0; ++i) {
        result = steps[i].function(&library);
        if (result != 0) fprintf(stderr, "step %s stopped the demo (%d)\n", steps[i].name, result);
    }

    demo_heading("Shutting down");
    library.closeNative();
    demo_unload_library(&library);
    return result;
}
