/*
 * Drives the BlueZ model over D-Bus and collects what the library hands to the host. Helpers such
 * as update and replaceMethod call the mock's own interface on the org.bluez objects through one
 * shared connection, and callsOf asks the mock which calls it received. In the other direction,
 * takeRecords and awaitEvent drain the host's queues, with eventually polling until something
 * arrives or time runs out. SetUp has to restore the model before a test body uses any of these,
 * and TearDown closes the library again.
 */
#include "model/model_fixture.hpp"

#include <algorithm>
#include <cstdlib>
#include <thread>

namespace model {
namespace {

constexpr const char* kMock = "org.freedesktop.DBus.Mock";

// Opened on the first call and kept until the process ends, so the proxies of all helpers here
// share one connection.
sdbus::IConnection& modelBus() {
    // The system bus of these tests is the model's private bus.
    static auto connection = sdbus::createSystemBusConnection();
    return *connection;
}

// An unset or empty variable is recorded as a non-fatal failure and gives an empty string, so the
// caller runs on.
std::string environment(const char* name) {
    const char* value = std::getenv(name);
    if (!value || !*value) {
        ADD_FAILURE() << name << " is not set; run the model tests through ctest";
        return {};
    }
    return value;
}

}  // namespace

// The mock answers with one pair per call, a timestamp and the arguments, and only the arguments
// are kept. A call without arguments still gives an empty entry, so size() is the number of calls.
std::vector<std::vector<sdbus::Variant>> callsOf(const std::string& path, const std::string& method) {
    auto proxy = sdbus::createProxy(modelBus(), "org.bluez", path);
    std::vector<sdbus::Struct<uint64_t, std::vector<sdbus::Variant>>> calls;
    proxy->callMethod("GetMethodCalls").onInterface(kMock).withArguments(method).storeResultsTo(calls);
    std::vector<std::vector<sdbus::Variant>> arguments;
    for (auto& call : calls) arguments.push_back(std::get<1>(call));
    return arguments;
}

void update(const std::string& path, const std::string& interface,
            const std::map<std::string, sdbus::Variant>& values) {
    auto proxy = sdbus::createProxy(modelBus(), "org.bluez", path);
    // With no results to store, the call is sent when this temporary is destroyed, at the end of
    // the statement, and blocks until the mock has answered.
    proxy->callMethod("UpdateProperties").onInterface(kMock).withArguments(interface, values);
}

void modelCommand(const std::string& command) {
    const std::string line = environment("VNB_BLUEZ_MODEL") + " " + command + " " + environment("VNB_BLUEZ_MODEL_DIR");
    // A failed ASSERT leaves only this function; the calling test goes on.
    ASSERT_EQ(std::system(line.c_str()), 0) << line;
}

void replaceMethod(const std::string& path, const std::string& interface, const std::string& method,
                   const std::string& inSignature, const std::string& outSignature, const std::string& code) {
    auto proxy = sdbus::createProxy(modelBus(), "org.bluez", path);
    proxy->callMethod("AddMethod").onInterface(kMock).withArguments(interface, method, inSignature, outSignature, code);
}

void failMethod(const std::string& path, const std::string& interface, const std::string& method,
                const std::string& inSignature, const std::string& errorName) {
    // The output signature stays empty because the code raises and returns no value.
    replaceMethod(path, interface, method, inSignature, "",
                  "raise dbus.exceptions.DBusException('refused by the model', name='" + errorName + "')");
}

void emitFromRoot(const std::string& interface, const std::string& signal, const std::string& signature,
                  const std::vector<sdbus::Variant>& arguments) {
    auto proxy = sdbus::createProxy(modelBus(), "org.bluez", "/");
    proxy->callMethod("EmitSignal").onInterface(kMock).withArguments(interface, signal, signature, arguments);
}

void bluezMock(const std::string& method, const std::vector<std::string>& arguments) {
    auto proxy = sdbus::createProxy(modelBus(), "org.bluez", "/");
    // The message is built by hand because withArguments needs the number of arguments at compile
    // time, and here it is known only at run time.
    auto call = proxy->createMethodCall("org.bluez.Mock", method);
    for (const auto& argument : arguments) call << argument;
    proxy->callMethod(call);
}

// The condition is tried at least once, even with a zero deadline, and then about every 5 ms. It
// runs on the caller's thread, so one that blocks can overrun the deadline.
bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds deadline) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// One record of a batch, by the record layout.
namespace {

// On return, at stands just past the record, where the next one begins. For the name "Pulse Model"
// the length is 12 with its terminator, so a record at 0 has its UUID count at 28 and, after two
// UUIDs, its section count at 106.
Record readRecord(const std::vector<uint8_t>& bytes, size_t& at) {
    Record r;
    r.address = host::readU64(bytes, at);
    r.rssi = host::readI32(bytes, at + 8);
    const uint32_t nameLength = host::readU32(bytes, at + 12);
    r.name.assign(reinterpret_cast<const char*>(&bytes[at + 16]), nameLength - 1);
    at += 16 + nameLength;
    const uint32_t uuidCount = host::readU32(bytes, at);
    at += 4;
    // A UUID takes 37 bytes: 36 characters and a terminator, which is left out of the string.
    for (uint32_t i = 0; i < uuidCount; ++i, at += 37)
        r.uuids.emplace_back(reinterpret_cast<const char*>(&bytes[at]), 36);
    const uint32_t sectionCount = host::readU32(bytes, at);
    at += 4;
    for (uint32_t i = 0; i < sectionCount; ++i) {
        const uint32_t type = host::readU32(bytes, at);
        const uint32_t length = host::readU32(bytes, at + 4);
        r.sections.push_back({type, std::vector<uint8_t>(bytes.begin() + static_cast<long>(at + 8),
                                                         bytes.begin() + static_cast<long>(at + 8 + length))});
        at += 8 + length;
    }
    return r;
}

}  // namespace

