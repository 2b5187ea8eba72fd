// Records per second along the whole advertisement path: the runtime's pool
// threads raise Received, the library captures each advertisement into a
// record and pushes it, and the host drains batches. Its peer in the same run
// is the bare queue: as many producer threads push records of the same size
// (one allocation and copy each, as capture makes) and one thread pops them.
// The closing lines give the ratio path / bare queue per size and producer
// count.
//
// Sizes: "legacy" carries 27 bytes of advertising data (a legacy advertisement
// holds at most 31), "extended" 250 bytes.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <vostrel_sim/advertisers.hpp>
#include <vostrel_sim/control.hpp>

#include "advertising/advertisement_retrieval.hpp"
#include "advertising/advertisement_watcher.hpp"
#include "events/message_queue.hpp"
#include "events/queues.hpp"

namespace {

// Both benchmarks move exactly this many records per iteration, and their drain loops end only at
// this count, so what the producers send in an iteration has to add up to it.
constexpr uint64_t kPerIteration = 16384;
constexpr size_t kBatchBuffer = 1 << 20;

// In advertising data each section costs two bytes, length and type, besides its data: 3 + 6 + 12
// + 6 = 27. The 0x03 section repeats the two service UUIDs low byte first, so 0x180D becomes 0x0D,
// 0x18.
vsim::Advertisement legacyAdvertisement() {
    vsim::Advertisement ad;
    ad.address = 0x0000C47F510A3E21;
    ad.rssi = -60;
    ad.localName = u"Pulse HR-7";
    ad.serviceUuids = {vsim::shortUuid(0x180D), vsim::shortUuid(0x180F)};
    ad.dataSections = {{0x01, {0x06}},
                       {0x03, {0x0D, 0x18, 0x0F, 0x18}},
                       {0x09, {'P', 'u', 'l', 's', 'e', ' ', 'H', 'R', '-', '7'}},
                       {0xFF, {0xFF, 0xFF, 0x01, 0x02}}};
    return ad;
}

// The sections hold 1, 16, 20 and 205 data bytes, 242 in all, and two more each for length and
// type make 250. Changing the name's length changes that sum.
vsim::Advertisement extendedAdvertisement() {
    vsim::Advertisement ad;
    ad.address = 0x0000A4C1389F127B;
    ad.rssi = -70;
    ad.localName = u"Extended Sensor 0001";
    ad.serviceUuids = {vsim::parseGuid("a3c87500-8ed3-4bdf-8a39-a01bebede295")};
    // Narrows each UTF-16 unit to one byte, which keeps the text intact only because the name is
    // plain ASCII.
    std::vector<uint8_t> name(ad.localName.begin(), ad.localName.end());
    std::vector<uint8_t> manufacturer(205, 0x5A);
    manufacturer[0] = 0xFF, manufacturer[1] = 0xFF;
    ad.dataSections = {{0x01, {0x06}}, {0x07, std::vector<uint8_t>(16, 0x95)}, {0x09, name}, {0xFF, manufacturer}};
    return ad;
}

vsim::Advertisement advertisementFor(int64_t size) {
    return size == 0 ? legacyAdvertisement() : extendedAdvertisement();
}

// The record capture makes of `ad`: 25 fixed bytes, the name, 37 per UUID,
// 8 plus the data per section.
size_t recordSize(const vsim::Advertisement& ad) {
    // The legacy record comes to 25 + 10 + 2 * 37 + (19 + 4 * 8) = 160 bytes, the extended one to
    // 25 + 20 + 37 + (242 + 4 * 8) = 356. Counting the name by its length assumes one byte per
    // character, as with these ASCII names.
    size_t size = 25 + ad.localName.size() + 37 * ad.serviceUuids.size();
    for (const auto& s : ad.dataSections) size += 8 + s.data.size();
    return size;
}

void startScanning() {
    // The static's initializer runs once per process, however often the benchmark function is
    // entered. The world with its radio switched on is loaded before the watcher starts.
    static bool started = [] {
        vsim::loadWorldJson(R"({"radios": [{"kind": "Bluetooth", "state": "On"}]})");
        return vnb::startAdvertisementWatcher("benchmark", -127, -128, 0) == 2;
    }();
    if (!started) std::fprintf(stderr, "the watcher did not start\n");
}

void AdvertisementPath(benchmark::State& state) {
    startScanning();
    const auto ad = advertisementFor(state.range(0));
    const auto producers = static_cast<unsigned>(state.range(1));
    std::vector<uint8_t> buffer(kBatchBuffer);
    for (auto _ : state) {
        vsim::floodAdvertisement(ad, kPerIteration, producers);
        uint64_t received = 0;
        // Polls without a pause and adds a batch only when the call returns 1. One iteration may
        // take several batches: 16384 legacy records of 160 bytes are 2.5 MiB, more than the
        // buffer.
        while (received < kPerIteration) {
            uint64_t written = 0;
            int32_t count = 0;
            if (vnb::getAdvertisementBatch(buffer.size(), buffer.data(), &written, &count) == 1)
                received += static_cast<uint64_t>(count);
            benchmark::DoNotOptimize(buffer.data());
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kPerIteration));
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kPerIteration * recordSize(ad)));
}

