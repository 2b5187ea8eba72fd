// Platform objects of one received advertisement, written for the tests of
// capture and retrieval: no runtime behind them.
#pragma once

#include <memory>
#include <utility>
#include <vector>

#include <vostrel_rt/advertisement.hpp>

#include "unit/buffer_fake.hpp"

namespace fakes {

struct FakeSection final : rt::IBluetoothLEAdvertisementDataSection {
    FakeSection(uint8_t t, Bytes b) : type(t), bytes(std::move(b)) {}
    uint8_t DataType() override { return type; }
    rt::Ref<rt::IBuffer> Data() override { return std::make_shared<FakeBuffer>(bytes); }
    uint8_t type;
    Bytes bytes;
};

template <class T>
struct FakeList final : rt::IVectorView<T> {
    explicit FakeList(std::vector<T> v) : items(std::move(v)) {}
    uint32_t Size() override { return static_cast<uint32_t>(items.size()); }
    T GetAt(uint32_t i) override { return items.at(i); }
    std::vector<T> items;
};

// An advertisement whose data sections can differ from one request to the
// next, as a platform object read twice might.
struct FakeAdvertisement final : rt::IBluetoothLEAdvertisement {
    rt::hstring LocalName() override { return name; }
    rt::Ref<rt::IVectorView<rt::guid>> ServiceUuids() override { return std::make_shared<FakeList<rt::guid>>(uuids); }
    rt::Ref<rt::IVectorView<rt::Ref<rt::IBluetoothLEAdvertisementDataSection>>> DataSections() override {
        const auto& pick = requests++ == 0 ? first : later;
        std::vector<rt::Ref<rt::IBluetoothLEAdvertisementDataSection>> out;
        for (const auto& [type, bytes] : pick) out.push_back(std::make_shared<FakeSection>(type, bytes));
        return std::make_shared<FakeList<rt::Ref<rt::IBluetoothLEAdvertisementDataSection>>>(out);
    }
    rt::hstring name = u"x";
    std::vector<rt::guid> uuids;
    std::vector<std::pair<uint8_t, Bytes>> first, later;
    int requests = 0;
};

struct FakeArgs final : rt::IBluetoothLEAdvertisementReceivedEventArgs {
    rt::Ref<rt::IBluetoothLEAdvertisement> Advertisement() override { return advertisement; }
    uint64_t BluetoothAddress() override { return 0x0000112233445566; }
    int16_t RawSignalStrengthInDBm() override { return -42; }
    std::shared_ptr<FakeAdvertisement> advertisement = std::make_shared<FakeAdvertisement>();
};

}  // namespace fakes
