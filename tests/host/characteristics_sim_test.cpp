// The simulated characteristics on their own, driven through the runtime
// surface as any caller would: scripted answers, subscription, ordered
// delivery to every runtime object, echo, and the world's validation.
#include <future>
#include <mutex>
#include <stdexcept>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <vostrel_rt/runtime.hpp>
#include <vostrel_sim/control.hpp>
#include <vostrel_sim/devices.hpp>
#include <vostrel_sim/gatt.hpp>

namespace {

// Exercises the simulator's characteristics without the host library. loadWorld describes one
// device whose service has kRx and kTx, Discovered::open then walks from the device to its
// characteristic objects, and waitFor turns each asynchronous call into a blocking one. The tests
// act as the caller through these objects and as the device through the vsim functions, and
// compare what the two sides saw. The world has to be loaded before open is called, and values
// collected by a handler are read only after vsim::quiesce.
constexpr uint64_t kDevice = 0x0000D0C0FFEE5100;
constexpr const char* kService = "c0de0001-7a3b-4c5d-9e8f-0123456789ab";
constexpr const char* kRx = "c0de0002-7a3b-4c5d-9e8f-0123456789ab";
constexpr const char* kTx = "c0de0003-7a3b-4c5d-9e8f-0123456789ab";

// Blocks the calling thread until the operation completes. The status handed to the handler is
// ignored, so the outcome is whatever GetResults gives. The handler has to run exactly once:
// without it the wait never ends, and a second set_value would throw.
template <class T>
T waitFor(const rt::Ref<rt::IAsyncOperation<T>>& operation) {
    std::promise<void> done;
    operation->Completed([&](rt::AsyncStatus) { done.set_value(); });
    done.get_future().wait();
    return operation->GetResults();
}

// A session on the device and the characteristic objects of one discovery.
struct Discovered {
    rt::Ref<rt::IBluetoothLEDevice> device;
    rt::Ref<rt::IGattSession> session;
    rt::Ref<rt::IGattDeviceService> service;
    // In the order of the world's list: index 0 is kRx, index 1 is kTx.
    std::vector<rt::Ref<rt::IGattCharacteristic>> characteristics;

    static Discovered open() {
        // Keeps a multithreaded apartment alive, since the calling thread sets up none of its own
        // before it asks for the first factory.
        rt::CoIncrementMTAUsage();
        Discovered d;
        auto devices =
            rt::as<rt::IBluetoothLEDeviceStatics>(rt::RoGetActivationFactory(rt::class_name::BluetoothLEDevice));
        d.device = waitFor(devices->FromBluetoothAddressAsync(kDevice));
        auto sessions = rt::as<rt::IGattSessionStatics>(rt::RoGetActivationFactory(rt::class_name::GattSession));
        // The session is looked up by the id of the device object, so the device has to be
        // obtained first.
        d.session = waitFor(sessions->FromDeviceIdAsync(d.device->BluetoothDeviceId()));
        auto services = waitFor(d.device->GetGattServicesAsync(rt::BluetoothCacheMode::Uncached))->Services();
        d.service = services->GetAt(0);
        auto list = waitFor(d.service->GetCharacteristicsAsync(rt::BluetoothCacheMode::Uncached))->Characteristics();
        for (uint32_t i = 0; i < list->Size(); ++i) d.characteristics.push_back(list->GetAt(i));
        return d;
    }
    // Returns void because ASSERT_EQ can only be used in a function that does.
    void subscribe(size_t index) {
        ASSERT_EQ(waitFor(characteristics[index]->WriteClientCharacteristicConfigurationDescriptorAsync(
                      rt::GattClientCharacteristicConfigurationDescriptorValue::Notify)),
                  rt::GattCommunicationStatus::Success);
    }
};

// Collects the values one handler receives.
struct Received {
    // Guards values against handlers on other threads. The tests read values without it, which is
    // sound only once vsim::quiesce has returned.
    std::mutex mutex;
    std::vector<std::vector<uint8_t>> values;
    // The handler holds a plain pointer to this object, so no notification may still be under way
    // when the object goes out of scope.
    rt::IGattCharacteristic::ValueChangedHandler handler() {
        return [this](const auto&, const rt::Ref<rt::IGattValueChangedEventArgs>& args) {
            auto buffer = args->CharacteristicValue();
            std::lock_guard lock(mutex);
            values.emplace_back(buffer->data(), buffer->data() + buffer->Length());
        };
    }
};

// rxFields is pasted as raw JSON members behind the properties of kRx, with the comma added only
// when there is something to paste. Doubled braces are literal ones to fmt. The text "value":
// "0A:0B" thus gives "properties": ["Write", "Read"], "value": "0A:0B".
void loadWorld(const std::string& rxFields, uint16_t maxPduSize = 23) {
    vsim::loadWorldJson(fmt::format(
        R"({{"devices": [{{"address": "0x{:016X}", "maxPduSize": {}, "services": [{{"uuid": "{}", "characteristics": [
              {{"uuid": "{}", "properties": ["Write", "Read"]{}}},
              {{"uuid": "{}", "properties": ["Notify"]}}]}}]}}]}})",
        kDevice, maxPduSize, kService, kRx, rxFields.empty() ? "" : ", " + rxFields, kTx));
}

