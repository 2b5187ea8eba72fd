/* Loading the library and binding its exports by name. */
#include <stdio.h>

#include "demo.h"

#if defined(_WIN32)
#include <windows.h>
/* Opens a shared library and fills a table of function pointers from it, one for each name in
   VNB_EXPORT_LIST. Four small wrappers hide the platform's loader, LoadLibrary on Windows and
   dlopen elsewhere, so the binding code is the same for both. Loading must succeed before a slot
   is called, and the bound pointers must not be used after unloading. */
static void* open_library(const char* path) { return (void*)LoadLibraryA(path); }
static void* find_symbol(void* handle, const char* name) { return (void*)GetProcAddress((HMODULE)handle, name); }
static void close_library(void* handle) { FreeLibrary((HMODULE)handle); }
static const char* load_error(void) { return "LoadLibrary failed"; }
#else
#include <dlfcn.h>
/* RTLD_NOW resolves the library's own undefined functions here, so a missing dependency fails the
   load and not some later call. */
static void* open_library(const char* path) { return dlopen(path, RTLD_NOW | RTLD_LOCAL); }
static void* find_symbol(void* handle, const char* name) { return dlsym(handle, name); }
static void close_library(void* handle) { dlclose(handle); }
static const char* load_error(void) { return dlerror(); }
#endif

int demo_load_library(const char* path, DemoLibrary* library) {
    library->handle = open_library(path);
    if (!library->handle) {
        fprintf(stderr, "cannot load %s: %s\n", path, load_error());
        return -1;
    }
    /* Counted instead of returning at the first gap, so that one run names every missing export. */
    int missing = 0;
    /* Casting through a union keeps the data-to-function pointer conversion
     * explicit, as every foreign-function binding has to do it. */
#define DEMO_BIND(result, name, parameters)                   \
    do {                                                      \
        union {                                               \
            void* symbol;                                     \
            __typeof__(library->name) function;               \
        } bound;                                              \
        bound.symbol = find_symbol(library->handle, #name);   \
        if (!bound.symbol) {                                  \
            fprintf(stderr, "export %s is missing\n", #name); \
            ++missing;                                        \
        }                                                     \
        library->name = bound.function;                       \
    } while (0);
    VNB_EXPORT_LIST(DEMO_BIND)
#undef DEMO_BIND
    if (missing) {
        /* A partly bound table counts as a failure. With the handle back at NULL, a later
           demo_unload_library does nothing. */
        close_library(library->handle);
        library->handle = NULL;
        return -1;
    }
    return 0;
}

void demo_unload_library(DemoLibrary* library) {
    if (library->handle) close_library(library->handle);
    library->handle = NULL;
}
