// The radio list: one Bluetooth radio, the adapter this runtime uses, its
// state the adapter's Powered property.
#include "radios.hpp"

#include "bus.hpp"
#include "discovery.hpp"
#include "foundation.hpp"

namespace vbz {
namespace {

// Holds just the adapter's path and asks the tree anew each time, so a radio kept after its
// adapter was removed reports Unknown and not an old state.
class AdapterRadio final : public rt::IRadio {
public:
    explicit AdapterRadio(std::string path) : path_(std::move(path)) {}

    rt::RadioKind Kind() override { return rt::RadioKind::Bluetooth; }

    rt::RadioState State() override {
        auto& tree = Bus::instance().tree();
        if (!tree.has(path_, kAdapter)) return rt::RadioState::Unknown;  // removed meanwhile
        const auto powered = tree.get<bool>(path_, kAdapter, "Powered");
        // Powered is absent or not a boolean, which says neither on nor off.
        if (!powered) return rt::RadioState::Unknown;
        return *powered ? rt::RadioState::On : rt::RadioState::Off;
    }

    rt::Ref<rt::IAsyncOperation<rt::RadioAccessStatus>> SetStateAsync(rt::RadioState value) override {
        // Only On and Off translate to a Powered value; any other state is answered without
        // touching the bus.
        if (value != rt::RadioState::On && value != rt::RadioState::Off)
            return completed(rt::RadioAccessStatus::Unspecified);
        try {
            // The property is set before the operation is made, so the result is already known
            // when the caller receives it.
            Bus::instance().setProperty(path_, kAdapter, "Powered", sdbus::Variant(value == rt::RadioState::On));
            return completed(rt::RadioAccessStatus::Allowed);
        } catch (const sdbus::Error& e) {
            // D-Bus errors become a status here and do not reach the caller as exceptions.
            return completed(accessFor(e));
        }
    }

private:
    // rfkill (Busy from BlueZ 5.6x on, Blocked before), policy or missing
    // rights are the system's refusal; anything else leaves the outcome
    // unknown.
    static rt::RadioAccessStatus accessFor(const sdbus::Error& e) {
        // The error's name alone decides; its message text is not consulted.
        const std::string& name = e.getName();
        if (name == "org.bluez.Error.Busy" || name == "org.bluez.Error.Blocked" ||
            name == "org.bluez.Error.NotPermitted" || name == "org.bluez.Error.NotAuthorized" ||
            name == "org.freedesktop.DBus.Error.AccessDenied")
            return rt::RadioAccessStatus::DeniedBySystem;
        return rt::RadioAccessStatus::Unspecified;
    }

    std::string path_;
};

class RadioStatics final : public rt::IRadioStatics {
public:
    rt::Ref<rt::IAsyncOperation<rt::Ref<rt::IVectorView<rt::Ref<rt::IRadio>>>>> GetRadiosAsync() override {
        std::vector<rt::Ref<rt::IRadio>> radios;
        auto& bus = Bus::instance();
        // An unavailable bus or a missing adapter gives an empty list, not an error. Each call
        // makes a new radio object, which is harmless as its state lives in the tree.
        if (bus.available())
            if (const auto adapter = bluezAdapter()) radios.push_back(std::make_shared<AdapterRadio>(*adapter));
        return completed(makeVector(std::move(radios)));
    }
};

}  // namespace

rt::Ref<rt::IInspectable> radioStatics() { return std::make_shared<RadioStatics>(); }

}  // namespace vbz
