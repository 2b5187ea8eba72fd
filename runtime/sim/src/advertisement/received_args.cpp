#include "advertisement/received_args.hpp"

#include "core/faults.hpp"
#include "core/record.hpp"
#include "core/values.hpp"

namespace sim {
namespace {

// Named arrays, because a string literal cannot be a template argument of Tracked.
inline constexpr char kArgsClass[] = "BluetoothLEAdvertisementReceivedEventArgs";
inline constexpr char kAdvertisementClass[] = "BluetoothLEAdvertisement";
inline constexpr char kDataSectionClass[] = "BluetoothLEAdvertisementDataSection";

// Properties are read for every advertisement, so they are not recorded;
// faults armed on them still fire.
class DataSection final : public rt::IBluetoothLEAdvertisementDataSection, Tracked<kDataSectionClass> {
public:
    DataSection(SharedAdvertisement advertisement, size_t index)
        : advertisement_(std::move(advertisement)), index_(index) {}
    uint8_t DataType() override {
        enterUnrecorded("BluetoothLEAdvertisementDataSection.DataType");
        return section().type;
    }
    rt::Ref<rt::IBuffer> Data() override {
        enterUnrecorded("BluetoothLEAdvertisementDataSection.Data");
        return makeBuffer(section().data);
    }

private:
    // The reference stays valid because advertisement_ keeps the vector alive and its constness
    // keeps it unchanged. The index is not checked here; DataSections passes only indices below
    // the size.
    const vsim::DataSection& section() const { return advertisement_->dataSections[index_]; }
    SharedAdvertisement advertisement_;
    size_t index_;
};

class AdvertisementObject final : public rt::IBluetoothLEAdvertisement, Tracked<kAdvertisementClass> {
public:
    explicit AdvertisementObject(SharedAdvertisement advertisement) : advertisement_(std::move(advertisement)) {}
    rt::hstring LocalName() override {
        enterUnrecorded("BluetoothLEAdvertisement.LocalName");
        return advertisement_->localName;
    }
    rt::Ref<rt::IVectorView<rt::guid>> ServiceUuids() override {
        enterUnrecorded("BluetoothLEAdvertisement.ServiceUuids");
        return makeVectorView(advertisement_->serviceUuids);
    }
    // Builds new section objects on each call, so two calls return different objects over the same
    // bytes. An advertisement without sections gives an empty view.
    rt::Ref<rt::IVectorView<rt::Ref<rt::IBluetoothLEAdvertisementDataSection>>> DataSections() override {
        enterUnrecorded("BluetoothLEAdvertisement.DataSections");
        std::vector<rt::Ref<rt::IBluetoothLEAdvertisementDataSection>> sections;
        sections.reserve(advertisement_->dataSections.size());
        for (size_t i = 0; i < advertisement_->dataSections.size(); ++i)
            sections.push_back(std::make_shared<DataSection>(advertisement_, i));
        return makeVectorView(std::move(sections));
    }

private:
    SharedAdvertisement advertisement_;
};

class ReceivedArgs final : public rt::IBluetoothLEAdvertisementReceivedEventArgs, Tracked<kArgsClass> {
public:
    // The pointer is copied into the advertisement object, not moved, since address_ is
    // initialised after it and still reads through the parameter. A null advertisement is not
    // allowed.
    ReceivedArgs(SharedAdvertisement advertisement, int16_t rssi)
        : advertisement_(std::make_shared<AdvertisementObject>(advertisement)),
          address_(advertisement->address),
          rssi_(rssi) {}
    rt::Ref<rt::IBluetoothLEAdvertisement> Advertisement() override {
        enterUnrecorded("BluetoothLEAdvertisementReceivedEventArgs.Advertisement");
        return advertisement_;
    }
    uint64_t BluetoothAddress() override {
        enterUnrecorded("BluetoothLEAdvertisementReceivedEventArgs.BluetoothAddress");
        return address_;
    }
    int16_t RawSignalStrengthInDBm() override {
        enterUnrecorded("BluetoothLEAdvertisementReceivedEventArgs.RawSignalStrengthInDBm");
        return rssi_;
    }

private:
    rt::Ref<rt::IBluetoothLEAdvertisement> advertisement_;
    uint64_t address_;
    int16_t rssi_;
};

}  // namespace

// Takes the strength separately so that watchers can share the advertisement, and an out-of-range
// report can reuse it with -127.
rt::Ref<rt::IBluetoothLEAdvertisementReceivedEventArgs> makeReceivedArgs(SharedAdvertisement advertisement,
                                                                         int16_t rssi) {
    return std::make_shared<ReceivedArgs>(std::move(advertisement), rssi);
}

}  // namespace sim
