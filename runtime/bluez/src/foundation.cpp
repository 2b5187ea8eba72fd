/*
 * Copies a surface buffer's bytes into a vector; a null buffer gives none.
 */
#include "foundation.hpp"

namespace vbz {

std::vector<uint8_t> bytesOf(const rt::Ref<rt::IBuffer>& buffer) {
    if (!buffer) return {};
    const uint8_t* begin = buffer->data();
    return std::vector<uint8_t>(begin, begin + buffer->Length());
}

}  // namespace vbz
