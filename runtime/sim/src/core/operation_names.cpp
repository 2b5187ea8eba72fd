/*
 * Keeps the table of operation names and answers whether a name is in it and which entries come
 * closest to one that is not. Lookups go through a copy sorted on first use, so the table itself
 * may be in whatever order. injectFault relies on both answers: it refuses an unknown name and
 * lists the nearest ones in its message. The views point at string literals, so callers may keep
 * them for the life of the process.
 */
#include "core/operation_names.hpp"

#include <algorithm>
#include <numeric>

namespace sim {
namespace {

// A fault armed on a name missing here is refused, so an operation added to
// the runtime without its name here cannot be faulted; the host suite walks a
// whole road and checks every name it met against this table.
constexpr std::string_view kOperationNames[] = {
    "BluetoothDevice.BluetoothAddress",
    "BluetoothDevice.Close",
    "BluetoothDevice.FromIdAsync",
    "BluetoothDeviceId.Id",
    "BluetoothLEAdvertisement.DataSections",
    "BluetoothLEAdvertisement.LocalName",
    "BluetoothLEAdvertisement.ServiceUuids",
    "BluetoothLEAdvertisementDataSection.Data",
    "BluetoothLEAdvertisementDataSection.DataType",
    "BluetoothLEAdvertisementReceivedEventArgs.Advertisement",
    "BluetoothLEAdvertisementReceivedEventArgs.BluetoothAddress",
    "BluetoothLEAdvertisementReceivedEventArgs.RawSignalStrengthInDBm",
    "BluetoothLEAdvertisementWatcher.ActivateInstance",
    "BluetoothLEAdvertisementWatcher.ScanningMode",
    "BluetoothLEAdvertisementWatcher.SignalStrengthFilter",
    "BluetoothLEAdvertisementWatcher.Start",
    "BluetoothLEAdvertisementWatcher.Status",
    "BluetoothLEAdvertisementWatcher.Stop",
    "BluetoothLEAdvertisementWatcher.add_Received",
    "BluetoothLEAdvertisementWatcher.add_Stopped",
    "BluetoothLEAdvertisementWatcher.remove_Received",
    "BluetoothLEAdvertisementWatcher.remove_Stopped",
    "BluetoothLEAdvertisementWatcherStoppedEventArgs.Error",
    "BluetoothLEDevice.BluetoothAddress",
    "BluetoothLEDevice.BluetoothDeviceId",
    "BluetoothLEDevice.Close",
    "BluetoothLEDevice.DeviceId",
    "BluetoothLEDevice.FromBluetoothAddressAsync",
    "BluetoothLEDevice.GetGattServicesAsync",
    "BluetoothLEDevice.RequestPreferredConnectionParameters",
    "BluetoothLEPreferredConnectionParameters.Balanced",
    "BluetoothLEPreferredConnectionParameters.PowerOptimized",
    "BluetoothLEPreferredConnectionParameters.ThroughputOptimized",
    "BluetoothLEPreferredConnectionParametersRequest.Close",
    "BluetoothLEPreferredConnectionParametersRequest.Status",
    "BluetoothSignalStrengthFilter.ActivateInstance",
    "BluetoothSignalStrengthFilter.InRangeThresholdInDBm",
    "BluetoothSignalStrengthFilter.OutOfRangeThresholdInDBm",
    "BluetoothSignalStrengthFilter.OutOfRangeTimeout",
    "BluetoothSignalStrengthFilter.SamplingInterval",
    "DataWriter.ActivateInstance",
    "DataWriter.DetachBuffer",
    "GattCharacteristic.CharacteristicProperties",
    "GattCharacteristic.ReadValueAsync",
    "GattCharacteristic.Service",
    "GattCharacteristic.Uuid",
    "GattCharacteristic.WriteClientCharacteristicConfigurationDescriptorAsync",
    "GattCharacteristic.WriteValueWithResultAsync",
    "GattCharacteristic.add_ValueChanged",
    "GattCharacteristic.remove_ValueChanged",
    "GattCharacteristicsResult.Characteristics",
    "GattCharacteristicsResult.Characteristics.GetAt",
    "GattCharacteristicsResult.Characteristics.Size",
    "GattCharacteristicsResult.Status",
    "GattDeviceService.Close",
    "GattDeviceService.Device",
    "GattDeviceService.GetCharacteristicsAsync",
    "GattDeviceService.Uuid",
    "GattDeviceServicesResult.Services",
    "GattDeviceServicesResult.Services.GetAt",
    "GattDeviceServicesResult.Services.Size",
    "GattDeviceServicesResult.Status",
    "GattReadResult.Status",
    "GattReadResult.Value",
    "GattSession.CanMaintainConnection",
    "GattSession.Close",
    "GattSession.DeviceId",
    "GattSession.FromDeviceIdAsync",
    "GattSession.MaintainConnection",
    "GattSession.MaxPduSize",
    "GattSession.SessionStatus",
    "GattSession.add_MaxPduSizeChanged",
    "GattSession.add_SessionStatusChanged",
    "GattSession.put_MaintainConnection",
    "GattSession.remove_MaxPduSizeChanged",
    "GattSession.remove_SessionStatusChanged",
    "GattSessionStatusChangedEventArgs.Error",
    "GattSessionStatusChangedEventArgs.Status",
    "GattValueChangedEventArgs.CharacteristicValue",
    "GattWriteResult.Status",
    "PropertyValue.CreateInt16",
    "PropertyValue.CreateTimeSpan",
    "Radio.GetRadiosAsync",
    "Radio.Kind",
    "Radio.SetStateAsync",
    "Radio.State",
    "RadioList.GetAt",
    "RadioList.Size",
    "RoGetActivationFactory",
};

// Levenshtein distance: the fewest single-character insertions, deletions and replacements that
// turn one name into the other. Case matters, and two swapped neighbouring letters cost 2. One row
// of the usual matrix is kept: after pass i, row[j] is the distance between the first i characters
// of `a` and the first j of `b`.
size_t editDistance(std::string_view a, std::string_view b) {
    std::vector<size_t> row(b.size() + 1);
    // Row for an empty prefix of `a`: reaching j characters of `b` takes j insertions, hence 0, 1,
    // 2 and so on.
    std::iota(row.begin(), row.end(), size_t{0});
    for (size_t i = 1; i <= a.size(); ++i) {
        // Saved before row[0] is overwritten, since the first replacement in this pass starts from
        // the previous row's value.
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            // Until it is overwritten below, row[j] still belongs to the previous pass, while
            // row[j - 1] already belongs to this one. The old value is kept because it becomes the
            // diagonal of the next column.
            const size_t above = row[j];
            const size_t substitution = diagonal + (a[i - 1] == b[j - 1] ? 0 : 1);
            // The three candidates drop a character of `a`, add one of `b`, or match or replace.
            // For "ab" and "b" the row goes from {0, 1} to {1, 1} to {2, 1}, so the distance is 1.
            row[j] = std::min({above + 1, row[j - 1] + 1, substitution});
            diagonal = above;
        }
    }
    // With `a` empty the loop never runs and this is the length of `b`.
    return row[b.size()];
}

}  // namespace