class SimCharacteristicTest : public ::testing::Test {
protected:
    void TearDown() override {
        // Work under way has to end before the world it refers to is reset.
        vsim::quiesce();
        vsim::resetWorld();
    }
};

TEST_F(SimCharacteristicTest, AnswersTakeTheScriptedStatusesFirstThenTheSteadyOne) {
    loadWorld(
        R"("value": "0A:0B", "readStatuses": [3, 9], "readStatus": 0, "writeStatuses": [0, 3], "writeStatus": 2)");
    auto d = Discovered::open();
    auto& rx = d.characteristics[0];
    std::vector<int32_t> reads;
    for (int i = 0; i < 3; ++i) reads.push_back(static_cast<int32_t>(waitFor(rx->ReadValueAsync())->Status()));
    // 3 and 9 use up readStatuses, one for each read; the third read falls back to readStatus, 0.
    EXPECT_EQ(reads, (std::vector<int32_t>{3, 9, 0}));
    EXPECT_EQ(waitFor(rx->ReadValueAsync())->Value()->Length(), 2u);

    // Added behind the statuses the world already lists: 0 and 3 come first, then this 1, then the
    // steady 2. Replacing the list would give 1, 2, 2, 2.
    vsim::scriptStatuses(kDevice, kService, kRx, vsim::GattRequest::Write, {1});
    auto writer = rt::as<rt::IActivationFactory>(rt::RoGetActivationFactory(rt::class_name::DataWriter));
    std::vector<int32_t> writes;
    for (uint8_t i = 0; i < 4; ++i) {
        auto w = rt::as<rt::IDataWriter>(writer->ActivateInstance());
        w->WriteByte(i);
        writes.push_back(static_cast<int32_t>(waitFor(rx->WriteValueWithResultAsync(w->DetachBuffer()))->Status()));
    }
    EXPECT_EQ(writes, (std::vector<int32_t>{0, 3, 1, 2}));
    const auto chunks = vsim::writtenChunks(kDevice, kService, kRx);
    ASSERT_EQ(chunks.size(), 4u);
    // A write is recorded whatever its answer: the second one carried the byte 1 and got status 3,
    // yet it is among the four chunks.
    EXPECT_EQ(chunks[1], (vsim::WrittenChunk{{1}, 3}));
}

