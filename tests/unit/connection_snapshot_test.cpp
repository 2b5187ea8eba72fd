// A snapshot taken before a disconnect: its references stay valid, to objects
// that the disconnect closed, and the registry no longer holds the address.
#include <gtest/gtest.h>
#include <vostrel_sim/control.hpp>

#include "VostrelNativeBLE.h"
#include "connection/device_registry.hpp"

namespace {

constexpr uint64_t kThermo = 0x0000A4C1389F127B;

// Turns the outcome of a call into a code that can be compared: ok when nothing is thrown, the
// error's own code for an hresult_error. Other exceptions pass through and fail the test.
template <class Call>
rt::hresult failureOf(Call&& call) {
    try {
        call();
    } catch (const rt::hresult_error& e) {
        return e.code();
    }
    return rt::hr::ok;
}

TEST(SnapshotAcrossDisconnect, HoldsClosedObjects) {
    vsim::resetWorld();
    ASSERT_EQ(connectToDevice(kThermo, 0), 3);
    auto held = vnb::registry::snapshot(kThermo);
    ASSERT_TRUE(held.has_value());
    // An ASSERT, because services[0] is read further down.
    ASSERT_EQ(held->services.size(), 1u);
    EXPECT_EQ(held->gattSession->MaxPduSize(), 65);

    ASSERT_EQ(sendDisconnect(kThermo), 1);
    EXPECT_FALSE(vnb::registry::contains(kThermo));
    EXPECT_EQ(vsim::liveObjects("GattSession"), 1) << "the snapshot keeps the session alive";
    // The object is still alive through the snapshot, but the disconnect has closed it, so its
    // members answer with the closed error.
    EXPECT_EQ(failureOf([&] { held->gattSession->MaxPduSize(); }), rt::hr::closed);
    EXPECT_EQ(failureOf([&] { held->device->BluetoothAddress(); }), rt::hr::closed);
    EXPECT_EQ(failureOf([&] { held->services[0].service->Uuid(); }), rt::hr::closed);
    EXPECT_EQ(failureOf([&] { held->gattSession->Close(); }), rt::hr::ok) << "closing again is harmless";

    // The snapshot must go before the counts are taken, since its references alone would keep the
    // session, the device and the service above zero.
    held.reset();
    vsim::quiesce();
    EXPECT_EQ(vsim::liveObjects("GattSession"), 0);
    EXPECT_EQ(vsim::liveObjects("BluetoothLEDevice"), 0);
    EXPECT_EQ(vsim::liveObjects("GattDeviceService"), 0);
    EXPECT_EQ(vsim::liveRegistrations(), 0);
}

}  // namespace
