// The device table of the world and its "devices" section.
#include "devices/device_model.hpp"

#include <algorithm>
#include <cctype>
#include <map>
#include <stdexcept>

#include <fmt/format.h>

#include "core/utf.hpp"
#include "core/world.hpp"
#include "core/world_text.hpp"
#include "devices/gatt_session.hpp"

namespace sim {

// Expired entries are dropped here, so sessions that were destroyed without being closed don't
// pile up in the list.
void DeviceModel::addSession(const std::shared_ptr<GattSessionFake>& session) {
    std::lock_guard lock(sessionsMutex_);
    std::erase_if(sessions_, [](const std::weak_ptr<GattSessionFake>& s) { return s.expired(); });
    sessions_.push_back(session);
}

// Hands out strong pointers, so callers can change sessions after the lock is released and none is
// destroyed under them. isOpen runs with sessionsMutex_ held and so must not come back to a method
// that takes it.
std::vector<std::shared_ptr<GattSessionFake>> DeviceModel::openSessions() {
    std::vector<std::shared_ptr<GattSessionFake>> open;
    std::lock_guard lock(sessionsMutex_);
    for (auto& weak : sessions_)
        if (auto s = weak.lock(); s && s->isOpen()) open.push_back(std::move(s));
    return open;
}

bool DeviceModel::connected() {
    auto open = openSessions();
    return std::any_of(open.begin(), open.end(),
                       [](const auto& s) { return s->status() == rt::GattSessionStatus::Active; });
}

// Call this after the session statuses have changed, since it decides from their present values.
// One session still Active is enough to keep the activity of every characteristic running.
void DeviceModel::stopActivityIfDisconnected() {
    if (connected()) return;
    for (auto& service : services)
        for (auto& state : service.characteristics) stopCharacteristicActivity(*state);
}

namespace {

struct DeviceTable {
    std::mutex mutex;
    std::map<uint64_t, std::shared_ptr<DeviceModel>> byAddress;
};

// Not destroyed at exit, so late lookups from other threads or static destructors still find a
// valid table and mutex.
DeviceTable& table() {
    static DeviceTable* instance = new DeviceTable;
    return *instance;
}

// Text is read as hexadecimal with or without the prefix, while a JSON number is taken as it is:
// "10" means 16 but 10 means 10. A negative or fractional number matches neither branch and
// throws.
uint64_t parseAddress(const nlohmann::json& value) {
    if (value.is_number_unsigned()) return value.get<uint64_t>();
    if (!value.is_string()) throw std::invalid_argument("devices: 'address' must be hexadecimal text or a number");
    std::string text = value.get<std::string>();
    std::string_view digits = text;
    if (digits.starts_with("0x") || digits.starts_with("0X")) digits.remove_prefix(2);
    return hexValue(digits, text, "a hexadecimal address");
}

// Takes a name from `names` or a plain integer; an absent field gives `fallback`. A value of
// another type makes get throw a JSON exception, which the world loader turns into
// std::invalid_argument with the section's name.
template <class E>
E parseEnum(const nlohmann::json& device, const char* field, std::initializer_list<std::pair<const char*, E>> names,
            E fallback) {
    if (!device.contains(field)) return fallback;
    const auto& value = device.at(field);
    if (value.is_number_integer()) return static_cast<E>(value.get<int32_t>());  // also values outside the enum
    std::string text = value.get<std::string>();
    for (const auto& [name, e] : names)
        if (text == name) return e;
    throw std::invalid_argument(std::string("devices: unknown ") + field + " '" + text + "'");
}

rt::GattCommunicationStatus parseCommunicationStatus(const nlohmann::json& device, const char* field) {
    using S = rt::GattCommunicationStatus;
    return parseEnum<S>(device, field,
                        {{"Success", S::Success},
                         {"Unreachable", S::Unreachable},
                         {"ProtocolError", S::ProtocolError},
                         {"AccessDenied", S::AccessDenied}},
                        S::Success);
}

std::u16string defaultDeviceId(uint64_t address) {
    // The platform's form: the local radio's address, then the device's.
    std::string text = "BluetoothLE#BluetoothLE00:1a:7d:da:71:0a-";
    // Goes from the highest of six bytes to the lowest, so 0x0A0B ends in ":0a:0b" after four "00"
    // groups. Bits above the 48th are left out of the id.
    for (int shift = 40; shift >= 0; shift -= 8) {
        text += fmt::format("{:02x}", (address >> shift) & 0xFF);
        if (shift > 0) text += ':';
    }
    return utf8ToUtf16(text);
}

void attachCharacteristics(const std::shared_ptr<DeviceModel>& model, size_t serviceIndex,
                           const nlohmann::json& characteristics) {
    // The callbacks are handed to states that the model owns, so a strong pointer here would form
    // a cycle and keep the model alive. Each callback therefore locks the weak pointer and has an
    // answer for a model that is gone: not connected, no latency, the default PDU size or no
    // sibling.
    std::weak_ptr<DeviceModel> weakModel = model;
    for (const auto& c : characteristics) {
        CharacteristicContext context;
        context.deviceAddress = model->address;
        context.serviceUuid = model->services[serviceIndex].uuid;
        context.connected = [weakModel] {
            auto m = weakModel.lock();
            return m && m->connected();
        };
        context.latency = [weakModel] {
            auto m = weakModel.lock();
            return m ? m->latency() : std::chrono::microseconds(0);
        };
        context.maxPduSize = [weakModel] {
            auto m = weakModel.lock();
            return m ? m->maxPduSize() : uint16_t{23};
        };
        // Captures the index and not a reference to the service, because parseDevice appends later
        // services to the same vector and may move its elements. The search stays within this
        // service, and the first of several equal UUIDs wins.
        context.sibling = [weakModel, serviceIndex](const rt::guid& uuid) -> std::shared_ptr<CharacteristicState> {
            auto m = weakModel.lock();
            if (!m) return nullptr;
            for (const auto& state : m->services[serviceIndex].characteristics)
                if (characteristicUuid(*state) == uuid) return state;
            return nullptr;
        };
        model->services[serviceIndex].characteristics.push_back(
            makeCharacteristicState(parseCharacteristicSpec(c), std::move(context)));
    }
}

// Builds one model from its JSON with nothing published yet, so a throw midway just discards it.
// Absent fields take defaults that describe a well-behaved device: Success statuses, no latency, a
// session and a classic device.
std::shared_ptr<DeviceModel> parseDevice(const nlohmann::json& d) {
    if (!d.is_object()) throw std::invalid_argument("devices: every device must be an object");
    if (!d.contains("address")) throw std::invalid_argument("devices: a device needs an 'address'");
    auto model = std::make_shared<DeviceModel>();
    model->address = parseAddress(d.at("address"));
    model->name = d.value("name", std::string());
    model->deviceId =
        d.contains("deviceId") ? utf8ToUtf16(d.at("deviceId").get<std::string>()) : defaultDeviceId(model->address);
    model->hasBluetoothDeviceId = d.value("bluetoothDeviceId", true);
    model->givesSession = d.value("session", true);
    model->classicDevice = d.value("classicDevice", true);
    model->canMaintainConnection = d.value("canMaintainConnection", true);
    // Used as a plain setter here; the returned previous value has no use, as no session exists
    // yet.
    model->exchangeMaxPduSize(d.value("maxPduSize", uint16_t{23}));
    model->setLatency(std::chrono::microseconds(d.value("latencyUs", int64_t{0})));
    model->setDiscoveryStatus(parseCommunicationStatus(d, "discoveryStatus"));
    model->setCharacteristicDiscoveryStatus(parseCommunicationStatus(d, "characteristicDiscoveryStatus"));
    using P = rt::BluetoothLEPreferredConnectionParametersRequestStatus;
    model->preferredParametersStatus = parseEnum<P>(d, "preferredParametersStatus",
                                                    {{"Unspecified", P::Unspecified},
                                                     {"Success", P::Success},
                                                     {"DeviceNotAvailable", P::DeviceNotAvailable},
                                                     {"AccessDenied", P::AccessDenied}},
                                                    P::Success);
    if (d.contains("services")) {
        for (const auto& s : d.at("services")) {
            if (!s.contains("uuid")) throw std::invalid_argument("devices: a service needs a 'uuid'");
            // The service has to be in the vector before its characteristics are attached, since
            // attachCharacteristics reads its UUID and appends to it by index.
            model->services.push_back(ServiceModel{parseWorldUuid(s.at("uuid").get<std::string>()), {}});
            if (s.contains("characteristics"))
                attachCharacteristics(model, model->services.size() - 1, s.at("characteristics"));
        }
    }
    return model;
}

// The table is swapped out under the lock and the activity stopped after it is released, so
// lookups find an empty table at once and don't wait for the stopping. Models still held by
// runtime objects live on, but with their characteristics stopped.
void clearDevices() {
    std::map<uint64_t, std::shared_ptr<DeviceModel>> old;
    {
        auto& t = table();
        std::lock_guard lock(t.mutex);
        old.swap(t.byAddress);
    }
    for (auto& [address, model] : old)
        for (auto& service : model->services)
            for (auto& state : service.characteristics) stopCharacteristicActivity(*state);
}

// Builds a full table aside and publishes it in one move, so lookups don't see half a section and
// a bad device leaves the table as clearDevices left it. Null means the world has no such section,
// and the table then stays empty.
void loadDevices(const nlohmann::json& value) {
    if (value.is_null()) return;
    if (!value.is_array()) throw std::invalid_argument("devices: the section must be a list");
    std::map<uint64_t, std::shared_ptr<DeviceModel>> loaded;
    for (const auto& d : value) {
        auto model = parseDevice(d);
        // emplace refuses an address that is already present, which is how a second declaration is
        // noticed.
        if (!loaded.emplace(model->address, model).second)
            throw std::invalid_argument("devices: address " + addressText(model->address) + " declared twice");
    }
    auto& t = table();
    std::lock_guard lock(t.mutex);
    t.byAddress = std::move(loaded);
}

const WorldSectionRegistration section{"devices", WorldSection{loadDevices, clearDevices}};

}  // namespace

std::shared_ptr<DeviceModel> findDevice(uint64_t address) {
    // Must come before the lock: a first call may load the default world, and loadDevices takes
    // the same mutex, which isn't recursive.
    ensureWorld();
    auto& t = table();
    std::lock_guard lock(t.mutex);
    auto it = t.byAddress.find(address);
    return it == t.byAddress.end() ? nullptr : it->second;
}

// Scans the table, as it is keyed by address. If two devices declare the same id, the one with the
// lowest address is returned.
std::shared_ptr<DeviceModel> findDeviceById(const std::u16string& deviceId) {
    ensureWorld();
    auto& t = table();
    std::lock_guard lock(t.mutex);
    for (auto& [address, model] : t.byAddress)
        if (model->deviceId == deviceId) return model;
    return nullptr;
}

std::shared_ptr<DeviceModel> requireDevice(uint64_t address) {
    auto model = findDevice(address);
    if (!model) throw std::invalid_argument("no device with address " + addressText(address) + " in the world");
    return model;
}

// Throws for an unknown device, a malformed UUID or no match, so it doesn't return null. UUIDs are
// compared after parsing, so "180D" finds a service declared in the full form. Where a service
// UUID occurs twice, the search goes on into the second.
std::shared_ptr<CharacteristicState> findCharacteristic(uint64_t address, std::string_view serviceUuid,
                                                        std::string_view characteristicUuidText) {
    const auto device = requireDevice(address);
    const rt::guid service = parseWorldUuid(std::string(serviceUuid));
    const rt::guid characteristic = parseWorldUuid(std::string(characteristicUuidText));
    for (const auto& s : device->services) {
        if (!(s.uuid == service)) continue;
        for (const auto& state : s.characteristics)
            if (characteristicUuid(*state) == characteristic) return state;
    }
    throw std::invalid_argument(fmt::format("no characteristic {} in service {} of device {:016X}",
                                            characteristicUuidText, serviceUuid, address));
}

// Pads to 16 upper-case digits, so 0x1A becomes "000000000000001A".
std::string addressText(uint64_t address) { return fmt::format("{:016X}", address); }

}  // namespace sim
