// The carry-over rule on its own, over advertisement records (the other queue
// element that uses it): what fits is copied, what does not fit the space left
// waits for the next batch, what can never fit is dropped.
#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <vector>

#include "events/carry_over_queue.hpp"
#include "events/queues.hpp"

namespace {

using Bytes = std::vector<uint8_t>;

vnb::QueuedAdvertisement record(size_t size, uint8_t mark) {
    vnb::QueuedAdvertisement r;
    r.length = size;
    r.bytes = std::make_unique<uint8_t[]>(size);
    for (size_t i = 0; i < size; ++i) r.bytes[i] = mark;
    return r;
}

struct Fill {
    size_t written;
    int32_t count;
    Bytes bytes;
    std::vector<size_t> copied;
    std::vector<size_t> dropped;
};

Fill fill(vnb::CarryOverQueue<vnb::QueuedAdvertisement>& source, size_t bufferSize, int32_t maxTaken = 1024) {
    Fill f{};
    Bytes buffer(bufferSize, 0xEE);
    const auto batch = source.fillBatch(
        bufferSize, buffer.data(), maxTaken,
        [&](const uint8_t* bytes, size_t length) {
            size_t offset = 0;
            for (size_t earlier : f.copied) offset += earlier;
            EXPECT_EQ(bytes, buffer.data() + offset);  // seen where it was copied to
            EXPECT_EQ(bytes[length - 1], bytes[0]);
            f.copied.push_back(length);
        },
        [&](size_t length) { f.dropped.push_back(length); });
    f.written = batch.bytesWritten;
    f.count = batch.count;
    f.bytes.assign(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(batch.bytesWritten));
    return f;
}

// A small queue behind the carry-over; records are pushed by size, marked
// 1, 2, 3, ... in the order pushed.
class CarryOver : public ::testing::Test {
protected:
    void pushRecords(std::initializer_list<size_t> sizes) {
        for (size_t size : sizes) queue.push(record(size, ++mark));
    }
    vnb::MessageQueue<vnb::QueuedAdvertisement> queue{16};
    vnb::CarryOverQueue<vnb::QueuedAdvertisement> source{queue};
    uint8_t mark = 0;
};

TEST_F(CarryOver, RecordThatDoesNotFitWaitsAndComesFirstNextTime) {
    pushRecords({25, 40, 30});

    const auto first = fill(source, 70);
    EXPECT_EQ(first.count, 2);
    EXPECT_EQ(first.written, 65u);
    EXPECT_EQ(first.copied, (std::vector<size_t>{25, 40}));
    EXPECT_TRUE(first.dropped.empty());

    pushRecords({5});
    vnb::QueuedAdvertisement next;
    ASSERT_TRUE(source.take(next));  // the held record, before the newer one
    EXPECT_EQ(next.length, 30u);
    EXPECT_EQ(next.bytes[0], 3);
    ASSERT_TRUE(source.take(next));
    EXPECT_EQ(next.length, 5u);
    EXPECT_FALSE(source.take(next));
}

TEST_F(CarryOver, RecordLargerThanTheWholeBufferIsDroppedAndTheBatchGoesOn) {
    pushRecords({90, 20, 30});
    const auto f = fill(source, 60);
    EXPECT_EQ(f.dropped, (std::vector<size_t>{90}));
    EXPECT_EQ(f.count, 2);
    Bytes expected(20, 2);
    expected.insert(expected.end(), 30, 3);
    EXPECT_EQ(f.bytes, expected);
}

TEST_F(CarryOver, OnlyTheFirstRecordOfACallCanBeDropped) {
    pushRecords({90, 80, 10});
    const auto first = fill(source, 60);
    EXPECT_EQ(first.dropped, (std::vector<size_t>{90}));
    EXPECT_EQ(first.count, 0);  // 80 does not fit either, but waits for the next call
    const auto second = fill(source, 60);
    EXPECT_EQ(second.dropped, (std::vector<size_t>{80}));
    EXPECT_EQ(second.count, 1);
    EXPECT_EQ(second.bytes, Bytes(10, 3));
}

TEST_F(CarryOver, ABatchTakesAtMostItsLimitAndTheRestStaysQueued) {
    pushRecords({3, 3, 3, 3, 3, 3, 3, 3, 3, 3});
    const auto first = fill(source, 1000, 4);
    EXPECT_EQ(first.count, 4);
    const auto rest = fill(source, 1000, 100);
    EXPECT_EQ(rest.count, 6);
    EXPECT_EQ(rest.bytes[0], 5);
}

TEST_F(CarryOver, HeldRecordsComeBackInTheOrderTheyWereHeld) {
    for (uint8_t i = 1; i <= 3; ++i) {
        auto r = record(1, i);
        ASSERT_TRUE(source.holdOver(r));
        EXPECT_EQ(r.bytes, nullptr);  // kept by the queue now
    }
    queue.push(record(1, 9));  // newer than all three
    std::vector<uint8_t> order;
    vnb::QueuedAdvertisement out;
    while (source.take(out)) order.push_back(out.bytes[0]);
    EXPECT_EQ(order, (std::vector<uint8_t>{1, 2, 3, 9}));
}

}  // namespace
