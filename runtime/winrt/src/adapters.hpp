// The surface objects over platform objects, by the platform interface they
// are made from; each returns null for null. Defined beside their classes.
#pragma once

#include "abi/all.hpp"
#include "com_ptr.hpp"
#include "vostrel_rt/activation.hpp"
#include "vostrel_rt/advertisement.hpp"
#include "vostrel_rt/gatt.hpp"
#include "vostrel_rt/property_value.hpp"
#include "vostrel_rt/radios.hpp"
#include "vostrel_rt/streams.hpp"

namespace vwinrt {

// A converter for results and list items that wraps with `Wrap`.
template <auto Wrap>
struct via {
    template <class P>
    auto operator()(P* handed_out) const {
        return Wrap(com_ptr<P>::attach(handed_out));
    }
};

// Foundation and streams.
rt::Ref<rt::IBuffer> wrap_buffer(com_ptr<abi::streams::IBuffer> buffer);
rt::Ref<rt::IInspectable> wrap_data_writer(com_ptr<::IInspectable> writer);
rt::Ref<rt::IInspectable> wrap_property_value_statics(com_ptr<::IInspectable> statics);

// Radios.
rt::Ref<rt::IInspectable> wrap_radio_statics(com_ptr<::IInspectable> statics);
// The radio statics where the platform has no radio class: they list no radio.
rt::Ref<rt::IInspectable> radio_statics_without_the_class();

// Bluetooth devices.
rt::Ref<rt::IBluetoothDeviceId> wrap_device_id(com_ptr<abi::bluetooth::IBluetoothDeviceId> id);
rt::Ref<rt::IBluetoothLEDevice> wrap_le_device(com_ptr<abi::bluetooth::IBluetoothLEDevice> device);
rt::Ref<rt::IInspectable> wrap_le_device_statics(com_ptr<::IInspectable> statics);
rt::Ref<rt::IInspectable> wrap_device_statics(com_ptr<::IInspectable> statics);
rt::Ref<rt::IInspectable> wrap_preferred_parameters_statics(com_ptr<::IInspectable> statics);
rt::Ref<rt::IBluetoothSignalStrengthFilter> wrap_signal_strength_filter(
    com_ptr<abi::bluetooth::IBluetoothSignalStrengthFilter> filter);
rt::Ref<rt::IInspectable> wrap_signal_strength_filter_instance(com_ptr<::IInspectable> filter);

// GATT.
rt::Ref<rt::IInspectable> wrap_session_statics(com_ptr<::IInspectable> statics);
rt::Ref<rt::IGattSession> wrap_session(com_ptr<abi::gatt::IGattSession> session);
rt::Ref<rt::IGattDeviceServicesResult> wrap_services_result(com_ptr<abi::gatt::IGattDeviceServicesResult> result);
rt::Ref<rt::IGattDeviceService> wrap_service(com_ptr<abi::gatt::IGattDeviceService> service);

// Advertisement.
rt::Ref<rt::IInspectable> wrap_watcher_instance(com_ptr<::IInspectable> watcher);

}  // namespace vwinrt
