// The notification handler when the runtime hands it a characteristic that
// no longer leads to its device: the notification is dropped, nothing fails.
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "VostrelNativeBLE.h"
#include "characteristics/characteristic_io.hpp"
#include "events/queues.hpp"
#include "unit/gatt_fakes.hpp"

namespace vnb {
namespace {

// Guards `lines`, which the sink fills and the test clears and compares.
std::mutex linesMutex;
std::vector<std::string> lines;

// The sink joins the three parts into a string of its own, so a kept line doesn't depend on the
// pointers once the call has returned.
void VNB_CALL keepLine(uint8_t level, const char* tag, const char* message) {
    std::lock_guard lock(linesMutex);
    lines.push_back(std::to_string(level) + " " + tag + " " + message);
}

TEST(CharacteristicChangedHandler, DropsANotificationThatNoLongerLeadsToADevice) {
    setLogCallback(&keepLine);
    struct Case {
        const char* what;
        rt::Ref<rt::IGattDeviceService> service;
        std::string line;
    };
    // The chain from characteristic to device breaks at a different link in each case: first the
    // service itself is null, then the service exists but its device is null.
    const Case cases[] = {
        {"no service", nullptr,
         "3 NATIVE:onCharacteristicChange Notification dropped: the characteristic no longer belongs to a service"},
        {"no device", std::make_shared<fakes::FakeService>(rt::guid{}, nullptr),
         "3 NATIVE:onCharacteristicChange Notification dropped: the characteristic's service no longer has a device"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        {
            // This lock has to end before the handler runs: the handler logs through keepLine,
            // which takes the same mutex, and std::mutex can't be locked twice by one thread.
            std::lock_guard lock(linesMutex);
            lines.clear();
        }
        onDataReceivedCPP(std::make_shared<fakes::FakeCharacteristic>(rt::guid{}, c.service),
                          std::make_shared<fakes::FakeValueChangedArgs>(fakes::Bytes{1, 2, 3}));
        std::lock_guard lock(linesMutex);
        // Comparing the whole vector also rules out a second line, such as a report of an
        // exception.
        EXPECT_EQ(lines, std::vector<std::string>{c.line});
        QueuedMessage message;
        // A dropped notification leaves neither an event nor an error for the host.
        EXPECT_FALSE(eventQueue().tryPop(message));
        EXPECT_FALSE(errorEventQueue().tryPop(message));
    }
    setLogCallback(nullptr);
}

}  // namespace
}  // namespace vnb
