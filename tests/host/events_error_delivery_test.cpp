// Error events as a host meets them: runtime failures caught inside exports
// on many host threads at once, drained by other host threads; and an export
// held while the host does not drain.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <vostrel_sim/control.hpp>

#include "support/advertising_host.hpp"
#include "support/host_library.hpp"

namespace {

constexpr char kGuardText[] = "Unknown exception in checkBluetooth";

// Makes checkBluetooth fail on demand: the injected fault hits its radio query, so calls return
// -100 and queue an error event.
class ErrorDelivery : public ::testing::Test {
protected:
    void SetUp() override {
        host::freshScanningWorld(R"({"radios": [{"kind": "Bluetooth", "state": "On"}]})");
        vsim::injectFault("Radio.GetRadiosAsync", {vsim::FaultKind::Fail, rt::hr::fail});  // every call fails
    }
    void TearDown() override {
        // Faults go first, then the leftover events, so that the next test starts with working
        // radio calls and an empty queue.
        vsim::clearFaults();
        host::drainErrorEvents();
    }
};

// Every failure leaves exactly one error event, whichever poller takes it.
TEST_F(ErrorDelivery, FailuresOnManyThreadsEachReachExactlyOnePoller) {
    // 4 * 200 = 800 failures exceed the 512 events the queue holds, so callers may have to wait
    // for the pollers running beside them.
    constexpr int kCallers = 4, kCallsEach = 200, kPollers = 3;
    std::atomic<int> failures{0};
    std::atomic<int> delivered{0};
    std::atomic<bool> wrongEvent{false};
    std::vector<std::thread> threads;
    for (int c = 0; c < kCallers; ++c)
        threads.emplace_back([&] {
            for (int i = 0; i < kCallsEach; ++i)
                if (host::lib().checkBluetooth() == -100) failures++;
        });
    for (int p = 0; p < kPollers; ++p)
        threads.emplace_back([&, p] {
            // Messages are 44 bytes: 64 bytes take one per batch, 200 take four (176).
            std::vector<uint8_t> buffer(p == 0 ? 64 : 200);  // a small batch buffer leaves messages at the front
            const std::vector<uint8_t> expected = [] {
                // The type -2 and the text length 36, terminating zero included, as little-endian
                // 32-bit numbers, then the text: 8 + 36 = 44 bytes.
                std::vector<uint8_t> m = {0xFE, 0xFF, 0xFF, 0xFF, sizeof kGuardText, 0, 0, 0};
                m.insert(m.end(), kGuardText, kGuardText + sizeof kGuardText);
                return m;
            }();
            // The total is shared, so a poller that finds nothing keeps trying until all pollers
            // together have taken 800.
            while (delivered.load() < kCallers * kCallsEach) {
                if (p == 2) {
                    int32_t type = 0;
                    // Must be zeroed each round: getErrorEvent returns 0 with or without an event
                    // and leaves length alone when the queue is empty.
                    size_t length = 0;
                    host::lib().getErrorEvent(&type, buffer.size(), buffer.data(), &length);
                    if (length == 0) continue;
                    if (type != -2 || std::vector<uint8_t>(buffer.begin(), buffer.begin() + 44) != expected)
                        wrongEvent = true;
                    delivered++;
                    continue;
                }
                size_t written = 0;
                int32_t count = 0;
                if (host::lib().getErrorEventsAsByteBuffer(buffer.size(), buffer.data(), &written, &count) != 1)
                    continue;
                if (written != static_cast<size_t>(count) * expected.size()) wrongEvent = true;
                for (int32_t i = 0; i < count; ++i) {
                    const auto at = buffer.begin() + static_cast<std::ptrdiff_t>(i) * 44;
                    if (std::vector<uint8_t>(at, at + 44) != expected) wrongEvent = true;
                }
                delivered += count;
            }
        });
    for (auto& t : threads) t.join();

    EXPECT_EQ(failures.load(), kCallers * kCallsEach);
    EXPECT_EQ(delivered.load(), kCallers * kCallsEach);
    EXPECT_FALSE(wrongEvent.load());
    // An event queued twice would be left over here or push delivered past 800.
    EXPECT_TRUE(host::drainErrorEvents().empty());
    EXPECT_EQ(host::LogCapture::count(0, "NATIVE:handle_exception", kGuardText),
              static_cast<size_t>(kCallers * kCallsEach));
}

TEST_F(ErrorDelivery, ExportWaitsWhileTheErrorQueueIsFullAndReturnsOnceOneIsTaken) {
    // Fills the queue exactly; one more call on this thread would block the test.
    for (int i = 0; i < 512; ++i) ASSERT_EQ(host::lib().checkBluetooth(), -100);
    std::atomic<int32_t> result{0};
    std::thread held([&] { result = host::lib().checkBluetooth(); });
    // Zero means the call has not returned, since a failure gives -100. The wait is bounded
    // because success here is that nothing happens.
    for (int i = 0; i < 1000 && result.load() == 0; ++i) std::this_thread::yield();
    // Not an ASSERT: leaving now would destroy a joinable thread and terminate the program.
    EXPECT_EQ(result.load(), 0) << "returned while the error queue was full";

    int32_t type = 0;
    size_t length = 0;
    uint8_t buffer[64];
    EXPECT_EQ(host::lib().getErrorEvent(&type, sizeof buffer, buffer, &length), 0);
    EXPECT_EQ(length, sizeof kGuardText + 8);
    // Joining is possible only after the poll above has freed a slot.
    held.join();
    EXPECT_EQ(result.load(), -100);
    // 511 events left from the fill plus the held call's own.
    EXPECT_EQ(host::drainErrorEvents().size(), 512u);
}

}  // namespace
