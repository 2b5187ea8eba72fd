/*
 * Puts the simulated runtime and the loaded library into a known state before a test, and checks
 * afterwards that no runtime object or registration is left. Setup and teardown both empty the two
 * event queues, so events do not leak into the next test. Meanwhile a drainer thread can poll the
 * same queues, and its messages are read only after it has been joined.
 */
#include "support/connection_fixture.hpp"

#include <thread>

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <vostrel_sim/control.hpp>

namespace host {

std::string hex16(uint64_t address) { return fmt::format("{:016X}", address); }

std::string defaultDeviceId(uint64_t address) {
    std::string text = "BluetoothLE#BluetoothLE00:1a:7d:da:71:0a-";
    for (int shift = 40; shift >= 0; shift -= 8) {
        text += fmt::format("{:02x}", (address >> shift) & 0xFF);
        if (shift > 0) text += ':';
    }
    return text;
}

EventDrainer::EventDrainer()
    : thread_([this] {
          while (!stop_.load()) {
              for (auto& e : drainEvents()) taken_.push_back(std::move(e));
              for (auto& e : drainErrorEvents()) taken_.push_back(std::move(e));
              std::this_thread::yield();
          }
      }) {}

EventDrainer::~EventDrainer() { finish(); }

std::vector<EventMessage> EventDrainer::finish() {
    // A repeated call, such as the destructor's after a test's own, finds the thread already
    // joined and skips to the same messages.
    if (thread_.joinable()) {
        stop_ = true;
        thread_.join();
        vsim::quiesce();
        for (auto& e : drainEvents()) taken_.push_back(std::move(e));
        for (auto& e : drainErrorEvents()) taken_.push_back(std::move(e));
    }
    return taken_;
}

void ConnectionTest::SetUp() {
    vsim::resetWorld();
    vsim::clearFaults();
    LogCapture::install();
    drainEvents();
    drainErrorEvents();
    // Cleared last, so that calls and lines caused by the setup itself do not count in the test.
    vsim::clearCalls();
    LogCapture::clear();
}

void ConnectionTest::TearDown() {
    vsim::clearFaults();
    // Hung operations must go on before the close and quiesce() below, because a held one keeps
    // the runtime busy.
    vsim::releaseHangs();
    lib().closeNative();
    vsim::quiesce();
    drainEvents();
    drainErrorEvents();
    // Nothing the library obtained outlives the scenario.
    for (const char* className : {"BluetoothLEDevice", "GattSession", "GattDeviceService", "GattCharacteristic",
                                  "BluetoothDeviceId", "BluetoothDevice"}) {
        EXPECT_EQ(vsim::liveObjects(className), 0) << className;
    }
    EXPECT_EQ(vsim::liveRegistrations(), 0);
}

void ConnectionTest::connect(uint64_t address, bool activate, uint8_t cacheMode) {
    // A failed ASSERT leaves only this helper; the calling test runs on unless it checks for the
    // failure.
    ASSERT_EQ(lib().connectToDevice(address, cacheMode), 3) << hex16(address);
    if (activate) {
        ASSERT_EQ(lib().activateGATTSessionCallback(address), 1) << hex16(address);
    }
}

void ConnectionTest::addDevices(const std::string& devicesJsonArray) {
    // Starts from the default text each time, so devices of an earlier call are not carried over.
    auto world = nlohmann::json::parse(vsim::defaultWorldJson(), nullptr, true, true);
    for (auto& device : nlohmann::json::parse(devicesJsonArray)) world["devices"].push_back(device);
    vsim::loadWorldJson(world.dump());
}

std::vector<std::string> ConnectionTest::messages(const std::string& tag) {
    std::vector<std::string> out;
    for (const auto& line : LogCapture::linesWithTag(tag)) out.push_back(line.message);
    return out;
}

void ConnectionTest::waitFor(const std::function<bool()>& done, const char* what) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            ADD_FAILURE() << "gave up waiting for " << what;
            return;
        }
        // The deadline is checked only between rounds and does not bound this call; with a held
        // handler use waitUntil() instead.
        vsim::quiesce();
        std::this_thread::yield();
    }
}

}  // namespace host