TEST_F(SimCharacteristicTest, NotificationsReachEveryObjectInOrderWhileSubscribed) {
    loadWorld("");
    auto first = Discovered::open();
    auto second = Discovered::open();  // a second discovery: new objects, same characteristic
    Received a, b;
    auto tokenA = first.characteristics[1]->ValueChanged(a.handler());
    second.characteristics[1]->ValueChanged(b.handler());
    // Two handlers are registered by now, but a handler alone does not make the device send.
    EXPECT_FALSE(vsim::notify(kDevice, kService, kTx, {0}));  // not subscribed
    // Only the first discovery's object subscribes, yet b receives everything too: the
    // subscription belongs to the device's characteristic, not to the runtime object.
    first.subscribe(1);
    for (uint8_t n = 0; n < 200; ++n) ASSERT_TRUE(vsim::notify(kDevice, kService, kTx, {n}));
    vsim::quiesce();
    std::vector<std::vector<uint8_t>> expected;
    for (uint8_t n = 0; n < 200; ++n) expected.push_back({n});
    EXPECT_EQ(a.values, expected);
    EXPECT_EQ(b.values, expected);
    EXPECT_EQ(vsim::valueChangedHandlers(kDevice, kService, kTx), 2);
    // Given a token instead of a handler, ValueChanged removes the registration, so the count
    // falls from 2 to 1.
    first.characteristics[1]->ValueChanged(tokenA);
    EXPECT_EQ(vsim::valueChangedHandlers(kDevice, kService, kTx), 1);

    // The link drops: the subscription ends with it.
    vsim::linkLoss(kDevice);
    EXPECT_FALSE(vsim::subscribed(kDevice, kService, kTx));
    EXPECT_FALSE(vsim::notify(kDevice, kService, kTx, {1}));
}

TEST_F(SimCharacteristicTest, EchoSendsWritesBackSplitToTheCurrentPdu) {
    loadWorld(fmt::format(R"("echo": "{}")", kTx), 23);
    auto d = Discovered::open();
    Received tx;
    d.characteristics[1]->ValueChanged(tx.handler());
    d.subscribe(1);
    auto w = rt::as<rt::IDataWriter>(
        rt::as<rt::IActivationFactory>(rt::RoGetActivationFactory(rt::class_name::DataWriter))->ActivateInstance());
    for (uint8_t i = 0; i < 50; ++i) w->WriteByte(i);
    // Changed after the session was opened with 23. Three bytes of each PDU are overhead, so 13
    // leaves 10 and the 50 bytes come back as five pieces of 10; a size kept from the start would
    // give 20, 20 and 10.
    vsim::setMaxPduSize(kDevice, 13);
    ASSERT_EQ(waitFor(d.characteristics[0]->WriteValueWithResultAsync(w->DetachBuffer()))->Status(),
              rt::GattCommunicationStatus::Success);
    vsim::quiesce();
    std::vector<size_t> pieces;
    std::vector<uint8_t> echoed;
    for (const auto& v : tx.values) {
        pieces.push_back(v.size());
        echoed.insert(echoed.end(), v.begin(), v.end());
    }
    EXPECT_EQ(pieces, (std::vector<size_t>{10, 10, 10, 10, 10}));
    EXPECT_EQ(echoed.size(), 50u);
    EXPECT_EQ(echoed[49], 49);
}

TEST_F(SimCharacteristicTest, AWorldWithBadBehaviourFieldsIsRefused) {
    // Each entry is well-formed JSON, so the refusal concerns the field: a text for a status, for
    // instance, a generator that is absent or unknown, a lone hex digit, or a key that only
    // resembles "value". The exception comes from loading, before any device object exists.
    const char* bad[] = {
        R"("readStatus": "high")",
        R"("notify": {"intervalMs": 10})",
        R"("notify": {"intervalMs": 10, "generator": "sawtooth"})",
        R"("notify": {"rate": 4})",
        R"("echo": "not a uuid")",
        R"("value": "0A:B")",
        R"("values": [1])",
    };
    for (const char* fields : bad) {
        SCOPED_TRACE(fields);
        EXPECT_THROW(loadWorld(fields), std::invalid_argument);
    }
}

}  // namespace
