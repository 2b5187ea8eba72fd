// The device table of the world and its "devices" section.
#include "device_model.hpp"

#include <algorithm>
#include <cctype>
#include <map>
#include <stdexcept>

#include <fmt/format.h>

#include "core/utf.hpp"
#include "core/world.hpp"
#include "gatt_session.hpp"

namespace sim {

// Turns the world's "devices" section into a table of device models and answers lookups in it.
// loadDevices parses every entry, wires its characteristics back to the model through weak
// callbacks, and installs the finished table under its mutex; clearDevices takes the table out and
// stops scripted activity. Each model tracks its sessions weakly under a mutex of its own, and
// whether it is connected is worked out from those sessions, not stored.
void DeviceModel::addSession(const std::shared_ptr<GattSessionFake>& session) {
    std::lock_guard lock(sessionsMutex_);
    // Dead entries are pruned here, which keeps the list from growing with every session ever
    // opened; openSessions merely skips them.
    std::erase_if(sessions_, [](const std::weak_ptr<GattSessionFake>& s) { return s.expired(); });
    sessions_.push_back(session);
}

// Returns strong references, so callers can go on using the sessions after the lock is released.
std::vector<std::shared_ptr<GattSessionFake>> DeviceModel::openSessions() {
    std::vector<std::shared_ptr<GattSessionFake>> open;
    std::lock_guard lock(sessionsMutex_);
    for (auto& weak : sessions_)
        if (auto s = weak.lock(); s && s->isOpen()) open.push_back(std::move(s));
    return open;
}

bool DeviceModel::connected() {
    // Works on a copy of the list, so status() is called without sessionsMutex_ held.
    auto open = openSessions();
    return std::any_of(open.begin(), open.end(),
                       [](const auto& s) { return s->status() == rt::GattSessionStatus::Active; });
}

void DeviceModel::stopActivityIfDisconnected() {
    // With two Active sessions, closing one changes nothing here; activity stops once neither is
    // Active.
    if (connected()) return;
    for (auto& service : services)
        for (auto& state : service.characteristics) stopCharacteristicActivity(*state);
}

namespace {

struct DeviceTable {
    std::mutex mutex;
    std::map<uint64_t, std::shared_ptr<DeviceModel>> byAddress;
};

DeviceTable& table() {
    static DeviceTable* instance = new DeviceTable;
    return *instance;
}

int hexNibble(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// `digits` as a number; `what` names the value in the error ("a UUID", ...).
uint64_t hexValue(std::string_view digits, const std::string& text, const char* what) {
    // Sixteen hex digits fill 64 bits exactly, so the shift below cannot push out a digit.
    if (digits.empty() || digits.size() > 16) throw std::invalid_argument("'" + text + "' is not " + what);
    uint64_t value = 0;
    for (char c : digits) {
        const int nibble = hexNibble(c);
        if (nibble < 0) throw std::invalid_argument("'" + text + "' is not " + what);
        // For "1A" the value goes from 1 to (1 << 4) | 10 = 26.
        value = (value << 4) | static_cast<uint64_t>(nibble);
    }
    return value;
}

uint64_t parseAddress(const nlohmann::json& value) {
    // A JSON number is taken as it is, while text is read as hexadecimal even without a prefix: 10
    // means ten, "10" means sixteen. Negative numbers fall through to the error.
    if (value.is_number_unsigned()) return value.get<uint64_t>();
    if (!value.is_string()) throw std::invalid_argument("devices: 'address' must be hexadecimal text or a number");
    std::string text = value.get<std::string>();
    std::string_view digits = text;
    if (digits.starts_with("0x") || digits.starts_with("0X")) digits.remove_prefix(2);
    return hexValue(digits, text, "a hexadecimal address");
}

template <class E>
E parseEnum(const nlohmann::json& device, const char* field, std::initializer_list<std::pair<const char*, E>> names,
            E fallback) {
    if (!device.contains(field)) return fallback;
    const auto& value = device.at(field);
    if (value.is_number_integer()) return static_cast<E>(value.get<int32_t>());  // also values outside the enum
    // A value that is not text makes get throw a JSON exception, which loadParsed turns into
    // std::invalid_argument naming the section.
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
    // Emits six bytes, highest first, so 0xC47F510A3E21 ends the id with "c4:7f:51:0a:3e:21". Bits
    // above the lowest 48 do not appear.
    for (int shift = 40; shift >= 0; shift -= 8) {
        text += fmt::format("{:02x}", (address >> shift) & 0xFF);
        if (shift > 0) text += ':';
    }
    return utf8ToUtf16(text);
}

void attachCharacteristics(const std::shared_ptr<DeviceModel>& model, size_t serviceIndex,
                           const nlohmann::json& characteristics) {
    // The model owns the characteristic states, and they own these callbacks. A strong pointer
    // here would form a cycle and the model would never be freed.
    std::weak_ptr<DeviceModel> weakModel = model;
    for (const auto& c : characteristics) {
        CharacteristicContext context;
        context.deviceAddress = model->address;
        context.serviceUuid = model->services[serviceIndex].uuid;
        context.connected = [weakModel] {
            auto m = weakModel.lock();
            return m && m->connected();
        };
        // Asks the model on every call, so a latency changed while the world runs takes effect.
        context.latency = [weakModel] {
            auto m = weakModel.lock();
            return m ? m->latency() : std::chrono::microseconds(0);
        };
        context.maxPduSize = [weakModel] {
            auto m = weakModel.lock();
            return m ? m->maxPduSize() : uint16_t{23};
        };
        // Captures the index, not a reference to the service: parseDevice keeps appending to the
        // services vector, and a reallocation would leave a reference dangling. The search stays
        // within the one service and returns the first match.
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
    // Used as a plain setter; the model has no sessions yet, so none needs to hear of the change.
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
            // The service must be in the vector before its characteristics are attached, because
            // attachCharacteristics reaches it by index and copies its UUID.
            model->services.push_back(ServiceModel{parseWorldUuid(s.at("uuid").get<std::string>()), {}});
            if (s.contains("characteristics"))
                attachCharacteristics(model, model->services.size() - 1, s.at("characteristics"));
        }
    }
    return model;
}

void clearDevices() {
    std::map<uint64_t, std::shared_ptr<DeviceModel>> old;
    {
        auto& t = table();
        std::lock_guard lock(t.mutex);
        // Swapping under the lock lets the stopping below run without it, so lookups are not held
        // up. Models still held by runtime objects live on but can no longer be found.
        old.swap(t.byAddress);
    }
    for (auto& [address, model] : old)
        for (auto& service : model->services)
            for (auto& state : service.characteristics) stopCharacteristicActivity(*state);
}

void loadDevices(const nlohmann::json& value) {
    // A world without this section leaves the table as clearDevices left it, empty.
    if (value.is_null()) return;
    if (!value.is_array()) throw std::invalid_argument("devices: the section must be a list");
    // Built aside, so an entry that throws leaves the table untouched.
    std::map<uint64_t, std::shared_ptr<DeviceModel>> loaded;
    for (const auto& d : value) {
        auto model = parseDevice(d);
        // Compares parsed values, so "0x1A" and "1a" count as the same address.
        if (!loaded.emplace(model->address, model).second)
            throw std::invalid_argument("devices: address " + addressText(model->address) + " declared twice");
    }
    auto& t = table();
    std::lock_guard lock(t.mutex);
    t.byAddress = std::move(loaded);
}

// Registers the section during static initialisation, so that world loads know the "devices" key.
const WorldSectionRegistration section{"devices", WorldSection{loadDevices, clearDevices}};

}  // namespace

std::shared_ptr<DeviceModel> findDevice(uint64_t address) {
    // Must come before the table lock: it may load the default world, and loadDevices takes this
    // same non-recursive mutex.
    ensureWorld();
    auto& t = table();
    std::lock_guard lock(t.mutex);
    auto it = t.byAddress.find(address);
    return it == t.byAddress.end() ? nullptr : it->second;
}

std::shared_ptr<DeviceModel> findDeviceById(const std::u16string& deviceId) {
    ensureWorld();
    auto& t = table();
    std::lock_guard lock(t.mutex);
    // Scans in address order, so if two devices share an id the one with the lower address is
    // returned.
    for (auto& [address, model] : t.byAddress)
        if (model->deviceId == deviceId) return model;
    return nullptr;
}

std::shared_ptr<DeviceModel> requireDevice(uint64_t address) {
    auto model = findDevice(address);
    if (!model) throw std::invalid_argument("no device with address " + addressText(address) + " in the world");
    return model;
}

rt::guid parseWorldUuid(const std::string& text) {
    std::string_view t = text;
    if (t.starts_with("0x") || t.starts_with("0X")) t.remove_prefix(2);
    rt::guid g{};
    // Lengths are checked after the prefix is removed, so "0x180D" counts as four digits, while
    // "180" is rejected. Short forms supply only Data1; the remaining fields are fixed.
    if (t.size() == 4 || t.size() == 8) {
        g.Data1 = static_cast<uint32_t>(hexValue(t, text, "a UUID"));
        g.Data2 = 0x0000;
        g.Data3 = 0x1000;
        const uint8_t base[8] = {0x80, 0x00, 0x00, 0x80, 0x5f, 0x9b, 0x34, 0xfb};
        std::copy(std::begin(base), std::end(base), g.Data4);
        return g;
    }
    if (t.size() != 36 || t[8] != '-' || t[13] != '-' || t[18] != '-' || t[23] != '-')
        throw std::invalid_argument("'" + text + "' is not a UUID");
    g.Data1 = static_cast<uint32_t>(hexValue(t.substr(0, 8), text, "a UUID"));
    g.Data2 = static_cast<uint16_t>(hexValue(t.substr(9, 4), text, "a UUID"));
    g.Data3 = static_cast<uint16_t>(hexValue(t.substr(14, 4), text, "a UUID"));
    // Joins the last two groups, skipping the dash between them, into 16 digits for the eight
    // bytes of Data4. From "8000" and "00805f9b34fb", byte 0 is 0x80 and byte 7 is 0xfb.
    std::string rest = std::string(t.substr(19, 4)) + std::string(t.substr(24, 12));
    for (size_t i = 0; i < 8; ++i)
        g.Data4[i] = static_cast<uint8_t>(hexValue(std::string_view(rest).substr(i * 2, 2), text, "a UUID"));
    return g;
}

// Zero-padded to 16 upper-case digits.
std::string addressText(uint64_t address) { return fmt::format("{:016X}", address); }

}  // namespace sim
