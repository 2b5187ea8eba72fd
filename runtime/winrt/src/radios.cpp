// The radios of the machine.
#include "adapters.hpp"
#include "async_operation.hpp"
#include "vector_view.hpp"
#include "vostrel_rt/ready_values.hpp"

namespace vwinrt {
namespace {

using namespace abi::radios;

class radio final : public rt::IRadio, public wrapped_as<IRadio> {
public:
    using wrapped_as::wrapped_as;

    rt::RadioKind Kind() override { return static_cast<rt::RadioKind>(read<int32_t>(&platform::get_Kind)); }
    rt::RadioState State() override { return static_cast<rt::RadioState>(read<int32_t>(&platform::get_State)); }
    rt::Ref<rt::IAsyncOperation<rt::RadioAccessStatus>> SetStateAsync(rt::RadioState value) override {
        return begin<RadioAccessStatus, rt::RadioAccessStatus, to_enum<rt::RadioAccessStatus>>(
            [&](auto** operation) { return abi()->SetStateAsync(static_cast<int32_t>(value), operation); });
    }
};

using radio_ref = rt::Ref<rt::IRadio>;
using radio_list = vector_view<RadioList, radio_ref, to_object<radio>>;
using radio_list_ref = rt::Ref<rt::IVectorView<radio_ref>>;

class radio_statics final : public rt::IRadioStatics, public wrapped_as<IRadioStatics> {
public:
    using wrapped_as::wrapped_as;

    rt::Ref<rt::IAsyncOperation<radio_list_ref>> GetRadiosAsync() override {
        return begin<RadioList, radio_list_ref, to_object<radio_list>>(
            [&](auto** operation) { return abi()->GetRadiosAsync(operation); });
    }
};

// The radios of a platform that has no radio class: none. Such a machine has
// no Bluetooth to offer, and its callers learn that as they would where the
// class lists no Bluetooth radio.
class no_radio_statics final : public rt::IRadioStatics {
public:
    rt::Ref<rt::IAsyncOperation<radio_list_ref>> GetRadiosAsync() override {
        return rt::ready::completed<radio_list_ref>(rt::ready::makeVector<radio_ref>({}));
    }
};

}  // namespace

rt::Ref<rt::IInspectable> radio_statics_without_the_class() { return std::make_shared<no_radio_statics>(); }

rt::Ref<rt::IInspectable> wrap_radio_statics(com_ptr<::IInspectable> statics) {
    return wrap<radio_statics>(statics.as<IRadioStatics>());
}

}  // namespace vwinrt
