/*
 * Declares the interfaces for scanning for Bluetooth LE advertisements. A client sets the mode and
 * filter on a watcher, registers its handlers and calls Start. Received events then carry the
 * sender's address, signal strength and advertisement, and a Stopped event carries the reason the
 * scan ended.
 */
#pragma once

#include "bluetooth.hpp"

namespace rt {

enum class BluetoothLEScanningMode : int32_t { Passive = 0, Active = 1, None = 2 };
// The BlueZ watcher goes from Created to Started or Aborted, and from Started to Stopped or
// Aborted; it does not use Stopping.
enum class BluetoothLEAdvertisementWatcherStatus : int32_t {
    Created = 0,
    Started = 1,
    Stopping = 2,
    Stopped = 3,
    Aborted = 4
};

struct IBluetoothLEAdvertisementDataSection : virtual IInspectable {
    virtual uint8_t DataType() = 0;
    virtual Ref<IBuffer> Data() = 0;
};

struct IBluetoothLEAdvertisement : virtual IInspectable {
    virtual hstring LocalName() = 0;
    virtual Ref<IVectorView<guid>> ServiceUuids() = 0;
    virtual Ref<IVectorView<Ref<IBluetoothLEAdvertisementDataSection>>> DataSections() = 0;
};

struct IBluetoothLEAdvertisementReceivedEventArgs : virtual IInspectable {
    virtual Ref<IBluetoothLEAdvertisement> Advertisement() = 0;
    virtual uint64_t BluetoothAddress() = 0;
    virtual int16_t RawSignalStrengthInDBm() = 0;
};

struct IBluetoothLEAdvertisementWatcherStoppedEventArgs : virtual IInspectable {
    virtual BluetoothError Error() = 0;
};

struct IBluetoothLEAdvertisementWatcher : virtual IInspectable {
    using ReceivedHandler =
        TypedEventHandler<IBluetoothLEAdvertisementWatcher, IBluetoothLEAdvertisementReceivedEventArgs>;
    using StoppedHandler =
        TypedEventHandler<IBluetoothLEAdvertisementWatcher, IBluetoothLEAdvertisementWatcherStoppedEventArgs>;

    virtual BluetoothLEAdvertisementWatcherStatus Status() = 0;
    virtual BluetoothLEScanningMode ScanningMode() = 0;
    virtual void ScanningMode(BluetoothLEScanningMode value) = 0;
    virtual Ref<IBluetoothSignalStrengthFilter> SignalStrengthFilter() = 0;
    // The BlueZ watcher reads the filter in Start, so a change during a scan applies from the next
    // Start.
    virtual void SignalStrengthFilter(const Ref<IBluetoothSignalStrengthFilter>& value) = 0;

    // The returned token is what the overload below takes to remove the handler.
    virtual event_token Received(ReceivedHandler handler) = 0;
    virtual void Received(event_token token) = 0;
    virtual event_token Stopped(StoppedHandler handler) = 0;
    virtual void Stopped(event_token token) = 0;

    // Throws in the BlueZ watcher if already started. A missing or unpowered radio is not thrown
    // but reported through Aborted and the Stopped event, so register that handler first.
    virtual void Start() = 0;
    virtual void Stop() = 0;
};

}  // namespace rt
