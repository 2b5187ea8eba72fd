/*
 * Lists the radios and reads or switches their state, with listing and switching done
 * asynchronously; callers tell the radios apart by Kind.
 */
#pragma once

#include <vector>

#include "async.hpp"

namespace rt {

enum class RadioKind : int32_t { Other = 0, WiFi = 1, MobileBroadband = 2, Bluetooth = 3, FM = 4 };
enum class RadioState : int32_t { Unknown = 0, On = 1, Off = 2, Disabled = 3 };
enum class RadioAccessStatus : int32_t { Unspecified = 0, Allowed = 1, DeniedByUser = 2, DeniedBySystem = 3 };

struct IRadio : virtual IInspectable {
    virtual RadioKind Kind() = 0;
    virtual RadioState State() = 0;
    // Completes with the access decision, so even a completed operation needs checking for
    // Allowed.
    virtual Ref<IAsyncOperation<RadioAccessStatus>> SetStateAsync(RadioState value) = 0;
};

struct IRadioStatics : virtual IInspectable {
    virtual Ref<IAsyncOperation<Ref<IVectorView<Ref<IRadio>>>>> GetRadiosAsync() = 0;
};

}  // namespace rt
