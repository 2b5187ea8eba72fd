// A host log sink that calls back into the library on the thread that logs
// (a Java host's sink is Java code, which calls the library). No such call
// may deadlock: the nested call runs or answers VNB_BUSY at once, the outer
// call finishes, and the device stays usable.
#include <gtest/gtest.h>
#include <vostrel_sim/control.hpp>
#include <vostrel_sim/devices.hpp>

#include <functional>

#include "support/characteristics_fixture.hpp"
#include "support/connection_fixture.hpp"
#include "support/reentrant_sink.hpp"
#include "support/runtime_holds.hpp"
#include "support/wedge_guard.hpp"

namespace {

using namespace host;

constexpr const char* kDisconnectTag = "NATIVE:sendDisconnect";
constexpr const char* kServiceClosed = "Service closed for device ";

size_t countOfType(const std::vector<EventMessage>& events, int32_t type) {
    size_t n = 0;
    for (const auto& e : events) n += e.type == type ? 1 : 0;
    return n;
}

// Who begins the teardown that the sink calls back from.
enum class Begun { ByHostDisconnect, ByLinkLoss };

struct NestedCase {
    const char* name;
    std::function<int32_t()> call;
    int32_t expected;
};

class SinkReentryDuringTeardown : public ConnectionTest, public ::testing::WithParamInterface<Begun> {};

TEST_P(SinkReentryDuringTeardown, NestedCallsAnswerAndTheDeviceStaysUsable) {
    const NestedCase cases[] = {
        {"sendDisconnect", [] { return lib().sendDisconnect(kPulse); }, VNB_BUSY},
        {"connectToDevice", [] { return lib().connectToDevice(kPulse, 0); }, VNB_BUSY},
        {"closeNative",
         [] {
             lib().closeNative();
             return 0;
         },
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        connect(kPulse, true);
        drainErrorEvents();
        {
            ReentrantSink sink(kDisconnectTag, kServiceClosed, c.call);
            if (GetParam() == Begun::ByHostDisconnect) {
                EXPECT_EQ(returnsOrEndsTheRun([] { return lib().sendDisconnect(kPulse); }, "the outer sendDisconnect"),
                          1);
            } else {
                vsim::linkLoss(kPulse);
            }
            EXPECT_EQ(sink.nestedResult(), c.expected);
            if (GetParam() == Begun::ByLinkLoss) {
                ASSERT_TRUE(waitUntil([] { return !vsim::openSessions(kPulse); }, "the lost link's teardown"));
                vsim::quiesce();
                EXPECT_EQ(countOfType(drainErrorEvents(), -7), 1u);
            }
        }
        EXPECT_EQ(returnsOrEndsTheRun([] { return lib().connectToDevice(kPulse, 0); }, "a later connect"), 3);
        EXPECT_EQ(returnsOrEndsTheRun([] { return lib().sendDisconnect(kPulse); }, "a later disconnect"), 1);
    }
}

INSTANTIATE_TEST_SUITE_P(Host, SinkReentryDuringTeardown, ::testing::Values(Begun::ByHostDisconnect, Begun::ByLinkLoss),
                         [](const auto& begun) {
                             return begun.param == Begun::ByHostDisconnect ? "Host" : "LinkLoss";
                         });

using SinkReentryDuringWrite = CharacteristicsTest;

// The sink writes to the characteristic that its thread is writing: the
// nested write answers VNB_BUSY, the outer one goes on to its end.
TEST_F(SinkReentryDuringWrite, AWriteToTheCharacteristicBeingWrittenAnswersBusy) {
    constexpr unsigned kWrite = 0x08;
    connectWithOne(kWrite);
    const std::vector<uint8_t> value(45, 0x5A);
    {
        ReentrantSink sink("NATIVE:writeCharacteristic", "writing ", [&] { return write({1, 2, 3}); });
        EXPECT_EQ(returnsOrEndsTheRun([&] { return write(value); }, "the outer write"), 1);
        EXPECT_EQ(sink.nestedResult(), VNB_BUSY);
    }
    EXPECT_EQ(returnsOrEndsTheRun([&] { return write(value); }, "a later write"), 1);
}

}  // namespace