std::vector<Record> takeRecords() {
    std::vector<Record> records;
    for (const auto& batch : host::drainAdvertisementBatches()) {
        // Offsets start again at 0 in each batch and run on through its records.
        size_t at = 0;
        for (int32_t i = 0; i < batch.count; ++i) records.push_back(readRecord(batch.bytes, at));
    }
    return records;
}

// Each poll empties the host's queue, so records of other addresses and later ones of this address
// are dropped. The result is empty if none comes before the deadline.
std::optional<Record> awaitRecord(uint64_t address) {
    std::optional<Record> found;
    eventually([&] {
        for (auto& r : takeRecords())
            if (r.address == address && !found) found = r;
        return found.has_value();
    });
    return found;
}

// The 16-bit type matters: the variant then carries the D-Bus type that BlueZ gives RSSI.
void advertise(const std::string& path, int16_t rssi) {
    update(path, "org.bluez.Device1", {{"RSSI", sdbus::Variant(rssi)}});
}

void ModelTest::SetUp() {
    // A test that ended the process early may have left BlueZ or the bus
    // down: then the world is started anew.
    const std::string reset =
        environment("VNB_BLUEZ_MODEL") + " reset " + environment("VNB_BLUEZ_MODEL_DIR") + " 2>/dev/null";
    if (std::system(reset.c_str()) != 0) modelCommand("start");
    host::LogCapture::install();
    host::LogCapture::clear();
    lib().setLogCallback(&host::LogCapture::sink);
}

void ModelTest::TearDown() { lib().closeNative(); }

// 3 is a new connection; a sensor already connected answers 2 and would fail here.
void ModelTest::connectSensor() { ASSERT_EQ(lib().connectToDevice(kSensor, 0), 3); }

// Moves both queues into seen_ and only looks, so a later awaitEvent can still take the event.
bool ModelTest::hasSeenEvent(int32_t type) {
    for (auto& m : host::drainEvents()) seen_.push_back(std::move(m));
    for (auto& m : host::drainErrorEvents()) seen_.push_back(std::move(m));
    return std::any_of(seen_.begin(), seen_.end(), [type](const auto& m) { return m.type == type; });
}

// Takes one event per call, the earliest collected of its type. Others stay in seen_, so a test
// may await different types in another order than they came.
std::optional<host::EventMessage> ModelTest::awaitEvent(int32_t type) {
    std::optional<host::EventMessage> found;
    eventually([&] {
        for (auto& m : host::drainEvents()) seen_.push_back(std::move(m));
        for (auto& m : host::drainErrorEvents()) seen_.push_back(std::move(m));
        for (auto it = seen_.begin(); it != seen_.end(); ++it) {
            if (it->type != type) continue;
            found = std::move(*it);
            // Erasing invalidates the iterator, so the message is moved out before and the loop is
            // left at once.
            seen_.erase(it);
            return true;
        }
        return false;
    });
    return found;
}

}  // namespace model
