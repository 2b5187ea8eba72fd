// The radio list: the "radios" world section, the control verbs and the
// effect of a radio state change on scanning.
#include "radios/radio_list.hpp"

#include <mutex>
#include <stdexcept>
#include <string>

#include <vostrel_sim/control.h>
#include <vostrel_rt/bluetooth.hpp>
#include <vostrel_rt/radios.hpp>
#include <vostrel_sim/radios.hpp>

#include "advertisement/watcher_registry.hpp"
#include "core/world.hpp"

namespace sim {
namespace {

// RadioEntry keeps plain int32_t values in its atomics, so the enumerator is converted once here
// and loads can be compared with it directly.
constexpr int32_t kBluetooth = static_cast<int32_t>(rt::RadioKind::Bluetooth);
constexpr int32_t kOn = static_cast<int32_t>(rt::RadioState::On);

// The mutex guards the vector only. The fields of an entry are atomics and are read and written
// without it. setRadios swaps in a whole new vector, so an entry someone still holds stays alive
// through its shared_ptr, but changing it then no longer affects the list.
struct RadioTable {
    std::mutex mutex;
    std::vector<std::shared_ptr<RadioEntry>> radios;
};

RadioTable& table() {
    // Created on first use, so it works from any static initialiser, and never deleted, so it can
    // still be used while other statics are being destroyed.
    static RadioTable* instance = new RadioTable;
    return *instance;
}

std::shared_ptr<RadioEntry> makeEntry(const vsim::RadioSpec& spec) {
    auto entry = std::make_shared<RadioEntry>();
    entry->kind.store(spec.kind);
    entry->state.store(spec.state);
    entry->accessStatus.store(spec.accessStatus);
    return entry;
}

// The platform's walk: radios that are not Bluetooth are skipped, and so is
// a Bluetooth radio whose state is none of Unknown, On, Off and Disabled; the
// first other Bluetooth radio decides.
std::shared_ptr<RadioEntry> decidingBluetoothRadio() {
    // The loop runs over a snapshot that lives until the loop ends, so the table's mutex is not
    // held while the entries are examined.
    for (auto& radio : radioList()) {
        if (radio->kind.load() != kBluetooth) continue;
        // Loaded once so that both bounds test the same value. With Bluetooth radios in states 9,
        // Off and On, the first is skipped and the second decides, so bluetoothRadioOn is false
        // although the third is On.
        const int32_t state = radio->state.load();
        if (state >= static_cast<int32_t>(rt::RadioState::Unknown) &&
            state <= static_cast<int32_t>(rt::RadioState::Disabled))
            return radio;
    }
    return nullptr;
}

std::shared_ptr<RadioEntry> entryAt(uint32_t index) {
    // The bounds check and the indexing use the same snapshot, so a concurrent setRadios cannot
    // shrink the list between them.
    auto list = radioList();
    if (index >= list.size())
        throw std::out_of_range("radios: no radio " + std::to_string(index) + " (the list has " +
                                std::to_string(list.size()) + ")");
    return list[index];
}

// Names or plain numbers: {"kind": "Bluetooth"} and {"kind": 3} are the same.
int32_t enumValue(const nlohmann::json& value, const char* field,
                  std::initializer_list<std::pair<const char*, int32_t>> names) {
    // Numbers are passed on without a range check: {"state": 9} loads, and decidingBluetoothRadio
    // then skips that radio. Names must match exactly, including case; a boolean, a fraction, null
    // or an unknown name throws.
    if (value.is_number_integer()) return value.get<int32_t>();
    if (value.is_string()) {
        for (auto& [name, number] : names)
            if (value.get<std::string>() == name) return number;
    }
    throw std::invalid_argument(std::string("radios: bad ") + field + " " + value.dump());
}

vsim::RadioSpec parseRadio(const nlohmann::json& radio) {
    if (!radio.is_object()) throw std::invalid_argument("radios: each radio must be an object");
    // A field missing from the object keeps RadioSpec's own default.
    vsim::RadioSpec spec;
    if (radio.contains("kind"))
        spec.kind = enumValue(radio["kind"], "kind",
                              {{"Other", 0}, {"WiFi", 1}, {"MobileBroadband", 2}, {"Bluetooth", 3}, {"FM", 4}});
    if (radio.contains("state"))
        spec.state = enumValue(radio["state"], "state", {{"Unknown", 0}, {"On", 1}, {"Off", 2}, {"Disabled", 3}});
    if (radio.contains("accessStatus"))
        spec.accessStatus = enumValue(radio["accessStatus"], "accessStatus",
                                      {{"Unspecified", 0}, {"Allowed", 1}, {"DeniedByUser", 2}, {"DeniedBySystem", 3}});
    return spec;
}

void loadRadios(const nlohmann::json& value) {
    // Every radio is parsed before setRadios is called, so one bad entry throws and leaves the
    // current list untouched. A null section gives an empty list.
    std::vector<vsim::RadioSpec> specs;
    if (!value.is_null()) {
        if (!value.is_array()) throw std::invalid_argument("radios: must be an array");
        for (const auto& radio : value) specs.push_back(parseRadio(radio));
    }
    vsim::setRadios(std::move(specs));
}

// Loading and clearing both go through setRadios, so either one stops the running watchers if it
// takes the deciding radio away from On.
const WorldSectionRegistration section{"radios", {loadRadios, [] { vsim::setRadios({}); }}};

}  // namespace

std::vector<std::shared_ptr<RadioEntry>> radioList() {
    // The copy is made under the lock but shares the entries, so a store through a snapshot is
    // seen by everyone holding the same entry.
    auto& t = table();
    std::lock_guard lock(t.mutex);
    return t.radios;
}

void applyRadioState(const std::shared_ptr<RadioEntry>& radio, int32_t state) {
    // Sampled before the store, because watchers are stopped only on a change from on to not on.
    // With two Bluetooth radios both On, setting the first to Off stops them, since the first
    // decides; setting it to 9 does not, since the second then decides and is On.
    bool wasOn = vsim::bluetoothRadioOn();
    radio->state.store(state);
    if (wasOn && !vsim::bluetoothRadioOn()) stopStartedWatchers(rt::BluetoothError::RadioNotAvailable);
}

}  // namespace sim

