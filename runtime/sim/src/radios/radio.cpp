// Windows.Devices.Radios.Radio: the statics and one radio of the list.
#include <vostrel_rt/activation.hpp>
#include <vostrel_rt/radios.hpp>

#include "core/activation.hpp"
#include "core/async_operation.hpp"
#include "core/faults.hpp"
#include "core/values.hpp"
#include "core/world.hpp"
#include "radios/radio_list.hpp"

namespace sim {
namespace {

inline constexpr char kRadioClass[] = "Radio";
inline constexpr char kRadioStaticsClass[] = "RadioStatics";

// A thin handle that keeps no radio state itself: two objects made from the same entry see each
// other's changes, because both read the shared RadioEntry.
class Radio final : public rt::IRadio, Tracked<kRadioClass> {
public:
    explicit Radio(std::shared_ptr<RadioEntry> entry) : entry_(std::move(entry)) {}

    rt::RadioKind Kind() override {
        enter("Radio.Kind");
        return static_cast<rt::RadioKind>(entry_->kind.load());
    }

    rt::RadioState State() override {
        enter("Radio.State");
        return static_cast<rt::RadioState>(entry_->state.load());
    }

    rt::Ref<rt::IAsyncOperation<rt::RadioAccessStatus>> SetStateAsync(rt::RadioState value) override {
        auto requested = static_cast<int32_t>(value);
        // The lambda captures the entry instead of the object, so the operation does not depend on
        // this Radio staying alive. Access is looked up when the lambda runs; any status but
        // Allowed is returned with the radio's state left unchanged.
        return startAsync<rt::RadioAccessStatus>(
            "Radio.SetStateAsync", "state=" + std::to_string(requested), [entry = entry_, requested] {
                auto status = static_cast<rt::RadioAccessStatus>(entry->accessStatus.load());
                if (status == rt::RadioAccessStatus::Allowed) applyRadioState(entry, requested);
                return status;
            });
    }

private:
    std::shared_ptr<RadioEntry> entry_;
};

class RadioStatics final : public rt::IRadioStatics, Tracked<kRadioStaticsClass> {
public:
    rt::Ref<rt::IAsyncOperation<rt::Ref<rt::IVectorView<rt::Ref<rt::IRadio>>>>> GetRadiosAsync() override {
        ensureWorld();
        return startAsync<rt::Ref<rt::IVectorView<rt::Ref<rt::IRadio>>>>("Radio.GetRadiosAsync", {}, [] {
            std::vector<rt::Ref<rt::IRadio>> radios;
            // Each call wraps the entries in new Radio objects, in list order, so clients should
            // not expect the same pointers from two calls.
            for (auto& entry : radioList()) radios.push_back(std::make_shared<Radio>(entry));
            return makeVectorView(std::move(radios), "RadioList");
        });
    }
};

// Constructed during static initialization, which registers the factory under the class name; the
// object exists for that effect.
const ClassRegistration registration{rt::class_name::Radio, [] { return std::make_shared<RadioStatics>(); }};

}  // namespace
}  // namespace sim
