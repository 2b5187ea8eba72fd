/*
 * Drives the BlueZ model from the test process while the library under test talks to the same
 * model. One D-Bus connection serves the helpers that read the mock's call record and change its
 * properties. Each test starts with a reset of the model by an outside command and ends with
 * closeNative. Changes reach the library asynchronously, so the tests poll through eventually, and
 * awaitEvent builds on it to pick one event type out of both queues.
 */
#include "model/model_fixture.hpp"

#include <cstdlib>
#include <thread>

namespace model {
namespace {

constexpr const char* kMock = "org.freedesktop.DBus.Mock";

// Opened at the first use and shared by all later calls.
sdbus::IConnection& modelBus() {
    // The system bus of these tests is the model's private bus.
    static auto connection = sdbus::createSystemBusConnection();
    return *connection;
}

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    if (!value || !*value) {
        // This failure does not end the test by itself: the caller carries on with an empty
        // string.
        ADD_FAILURE() << name << " is not set; run the model tests through ctest";
        return {};
    }
    return value;
}

}  // namespace

std::vector<std::vector<sdbus::Variant>> callsOf(const std::string& path, const std::string& method) {
    auto proxy = sdbus::createProxy(modelBus(), "org.bluez", path);
    std::vector<sdbus::Struct<uint64_t, std::vector<sdbus::Variant>>> calls;
    proxy->callMethod("GetMethodCalls").onInterface(kMock).withArguments(method).storeResultsTo(calls);
    std::vector<std::vector<sdbus::Variant>> arguments;
    // Each record is a timestamp and an argument list; only the arguments are kept, in the order
    // of the record.
    for (auto& call : calls) arguments.push_back(std::get<1>(call));
    return arguments;
}

void update(const std::string& path, const std::string& interface,
            const std::map<std::string, sdbus::Variant>& values) {
    auto proxy = sdbus::createProxy(modelBus(), "org.bluez", path);
    proxy->callMethod("UpdateProperties").onInterface(kMock).withArguments(interface, values);
}

// The condition is tested before the clock, so it runs at least once even with a zero deadline. A
// condition that blocks can overrun the deadline, which is looked at only between tries.
bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds deadline) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

void ModelTest::SetUp() {
    const std::string command = environment("VNB_BLUEZ_MODEL") + " reset " + environment("VNB_BLUEZ_MODEL_DIR");
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    host::LogCapture::install();
    host::LogCapture::clear();
    lib().setLogCallback(&host::LogCapture::sink);
}

void ModelTest::TearDown() { lib().closeNative(); }

void ModelTest::connectSensor() { ASSERT_EQ(lib().connectToDevice(kSensor, 0), 3); }

std::optional<host::EventMessage> ModelTest::awaitEvent(int32_t type) {
    std::optional<host::EventMessage> found;
    eventually([&] {
        // Draining empties the queues, so events of other types are kept in seen_ for a later
        // awaitEvent. Error events are appended after the ordinary ones of the same round, so the
        // order in seen_ is not the order of arrival across the two queues.
        for (auto& m : host::drainEvents()) seen_.push_back(std::move(m));
        for (auto& m : host::drainErrorEvents()) seen_.push_back(std::move(m));
        for (auto it = seen_.begin(); it != seen_.end(); ++it) {
            if (it->type != type) continue;
            found = std::move(*it);
            // The event is removed once found, so a second wait for the same type needs another
            // event.
            seen_.erase(it);
            return true;
        }
        return false;
    });
    return found;
}

}  // namespace model
