// Filling a batch, over advertisement records (the other queue element that
// uses it): what fits is copied, what does not fit the space left stays at
// the front of the queue, what can never fit is dropped; and consumers
// filling batches at once each get their elements in queue order.
#include <gtest/gtest.h>

#include <atomic>
#include <initializer_list>
#include <thread>
#include <vector>

#include "events/batch_fill.hpp"
#include "events/queues.hpp"

namespace {

using Bytes = std::vector<uint8_t>;

vnb::QueuedAdvertisement record(size_t size, uint8_t mark) {
    vnb::QueuedAdvertisement r(size);
    for (size_t i = 0; i < size; ++i) r.data()[i] = mark;
    return r;
}

// An element's bytes land in the buffer exactly, whatever their length
// beside the sixteen-byte pieces they are copied in, and nothing after them
// is touched.
TEST(BatchCopy, CopiesExactlyTheBytesOfAnyLength) {
    for (size_t length : {0u, 1u, 15u, 16u, 17u, 31u, 32u, 33u, 114u}) {
        SCOPED_TRACE(length);
        Bytes from(length);
        for (size_t i = 0; i < length; ++i) from[i] = static_cast<uint8_t>(i * 7 + 3);
        Bytes to(length + 16, 0xEE);
        vnb::copyInPieces(to.data(), from.data(), length);
        EXPECT_EQ(Bytes(to.begin(), to.begin() + static_cast<std::ptrdiff_t>(length)), from);
        EXPECT_EQ(Bytes(to.begin() + static_cast<std::ptrdiff_t>(length), to.end()), Bytes(16, 0xEE));
    }
}

struct Fill {
    size_t written;
    int32_t count;
    Bytes bytes;
    std::vector<size_t> copied;
    std::vector<size_t> dropped;
};

Fill fill(vnb::MessageQueue<vnb::QueuedAdvertisement>& queue, size_t bufferSize, int32_t maxTaken = 1024) {
    Fill f{};
    Bytes buffer(bufferSize, 0xEE);
    const auto batch = vnb::fillBatch(
        queue, bufferSize, buffer.data(), maxTaken,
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

// A small queue; records are pushed by size, marked 1, 2, 3, ... in the order
// pushed. Sizes beyond the inline bytes of an element take the heap path.
class BatchFill : public ::testing::Test {
protected:
    void pushRecords(std::initializer_list<size_t> sizes) {
        for (size_t size : sizes) queue.push(record(size, ++mark));
    }
    vnb::MessageQueue<vnb::QueuedAdvertisement> queue{16};
    uint8_t mark = 0;
};

TEST_F(BatchFill, RecordThatDoesNotFitStaysAtTheFront) {
    pushRecords({25, 140, 30});

    const auto first = fill(queue, 170);
    EXPECT_EQ(first.count, 2);
    EXPECT_EQ(first.written, 165u);
    EXPECT_EQ(first.copied, (std::vector<size_t>{25, 140}));
    EXPECT_TRUE(first.dropped.empty());

    pushRecords({5});
    vnb::QueuedAdvertisement next;
    ASSERT_TRUE(queue.tryPop(next));  // the record left at the front, before the newer one
    EXPECT_EQ(next.length, 30u);
    EXPECT_EQ(next.data()[0], 3);
    ASSERT_TRUE(queue.tryPop(next));
    EXPECT_EQ(next.length, 5u);
    EXPECT_FALSE(queue.tryPop(next));
}

TEST_F(BatchFill, RecordLargerThanTheWholeBufferIsDroppedAndTheBatchGoesOn) {
    pushRecords({190, 20, 30});
    const auto f = fill(queue, 60);
    EXPECT_EQ(f.dropped, (std::vector<size_t>{190}));
    EXPECT_EQ(f.count, 2);
    Bytes expected(20, 2);
    expected.insert(expected.end(), 30, 3);
    EXPECT_EQ(f.bytes, expected);
}

TEST_F(BatchFill, OnlyTheFirstRecordOfACallCanBeDropped) {
    pushRecords({90, 80, 10});
    const auto first = fill(queue, 60);
    EXPECT_EQ(first.dropped, (std::vector<size_t>{90}));
    EXPECT_EQ(first.count, 0);  // 80 does not fit either, but waits for the next call
    const auto second = fill(queue, 60);
    EXPECT_EQ(second.dropped, (std::vector<size_t>{80}));
    EXPECT_EQ(second.count, 1);
    EXPECT_EQ(second.bytes, Bytes(10, 3));
}

TEST_F(BatchFill, ABatchTakesAtMostItsLimitAndTheRestStaysQueued) {
    pushRecords({3, 3, 3, 3, 3, 3, 3, 3, 3, 3});
    const auto first = fill(queue, 1000, 4);
    EXPECT_EQ(first.count, 4);
    const auto rest = fill(queue, 1000, 100);
    EXPECT_EQ(rest.count, 6);
    EXPECT_EQ(rest.bytes[0], 5);
}

TEST_F(BatchFill, ARecordExactlyTheSpaceLeftIsTaken) {
    pushRecords({30, 40});
    const auto f = fill(queue, 70);
    EXPECT_EQ(f.count, 2);
    EXPECT_EQ(f.written, 70u);
}

// Consumers filling small batches at once while producers push numbered
// records of varied sizes (so records often do not fit and stay at the
// front): every batch holds strictly increasing numbers of each producer,
// and every record arrives exactly once.
TEST(BatchFillConcurrency, BatchesOfConcurrentConsumersAreEachInQueueOrder) {
    constexpr int kProducers = 3, kConsumers = 4, kPerProducer = 5000;
    vnb::MessageQueue<vnb::QueuedAdvertisement> queue(64);
    std::vector<std::atomic<int>> seen(kProducers * kPerProducer);
    std::atomic<int> delivered{0};
    std::atomic<int> backwardSteps{0};
    std::atomic<int> drops{0};

    std::vector<std::thread> threads;
    for (int p = 0; p < kProducers; ++p)
        threads.emplace_back([&, p] {
            for (int s = 0; s < kPerProducer; ++s) {
                const size_t size = 8 + static_cast<size_t>((s * 37 + p * 11) % 112);  // fits every buffer
                vnb::QueuedAdvertisement r(size);
                const uint32_t number = static_cast<uint32_t>(p * kPerProducer + s);
                std::memcpy(r.data(), &number, 4);
                const uint32_t length = static_cast<uint32_t>(size);
                std::memcpy(r.data() + 4, &length, 4);
                queue.push(std::move(r));
            }
        });
    for (int c = 0; c < kConsumers; ++c)
        threads.emplace_back([&, c] {
            Bytes buffer(static_cast<size_t>(120 + 61 * c));
            while (delivered.load() < kProducers * kPerProducer) {
                const auto batch = vnb::fillBatch(
                    queue, buffer.size(), buffer.data(), 1024, [](const uint8_t*, size_t) {},
                    [&](size_t) {
                        drops++;
                        delivered++;
                    });
                std::vector<int> last(kProducers, -1);
                size_t offset = 0;
                for (int32_t i = 0; i < batch.count; ++i) {
                    uint32_t number = 0, length = 0;
                    std::memcpy(&number, buffer.data() + offset, 4);
                    std::memcpy(&length, buffer.data() + offset + 4, 4);
                    const int producer = static_cast<int>(number) / kPerProducer;
                    const int sequence = static_cast<int>(number) % kPerProducer;
                    if (sequence <= last[static_cast<size_t>(producer)]) backwardSteps++;
                    last[static_cast<size_t>(producer)] = sequence;
                    seen[number]++;
                    offset += length;
                }
                delivered += batch.count;
            }
        });
    for (auto& t : threads) t.join();

    EXPECT_EQ(backwardSteps.load(), 0);
    EXPECT_EQ(drops.load(), 0);
    for (size_t i = 0; i < seen.size(); ++i) ASSERT_EQ(seen[i].load(), 1) << "record " << i;
}

}  // namespace
