// Activation of runtime classes by name, and the process apartment.
#pragma once

#include "base.hpp"

namespace rt {

// A class's factory; classes with default activation implement this.
struct IActivationFactory : virtual IInspectable {
    virtual Ref<IInspectable> ActivateInstance() = 0;
};

namespace class_name {
inline constexpr std::u16string_view Radio = u"Windows.Devices.Radios.Radio";
inline constexpr std::u16string_view BluetoothLEAdvertisementWatcher =
    u"Windows.Devices.Bluetooth.Advertisement.BluetoothLEAdvertisementWatcher";
inline constexpr std::u16string_view BluetoothSignalStrengthFilter =
    u"Windows.Devices.Bluetooth.BluetoothSignalStrengthFilter";
inline constexpr std::u16string_view PropertyValue = u"Windows.Foundation.PropertyValue";
inline constexpr std::u16string_view BluetoothLEDevice = u"Windows.Devices.Bluetooth.BluetoothLEDevice";
inline constexpr std::u16string_view GattSession = u"Windows.Devices.Bluetooth.GenericAttributeProfile.GattSession";
inline constexpr std::u16string_view BluetoothLEPreferredConnectionParameters =
    u"Windows.Devices.Bluetooth.BluetoothLEPreferredConnectionParameters";
inline constexpr std::u16string_view BluetoothDevice = u"Windows.Devices.Bluetooth.BluetoothDevice";
inline constexpr std::u16string_view DataWriter = u"Windows.Storage.Streams.DataWriter";
}  // namespace class_name

// The factory (or statics) object of a class. Throws hresult_error:
// hr::not_initialized while the calling thread has no apartment and the
// process's multithreaded apartment has not been kept alive;
// hr::class_not_registered for an unknown name.
VRT_API Ref<IInspectable> RoGetActivationFactory(std::u16string_view className);

// Keeps the process's multithreaded apartment alive; threads without an
// apartment of their own then activate classes in it.
VRT_API void CoIncrementMTAUsage();

}  // namespace rt
