// The simulated runtime's record of calls, made from many threads at once:
// every call counted, each thread's calls in its order, calls ordered across
// threads as they happened, and what ended threads recorded kept.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <vostrel_rt/runtime.hpp>
#include <vostrel_rt/win32.hpp>
#include <vostrel_sim/control.hpp>

#include "frame/runtime_calls.hpp"

namespace {

constexpr const char* kDetach = "DataWriter.DetachBuffer";

// One recorded call whose detail is `size`: a buffer of that many bytes detached.
void detachBufferOf(const rt::Ref<rt::IDataWriter>& writer, size_t size) {
    for (size_t i = 0; i < size; ++i) writer->WriteByte(0);
    writer->DetachBuffer();
}

rt::Ref<rt::IDataWriter> newWriter() { return vnb::activateInstance<rt::IDataWriter>(rt::class_name::DataWriter); }

std::vector<size_t> detachedSizes() {
    std::vector<size_t> sizes;
    for (const auto& call : vsim::calls(kDetach)) sizes.push_back(std::stoul(call.detail));
    return sizes;
}

class CallRecord : public ::testing::Test {
protected:
    void SetUp() override {
        vsim::clearFaults();
        newWriter();  // the apartment, before anything is counted
        vsim::clearCalls();
    }
};

TEST_F(CallRecord, CallsOfManyThreadsAreAllCountedAndEachThreadsKeepTheirOrder) {
    constexpr size_t kThreads = 8;
    constexpr size_t kCallsEach = 150;
    std::vector<std::thread> threads;
    for (size_t t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            auto writer = newWriter();
            for (size_t i = 0; i < kCallsEach; ++i) detachBufferOf(writer, t * kCallsEach + i);
        });
    }
    for (auto& thread : threads) thread.join();

    EXPECT_EQ(vsim::callCount(kDetach), static_cast<int64_t>(kThreads * kCallsEach));
    EXPECT_EQ(vsim::callCount("DataWriter.ActivateInstance"), static_cast<int64_t>(kThreads));
    const auto sizes = detachedSizes();
    ASSERT_EQ(sizes.size(), kThreads * kCallsEach);
    std::vector<size_t> next(kThreads);
    for (size_t t = 0; t < kThreads; ++t) next[t] = t * kCallsEach;
    for (size_t size : sizes) {
        const size_t thread = size / kCallsEach;
        ASSERT_LT(thread, kThreads);
        EXPECT_EQ(size, next[thread]) << "thread " << thread << " out of its order";
        next[thread] = size + 1;
    }
}

TEST_F(CallRecord, CallsHandedBetweenThreadsComeBackInTheOrderTheyWereMade) {
    constexpr size_t kTurns = 40;
    std::mutex mutex;
    std::condition_variable turnChanged;
    size_t turn = 0;  // even: this thread's, odd: the other's
    auto play = [&](size_t parity) {
        auto writer = newWriter();
        for (size_t mine = parity; mine < kTurns; mine += 2) {
            std::unique_lock lock(mutex);
            turnChanged.wait(lock, [&] { return turn == mine; });
            detachBufferOf(writer, mine);
            ++turn;
            turnChanged.notify_all();
        }
    };
    std::thread other(play, 1);
    play(0);
    other.join();

    std::vector<size_t> expected;
    for (size_t i = 0; i < kTurns; ++i) expected.push_back(i);
    EXPECT_EQ(detachedSizes(), expected);
}

TEST_F(CallRecord, WhatEndedThreadsRecordedStaysUntilCleared) {
    for (size_t size : {3u, 5u}) std::thread([size] { detachBufferOf(newWriter(), size); }).join();
    EXPECT_EQ(detachedSizes(), (std::vector<size_t>{3, 5}));
    EXPECT_EQ(vsim::callCount(kDetach), 2);

    vsim::clearCalls();
    EXPECT_TRUE(vsim::calls().empty());
    EXPECT_EQ(vsim::callCount(kDetach), 0);
    detachBufferOf(newWriter(), 7);  // recording goes on after a clear
    EXPECT_EQ(detachedSizes(), (std::vector<size_t>{7}));
}

TEST_F(CallRecord, OnlyTheNewestCallsOfAllThreadsKeepTheirDetailsWhileCountsKeepEveryCall) {
    // Past twice the details kept, so that what the threads hold is trimmed on the way.
    constexpr size_t kCalls = 2 * vsim::kRecordedCallDetails + 1;
    std::thread([] {
        detachBufferOf(newWriter(), 1);  // the oldest: pushed out by what follows
        for (size_t i = 0; i < kCalls; ++i) win32::VerifyVersionInfoW(nullptr, 0, 0);
    }).join();
    detachBufferOf(newWriter(), 2);

    EXPECT_EQ(vsim::calls().size(), vsim::kRecordedCallDetails);
    EXPECT_EQ(detachedSizes(), (std::vector<size_t>{2}));
    EXPECT_EQ(vsim::callCount(kDetach), 2);
    EXPECT_EQ(vsim::callCount("VerifyVersionInfoW"), static_cast<int64_t>(kCalls));
}

}  // namespace
