// BlueZ's error replies as the surface's answers: attribute operations end
// with a communication status (and the ATT error code where one is known);
// other failures become HRESULT-carrying failures.
#pragma once

#include <optional>

#include <sdbus-c++/Error.h>
#include <vostrel_rt/gatt.hpp>

namespace vbz {

enum class AttributeAccess { Read, Write };

struct AttributeFailure {
    rt::GattCommunicationStatus status;
    std::optional<uint8_t> protocolError;
};

// An operation of this client's still under way on the attribute is no
// answer of the device: that one throws platformFailure (illegal method
// call), so the caller fails instead of reporting the device unreachable.
AttributeFailure attributeFailure(const sdbus::Error& error, AttributeAccess access);

rt::hresult_error platformFailure(const sdbus::Error& error);

}  // namespace vbz