void BareQueue(benchmark::State& state) {
    const auto ad = advertisementFor(state.range(0));
    const auto producers = static_cast<unsigned>(state.range(1));
    const size_t size = recordSize(ad);
    const std::vector<uint8_t> record(size, 0xAB);
    // Lives across iterations; each one takes out as many records as it pushed, so the next starts
    // with an empty queue.
    vnb::MessageQueue<vnb::QueuedAdvertisement> queue{vnb::kAdvertisementQueueCapacity};
    std::vector<uint8_t> buffer(kBatchBuffer);
    for (auto _ : state) {
        std::vector<std::thread> threads;
        for (unsigned p = 0; p < producers; ++p) {
            // The first producers take one record more when the division leaves a remainder: 3
            // producers would push 5462, 5461 and 5461. A smaller sum would keep the loop below
            // from ending.
            const uint64_t share = kPerIteration / producers + (p < kPerIteration % producers ? 1 : 0);
            threads.emplace_back([&queue, &record, size, share] {
                for (uint64_t i = 0; i < share; ++i) {
                    vnb::QueuedAdvertisement element(size);
                    std::memcpy(element.data(), record.data(), size);
                    queue.push(std::move(element));
                }
            });
        }
        uint64_t received = 0;
        size_t offset = 0;
        vnb::QueuedAdvertisement element;
        while (received < kPerIteration) {
            if (!queue.tryPop(element)) continue;
            // Starts over at the front once the next record would not fit, after 6553 legacy or
            // 2945 extended records. The copies only have to be made; nobody reads them.
            if (offset + size > buffer.size()) offset = 0;
            std::memcpy(buffer.data() + offset, element.data(), size);
            offset += size;
            ++received;
        }
        // Joined after the drain, so that pushing and popping overlap; the threads still use the
        // queue and the record by reference until then.
        for (auto& t : threads) t.join();
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kPerIteration));
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kPerIteration * size));
}

// Both benchmarks need the same arguments and settings, since the reporter pairs their runs by the
// rest of the name. Wall time is used because much of the work happens on other threads.
void sizesAndProducers(benchmark::internal::Benchmark* b) {
    b->ArgNames({"extended", "producers"});
    for (int64_t size : {0, 1})
        for (int64_t producers : {1, 4}) b->Args({size, producers});
    b->UseRealTime()->Unit(benchmark::kMillisecond);
}

BENCHMARK(AdvertisementPath)->Apply(sizesAndProducers);
BENCHMARK(BareQueue)->Apply(sizesAndProducers);

// Keeps each run's rate so that the ratios can be printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& run : runs) {
            auto it = run.counters.find("items_per_second");
            // A name reported again overwrites its earlier rate.
            if (it != run.counters.end()) rates_[run.benchmark_name()] = it->second.value;
        }
    }
    void printRatios() const {
        std::printf("\nadvertisement path / bare queue (records per second):\n");
        for (const auto& [name, rate] : rates_) {
            if (name.rfind("AdvertisementPath", 0) != 0) continue;
            // Swaps only the prefix, so "AdvertisementPath/extended:1/producers:4/real_time" looks
            // up "BareQueue/extended:1/producers:4/real_time".
            const std::string peer = "BareQueue" + name.substr(std::string("AdvertisementPath").size());
            auto p = rates_.find(peer);
            // A benchmark filter can leave the peer out of the run; such a pair is skipped, as is
            // one whose divisor would be zero.
            if (p == rates_.end() || p->second == 0) continue;
            std::printf("  %-50s %12.0f / %12.0f = %.3f\n", name.c_str(), rate, p->second, rate / p->second);
        }
    }

private:
    std::map<std::string, double> rates_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The rates are gathered while the benchmarks run, so the ratios can be printed only now.
    reporter.printRatios();
    benchmark::Shutdown();
    vnb::stopAdvertisementWatcher();
    return 0;
}
