// Which backend this process runs on, chosen once from VOSTREL_RUNTIME.
#pragma once

#include <string>
#include <string_view>

namespace vrt_dispatch {

struct BackendChoice {
    std::string name;      // "sim" or "bluez"; empty when the value is unknown
    std::string fileName;  // the shared library that implements it
};

// An empty or absent value means the platform's own Bluetooth (BlueZ).
BackendChoice chooseBackend(const char* environmentValue);

}  // namespace vrt_dispatch
