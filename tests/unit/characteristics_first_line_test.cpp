// A failure before the lookup's own handlers (here: no memory to format the
// first log line of a write) is caught, reported and gives -100.
#include <string>

#include <gtest/gtest.h>

#include "frame_allocation_failure.hpp"
#include "support/in_process_library.hpp"

namespace {

using CharacteristicFirstLine = host::InProcessLibrary;

TEST_F(CharacteristicFirstLine, NoMemoryForTheFirstLineGivesMinus100AndAnErrorEvent) {
    // Far longer than a log line's own room: formatting it must allocate.
    const std::string service(40000, 'a');
    const uint8_t byte = 1;
    int32_t result = 0;
    {
        testalloc::FailAllocations failing(16384);
        result = ::writeCharacteristic(0x0000010203040506, service.c_str(), service.c_str(), &byte, 1);
    }
    EXPECT_EQ(result, -100);
    const auto errors = errorEvents();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].type, -1);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(errors[0].bytes.data() + 8)),
              "writeCharacteristic: Caught exception: bad allocation");
}

}  // namespace
