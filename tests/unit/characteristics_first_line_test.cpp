// The first log line of a write shows a host's UUID text only as far as a UUID
// text can reach: a text far longer than that is neither read to its end nor
// copied, so not even lack of memory can fail the line.
#include <string>

#include <gtest/gtest.h>

#include "frame_allocation_failure.hpp"
#include "support/in_process_library.hpp"

namespace {

using CharacteristicFirstLine = host::InProcessLibrary;

TEST_F(CharacteristicFirstLine, ATextFarLongerThanAUuidIsShownByANoteAndCostsNoMemory) {
    // Formatting it whole would allocate far beyond a log line's own room.
    const std::string service(40000, 'a');
    const uint8_t byte = 1;
    int32_t result = 0;
    {
        testalloc::FailAllocations failing(16384);
        result = ::writeCharacteristic(0x0000010203040506, service.c_str(), service.c_str(), &byte, 1);
    }
    EXPECT_EQ(result, -4);  // not connected, as without the long text
    EXPECT_TRUE(errorEvents().empty());
    EXPECT_TRUE(host::LogCapture::contains(3, "NATIVE:writeCharacteristic",
                                           "Write characteristic (longer than any UUID text), service (longer than any "
                                           "UUID text) on BLE device 0000010203040506"));
}

}  // namespace
