#include "loaded_backend.hpp"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "backend_choice.hpp"

namespace vrt_dispatch {
namespace {

void complain(const std::string& text) {
    const std::string line = "VostrelRuntime: " + text + "\n";
    (void)!::write(2, line.data(), line.size());
}

// The directory this library was loaded from, with a trailing slash.
std::string ownDirectory() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&loadedBackend), &info) == 0 || !info.dli_fname) return {};
    std::string path = info.dli_fname;
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string{} : path.substr(0, slash + 1);
}

const rt::backend::Entries* load() {
    const char* requested = std::getenv("VOSTREL_RUNTIME");
    const BackendChoice choice = chooseBackend(requested);
    if (choice.name.empty()) {
        complain(std::string("VOSTREL_RUNTIME='") + requested + "' names no runtime (sim or bluez)");
        return nullptr;
    }
    const std::string path = ownDirectory() + choice.fileName;
    // Local: the backend's own symbols must not stand in for this library's.
    // A host that loads the simulated runtime by name for its control
    // functions still gets this very instance: the same file is loaded once.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = dlerror();
        complain("cannot load the " + choice.name + " runtime: " + (why ? why : path));
        return nullptr;
    }
    using EntriesFunction = const rt::backend::Entries* (*)();
    auto entries = reinterpret_cast<EntriesFunction>(dlsym(handle, kVostrelRuntimeBackendSymbol));
    if (!entries) {
        complain(path + " is no runtime backend");
        return nullptr;
    }
    return entries();
}

}  // namespace

const rt::backend::Entries* loadedBackend() {
    static const rt::backend::Entries* const backend = load();
    return backend;
}

}  // namespace vrt_dispatch
