#include "radio/adapter_status.hpp"

#include <optional>

#include <vostrel_rt/radios.hpp>

#include "frame/runtime_calls.hpp"

namespace vnb {
namespace {

namespace status_result = result::checkBluetooth;
namespace switch_result = result::startBluetooth;
static_assert(switch_result::kNoRadio == result::stopBluetooth::kNoRadio &&
              switch_result::kNoRadio == status_result::kNoRadio);

using RadioList = rt::Ref<rt::IVectorView<rt::Ref<rt::IRadio>>>;

RadioList radioList() {
    auto statics = getStatics<rt::IRadioStatics>(rt::class_name::Radio);
    return await(statics->GetRadiosAsync());
}

// Walks the list in the platform's order; the first Bluetooth radio that
// gives an answer decides. The size is asked again before every step, as the
// list is the platform's.
template <class Answer>
int32_t firstBluetoothAnswer(Answer&& answer) {
    auto radios = radioList();
    for (uint32_t index = 0; index < radios->Size(); ++index) {
        auto radio = radios->GetAt(index);
        if (radio->Kind() != rt::RadioKind::Bluetooth) continue;
        if (std::optional<int32_t> decided = answer(*radio)) return *decided;
    }
    return status_result::kNoRadio;
}

std::optional<int32_t> adapterStatusOf(rt::RadioState state) {
    switch (state) {
        case rt::RadioState::Unknown: return status_result::kUnknown;
        case rt::RadioState::On: return status_result::kOn;
        case rt::RadioState::Off: return status_result::kOff;
        case rt::RadioState::Disabled: return status_result::kDisabled;
    }
    return std::nullopt;  // a state the platform did not define: ask the next radio
}

std::optional<int32_t> switchResultOf(rt::RadioAccessStatus status) {
    switch (status) {
        case rt::RadioAccessStatus::Unspecified: return switch_result::kUnspecified;
        case rt::RadioAccessStatus::Allowed: return switch_result::kAllowed;
        case rt::RadioAccessStatus::DeniedByUser: return switch_result::kDeniedByUser;
        case rt::RadioAccessStatus::DeniedBySystem: return switch_result::kDeniedBySystem;
    }
    return std::nullopt;
}

}  // namespace

int32_t getBluetoothAdapterStatus() {
    return firstBluetoothAnswer([](rt::IRadio& radio) { return adapterStatusOf(radio.State()); });
}

int32_t requestBluetoothRadioState(bool on) {
    const auto wanted = on ? rt::RadioState::On : rt::RadioState::Off;
    // The state is not read first: the change is requested even when the radio
    // is already there, and the answer says whether it was allowed.
    return firstBluetoothAnswer(
        [wanted](rt::IRadio& radio) { return switchResultOf(await(radio.SetStateAsync(wanted))); });
}

}  // namespace vnb