namespace vsim {

void setRadios(std::vector<RadioSpec> radios) {
    std::vector<std::shared_ptr<sim::RadioEntry>> entries;
    for (const auto& spec : radios) entries.push_back(sim::makeEntry(spec));
    // Read before the swap, while the old list still decides. The block below must end before the
    // second check: bluetoothRadioOn takes the same mutex through radioList, and std::mutex is not
    // recursive, so checking inside the block would deadlock.
    bool wasOn = bluetoothRadioOn();
    {
        auto& t = sim::table();
        std::lock_guard lock(t.mutex);
        t.radios = std::move(entries);
    }
    if (wasOn && !bluetoothRadioOn()) sim::stopStartedWatchers(rt::BluetoothError::RadioNotAvailable);
}

std::vector<RadioSpec> radios() {
    std::vector<RadioSpec> out;
    // The three fields are loaded one after another, so a change made meanwhile can show in one
    // field and not in another.
    for (const auto& radio : sim::radioList())
        out.push_back({radio->kind.load(), radio->state.load(), radio->accessStatus.load()});
    return out;
}

void setRadioState(uint32_t index, int32_t state) { sim::applyRadioState(sim::entryAt(index), state); }

// Changes the access status alone; bluetoothRadioOn does not look at it, so running watchers are
// unaffected.
void setRadioAccessStatus(uint32_t index, int32_t accessStatus) {
    sim::entryAt(index)->accessStatus.store(accessStatus);
}

// Also false when the list is empty or no Bluetooth radio has a recognised state.
bool bluetoothRadioOn() {
    auto radio = sim::decidingBluetoothRadio();
    return radio && radio->state.load() == sim::kOn;
}

}  // namespace vsim
