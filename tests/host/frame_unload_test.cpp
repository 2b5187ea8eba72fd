// Unloading the library right after closeNative, while runtime threads were
// inside it when closeNative began: one held in the host's log sink, or
// several waiting to push onto a full event queue. closeNative returns only
// once none is inside, so the unload that follows never pulls code from under
// a thread. Each runs in a child process with a load of its own (never
// through host::lib(), whose load would keep the library mapped).
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <vostrel_sim/control.hpp>
#include <vostrel_sim/gatt.hpp>

#include "support/characteristics_fixture.hpp"
#include "support/child_run.hpp"
#include "support/log_hold.hpp"
#include "support/runtime_holds.hpp"
#include "support/wedge_guard.hpp"

namespace {

using namespace host;

constexpr unsigned kNotify = 0x10;
constexpr uint64_t kEventQueueCapacity = 512;
constexpr const char* kWaitingLine = "Waiting for the notification handlers to leave the library";

// The library loaded by this test alone, its exports bound by name.
struct OwnLoad {
    void* handle = nullptr;
    Exports exports{};

    OwnLoad() {
        const char* path = std::getenv("VNB_LIBRARY");
        if (!path) return;
        handle = ::dlopen(path, RTLD_NOW | RTLD_LOCAL);
        if (!handle) return;
#define VNB_BIND_EXPORT(result, name, parameters) \
    exports.name = reinterpret_cast<decltype(&::name)>(::dlsym(handle, #name));
        VNB_EXPORT_LIST(VNB_BIND_EXPORT)
#undef VNB_BIND_EXPORT
    }
    // Unloads; true when the library is gone from the process.
    bool unload() {
        if (::dlclose(handle) != 0) return false;
        return ::dlopen(std::getenv("VNB_LIBRARY"), RTLD_NOW | RTLD_NOLOAD) == nullptr;
    }
};

// A world of `count` devices, each with one notifying characteristic.
void loadNotifyingWorld(unsigned count) {
    std::string devices;
    for (unsigned i = 0; i < count; ++i) {
        const auto service = serviceJson(kTestService, {characteristicJson(kTestCharacteristic, kNotify)});
        devices +=
            fmt::format(R"({}{{"address": "0x{:016X}", "services": [{}]}})", i ? ", " : "", kTestDevice + i, service);
    }
    vsim::loadWorldJson(
        fmt::format(R"({{"radios": [{{"kind": "Bluetooth", "state": "On"}}], "devices": [{}]}})", devices));
}

void connectAndWatch(const Exports& lib, unsigned count) {
    for (unsigned i = 0; i < count; ++i) {
        ASSERT_EQ(lib.connectToDevice(kTestDevice + i, 0), 3) << i;
        ASSERT_EQ(lib.watchCharacteristicChanges(kTestDevice + i, kTestService, kTestCharacteristic), 1) << i;
    }
}

TEST(LibraryUnloadAfterClose, NoThreadIsInsideTheLibraryOnceCloseNativeReturns) {
    for (const char* child : {"LibraryUnloadAfterClose.DISABLED_ChildWithAHandlerHeldInTheSink",
                              "LibraryUnloadAfterClose.DISABLED_ChildWithProducersWaitingOnAFullQueue"}) {
        const ChildRun run = runChildTest(child);
        EXPECT_TRUE(ranCleanly(run)) << child << " status " << run.status << "\n" << run.errors;
    }
}

// A notification handler stands in the host's sink when closeNative begins;
// closeNative waits for it, the sink is let go, and the unload follows.
void unloadWithAHandlerHeldInTheSink() {
    OwnLoad own;
    ASSERT_NE(own.handle, nullptr) << ::dlerror();
    loadNotifyingWorld(1);
    connectAndWatch(own.exports, 1);
    LogHold hold("NATIVE:onCharacteristicChange", "Received data", own.exports.setLogCallback);
    ASSERT_TRUE(vsim::notify(kTestDevice, kTestService, kTestCharacteristic, {1, 2, 3}));
    ASSERT_TRUE(hold.waitUntilHeld());
    HostCall close([&] {
        own.exports.closeNative();
        return 0;
    });
    EXPECT_TRUE(waitUntil([] { return LogCapture::contains(3, "NATIVE:closeNative", kWaitingLine); },
                          "closeNative to wait for the handler in the sink"));
    EXPECT_FALSE(close.done());
    hold.release();
    close.result();
    ASSERT_TRUE(own.unload()) << "the library stayed loaded";
    vsim::quiesce();  // the handler's delivery ends outside the library
}

// Eight devices notify far more than the event queue holds and the host
// never drains: the queue fills and each device's delivery waits in its push.
// closeNative lets them go; once it returned no task of the runtime is still
// inside.
void unloadWithProducersWaitingOnAFullQueue() {
    constexpr unsigned kDevices = 8;
    // Each device alone more than the queue holds: none gets all of its in.
    constexpr unsigned kNotificationsPerDevice = kEventQueueCapacity + 1;
    OwnLoad own;
    ASSERT_NE(own.handle, nullptr) << ::dlerror();
    own.exports.setLogCallback(&LogCapture::sink);
    loadNotifyingWorld(kDevices);
    connectAndWatch(own.exports, kDevices);
    for (unsigned n = 0; n < kNotificationsPerDevice; ++n)
        for (unsigned i = 0; i < kDevices; ++i)
            ASSERT_TRUE(vsim::notify(kTestDevice + i, kTestService, kTestCharacteristic,
                                     {static_cast<uint8_t>(n), static_cast<uint8_t>(i)}));
    // A device's notifications are delivered one after the other by one task:
    // once the queue is full, every device's task stands in its push.
    const auto pushed = [] {
        size_t n = 0;
        for (const auto& line : LogCapture::linesWithTag("NATIVE:onCharacteristicChange"))
            n += line.message.starts_with("Wrote data") ? 1u : 0u;
        return n;
    };
    ASSERT_TRUE(waitUntil([&] { return pushed() >= kEventQueueCapacity && vsim::poolInfo().running == kDevices; },
                          "a delivery of each device in push"));
    returnsOrEndsTheRun(
        [&] {
            own.exports.closeNative();
            return 0;
        },
        "closeNative");
    // Every delivery has ended: none is held in the library.
    ASSERT_TRUE(waitUntil([] { return vsim::poolInfo().running == 0; }, "no runtime task to run"));
    ASSERT_TRUE(own.unload()) << "the library stayed loaded";
    vsim::quiesce();
}

// Each child ends here, whatever its body found: threads a failed body left
// inside the library must not hold the exit up.
void runChild(void (*body)()) {
    body();
    std::fflush(stdout);
    std::_Exit(::testing::Test::HasFailure() ? 1 : 0);
}

TEST(LibraryUnloadAfterClose, DISABLED_ChildWithAHandlerHeldInTheSink) { runChild(&unloadWithAHandlerHeldInTheSink); }
TEST(LibraryUnloadAfterClose, DISABLED_ChildWithProducersWaitingOnAFullQueue) {
    runChild(&unloadWithProducersWaitingOnAFullQueue);
}

}  // namespace