const std::vector<std::string_view>& operationNames() {
    // Initialised once, even when several threads make the first call. The order matters beyond
    // looks: the binary search depends on it, and the C interface hands out names by their index
    // in this vector.
    static const std::vector<std::string_view> sorted = [] {
        std::vector<std::string_view> names(std::begin(kOperationNames), std::end(kOperationNames));
        std::sort(names.begin(), names.end());
        return names;
    }();
    return sorted;
}

bool isOperationName(std::string_view name) {
    const auto& names = operationNames();
    // Compares with the same operator as the sort, byte by byte, so the whole name must match,
    // case included: "Radio" or "radio.State" is not found.
    return std::binary_search(names.begin(), names.end(), name);
}

// Measures every known name, a cost met only when a fault is refused. There is no cut-off, so even
// a name that resembles nothing gets suggestions.
std::vector<std::string_view> closestOperationNames(std::string_view name, size_t count) {
    std::vector<std::pair<size_t, std::string_view>> ranked;
    for (auto known : operationNames()) ranked.emplace_back(editDistance(name, known), known);
    // Stable, so names at equal distance keep their alphabetical order and the same misspelling
    // gives the same list each time.
    std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::string_view> out;
    // A count above the table's size returns all names, and 0 returns none.
    for (size_t i = 0; i < ranked.size() && i < count; ++i) out.push_back(ranked[i].second);
    return out;
}

}  // namespace sim
