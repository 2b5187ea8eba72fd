/*
 * Plays the host for a paced world and turns what was measured into benchmark counters.
 * SleepingHost drains the library's event queue on its own thread and adds up the notifications;
 * other threads read that total through an atomic. The CPU and wait readings are running totals of
 * the whole process, drain thread included, so a window's cost is the difference of two readings.
 */
#include "support/paced_host.hpp"

#include <fcntl.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace bench {

namespace {

constexpr size_t kHostBuffer = 512 * 1024;
constexpr size_t kEventHeader = 8;  // type, then payload length
constexpr int32_t kCharacteristicChanged = 1;

// Copies the bytes because messages are packed: after an odd payload length the next header is
// unaligned.
uint32_t readWord(const uint8_t* at) {
    uint32_t word = 0;
    std::memcpy(&word, at, sizeof word);
    return word;
}

// Steps from header to header: a 20-byte payload moves the walk on by 28 bytes. `events` alone
// ends it, so it must be the count delivered with this batch.
uint64_t notificationsIn(const uint8_t* batch, int32_t events) {
    uint64_t notifications = 0;
    for (int32_t i = 0; i < events; ++i) {
        if (static_cast<int32_t>(readWord(batch)) == kCharacteristicChanged) ++notifications;
        batch += kEventHeader + readWord(batch + 4);
    }
    return notifications;
}

}  // namespace

void VNB_CALL silentSink(uint8_t, const char*, const char*) {}

SinkChoice::SinkChoice(int64_t choice) {
    if (choice == 0) {
        setLogCallback(&silentSink);
        return;
    }
    savedStderr_ = dup(STDERR_FILENO);
    const int devNull = open("/dev/null", O_WRONLY);
    dup2(devNull, STDERR_FILENO);
    close(devNull);
    setLogCallback(nullptr);
}

SinkChoice::~SinkChoice() {
    setLogCallback(&silentSink);
    if (savedStderr_ >= 0) {
        dup2(savedStderr_, STDERR_FILENO);
        close(savedStderr_);
    }
}

double processCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

uint64_t processWaits() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<uint64_t>(usage.ru_nvcsw);
}

// The thread starts here, so thread_ has to stay the last member: run() reads stop_ and received_
// at once.
SleepingHost::SleepingHost() : thread_([this] { run(); }) {}

// The thread looks at stop_ between batches, so the join waits for one batch or one sleep at most;
// events still queued are not counted.
SleepingHost::~SleepingHost() {
    stop_.store(true);
    thread_.join();
}

void SleepingHost::run() {
    std::vector<uint8_t> buffer(kHostBuffer);
    while (!stop_.load(std::memory_order_relaxed)) {
        size_t written = 0;
        int32_t events = 0;
        if (getEventsAsByteBuffer(buffer.size(), buffer.data(), &written, &events) == 1) {
            received_.fetch_add(notificationsIn(buffer.data(), events), std::memory_order_relaxed);
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
}

// With 0.05 CPU seconds for 10000 notifications, each costs 5 us, and one core carries 1e6 / (5 *
// 2000) = 100 devices. Taking at least 1 notification keeps the divisions defined when none
// arrived.
void reportWindows(benchmark::State& state, const WindowCost& total, int devices) {
    const double notifications = static_cast<double>(std::max<uint64_t>(total.notifications, 1));
    const double cpuUs = total.cpuSeconds * 1e6 / notifications;
    state.SetItemsProcessed(static_cast<int64_t>(total.notifications));
    state.counters["cpu_us_per_notification"] = cpuUs;
    state.counters["waits_per_notification"] = static_cast<double>(total.waits) / notifications;
    state.counters["connections_per_core"] = 1e6 / (cpuUs * kRatePerDevice);
    // Four windows last 1 s, in which 10 devices owe 20000 notifications; 10000 received gives
    // 0.5.
    const double seconds = std::chrono::duration<double>(kWindow).count() * static_cast<double>(state.iterations());
    state.counters["delivered_of_rate"] = notifications / (seconds * kRatePerDevice * devices);
}

}  // namespace bench
