// The BlueZ runtime's entry points, handed to the dispatcher: activation by
// class name, and the Win32 services as a system that is not Windows answers
// them.
#include <unistd.h>

#include <map>

#include <vostrel_rt_backend/entries.hpp>

#include "devices.hpp"
#include "gatt.hpp"
#include "radios.hpp"
#include "values.hpp"
#include "watcher.hpp"

namespace vbz {
namespace {

using Maker = rt::Ref<rt::IInspectable> (*)();

const std::map<std::u16string_view, Maker>& classes() {
    namespace name = rt::class_name;
    static const std::map<std::u16string_view, Maker> table{
        {name::Radio, &radioStatics},
        {name::BluetoothLEAdvertisementWatcher, &watcherFactory},
        {name::BluetoothSignalStrengthFilter, &signalStrengthFilterFactory},
        {name::PropertyValue, &propertyValueStatics},
        {name::BluetoothLEDevice, &leDeviceStatics},
        {name::GattSession, &gattSessionStatics},
        {name::BluetoothLEPreferredConnectionParameters, &preferredConnectionParametersStatics},
        {name::BluetoothDevice, &classicDeviceStatics},
        {name::DataWriter, &dataWriterFactory},
    };
    return table;
}

rt::Ref<rt::IInspectable> activationFactory(std::u16string_view className) {
    const auto it = classes().find(className);
    if (it == classes().end()) throw rt::hresult_error(rt::hr::class_not_registered, u"Class not registered");
    return it->second();
}

// There are no apartments here: every thread may activate classes.
void incrementMtaUsage() {}

// No condition is kept: the version test below never passes.
uint64_t setConditionMask(uint64_t conditionMask, uint32_t, uint8_t) { return conditionMask; }

// This is not Windows, so no Windows version is "at least" anything; the
// library then takes the road of a system without the features it tests for.
bool verifyVersionInfo(win32::OSVERSIONINFOEXW*, uint32_t, uint64_t) { return false; }

void writeStandardError(const char* bytes, size_t count) {
    while (count > 0) {
        const ssize_t n = ::write(2, bytes, count);
        if (n <= 0) return;
        bytes += n;
        count -= static_cast<size_t>(n);
    }
}

}  // namespace
}  // namespace vbz

const rt::backend::Entries* vostrel_runtime_backend() {
    static const rt::backend::Entries entries{&vbz::activationFactory, &vbz::incrementMtaUsage, &vbz::setConditionMask,
                                              &vbz::verifyVersionInfo, &vbz::writeStandardError};
    return &entries;
}
