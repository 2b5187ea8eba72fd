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

AttributeFailure attributeFailure(const sdbus::Error& error, AttributeAccess access);

rt::hresult_error platformFailure(const sdbus::Error& error);

}  // namespace vbz
