// A UUID text from the host is read no further than the longest accepted
// form and one character more: a text that runs on up to an unmapped page is
// refused with the export's conversion code instead of being read into it,
// and a valid text that ends right at the page's end is accepted.
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "support/connection_fixture.hpp"

namespace host {
namespace {

constexpr const char* kBracedHeartRateService = "{0000180D-0000-1000-8000-00805F9B34FB}";

// Two pages, the second unmapped: texts placed so that their last byte is the
// last readable one.
class PageEnd {
public:
    PageEnd() : pageSize_(static_cast<size_t>(::sysconf(_SC_PAGESIZE))) {
        void* pages = ::mmap(nullptr, 2 * pageSize_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (pages == MAP_FAILED) throw std::runtime_error("mmap");
        base_ = static_cast<char*>(pages);
        if (::mprotect(base_ + pageSize_, pageSize_, PROT_NONE) != 0) throw std::runtime_error("mprotect");
    }
    ~PageEnd() { ::munmap(base_, 2 * pageSize_); }
    PageEnd(const PageEnd&) = delete;
    PageEnd& operator=(const PageEnd&) = delete;

    // `bytes` copied to end exactly at the unmapped page (no terminator
    // added); returns where they start.
    const char* place(const std::string& bytes) {
        char* at = base_ + pageSize_ - bytes.size();
        std::memcpy(at, bytes.data(), bytes.size());
        return at;
    }

private:
    size_t pageSize_;
    char* base_ = nullptr;
};

std::string withZero(const char* text) { return std::string(text) + '\0'; }

class UuidTextBounds : public ConnectionTest {
protected:
    void SetUp() override {
        ConnectionTest::SetUp();
        connect(kPulse);
    }
    PageEnd page;
};

TEST_F(UuidTextBounds, ServiceTextsAtThePageEnd) {
    struct Case {
        const char* name;
        std::string bytes;
        int32_t expected;
    };
    for (const Case& c : {Case{"runs on, no terminator", std::string(39, 'a'), -3},
                          Case{"braces, the terminator last", withZero(kBracedHeartRateService), 1},
                          Case{"bare, the terminator last", withZero(kHeartRateService), 1},
                          Case{"39 characters", withZero("{0000180d-0000-1000-8000-00805f9b34fb}}"), -3}}) {
        LogCapture::clear();
        EXPECT_EQ(lib().checkService(kPulse, page.place(c.bytes)), c.expected) << c.name;
        EXPECT_EQ(LogCapture::count(0, "NATIVE:checkService",
                                    "Error (Exception) occurred during conversion of UUID "
                                    "(longer than any UUID text) to GUID"),
                  c.expected == -3 ? 1u : 0u)
            << c.name;
    }
}

// The exports that take a characteristic too, with either text running on.
TEST_F(UuidTextBounds, CharacteristicExportsRefuseATextThatRunsOn) {
    const char* runsOn = page.place(std::string(64, '0'));
    uint8_t buffer[16];
    size_t received = 0;
    EXPECT_EQ(lib().checkCharacteristic(kPulse, runsOn, kHeartRateMeasurement, 0), -6);
    EXPECT_EQ(lib().checkCharacteristic(kPulse, kHeartRateService, runsOn, 0), -7);
    EXPECT_EQ(lib().readCharacteristic(kPulse, runsOn, kBatteryLevel, sizeof buffer, buffer, &received), -5);
    EXPECT_EQ(lib().readCharacteristic(kPulse, kBatteryService, runsOn, sizeof buffer, buffer, &received), -8);
    const uint8_t data[1] = {1};
    EXPECT_EQ(lib().writeCharacteristic(kPulse, runsOn, kBatteryLevel, data, sizeof data), -5);
    EXPECT_EQ(lib().watchCharacteristicChanges(kPulse, kHeartRateService, runsOn), -8);
}

}  // namespace
}  // namespace host
