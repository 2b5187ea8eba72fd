// Many pool threads capture while several host threads drain: every record
// reaches exactly one host call, whole and unchanged.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include <vostrel_sim/advertisers.hpp>
#include <vostrel_sim/control.hpp>

#include "support/advertising_host.hpp"
#include "support/host_library.hpp"

namespace {

// Floods one watcher with advertisements from eight made-up devices while four host threads drain
// the library's queue, then compares what arrived with what was sent. Three threads take batches
// into buffers of different sizes and the fourth takes single records, so both retrieval calls
// compete for the same queue. The threads share a count per address under a mutex, an atomic total
// that ends their loops and a flag for records that do not match their device. The watcher must
// run before the flood starts, and the counts are read only after the threads are joined.
TEST(AdvertisingConcurrency, EachRecordDeliveredExactlyOnceToOneOfSeveralDrainingThreads) {
    host::freshScanningWorld(R"({"radios": [{"kind": "Bluetooth", "state": "On"}]})");
    ASSERT_EQ(host::lib().startBLEAdvertisementWatcher("", -127, -128, 0), 2);

    // Eight devices, each flooding from several pool tasks; the device is the
    // address and the name tells the payload size, so a torn or mixed record
    // shows.
    constexpr int kDevices = 8;
    // This is the total for a device, however many tasks send it: 8 devices give 12000 records.
    constexpr uint64_t kPerDevice = 1500;
    for (int d = 0; d < kDevices; ++d) {
        vsim::Advertisement ad;
        ad.address = uint64_t{0x0000100000000000} + static_cast<uint64_t>(d);
        ad.rssi = static_cast<int16_t>(-40 - d);
        ad.localName = std::u16string(static_cast<size_t>(d * 5), u'n');
        // The largest record, of device 7, takes 25 fixed bytes, 35 for the name, 8 for the
        // section header and 210 of data. These 278 bytes fit even the 300-byte buffer, so no
        // record may be dropped as too large.
        ad.dataSections = {{0xFF, std::vector<uint8_t>(static_cast<size_t>(d * 30), static_cast<uint8_t>(d))}};
        vsim::floodAdvertisement(ad, kPerDevice, 3);
    }

    std::mutex mutex;
    std::map<uint64_t, uint64_t> seen;
    std::atomic<bool> malformed{false};
    std::atomic<uint64_t> total{0};
    const uint64_t expected = kDevices * kPerDevice;
    // A lost record would keep the drains going: they give up after a generous deadline.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    std::vector<std::thread> hosts;
    for (int h = 0; h < 4; ++h) {
        // h is copied because the loop variable changes while the threads run; the rest is shared
        // by reference and lives until the join.
        hosts.emplace_back([&, h] {
            // Different buffer sizes: some batches end early, leaving a record at the front.
            std::vector<uint8_t> buffer(h == 0 ? size_t{300} : size_t{4096} << h);
            while (total.load() < expected && std::chrono::steady_clock::now() < deadline) {
                std::vector<host::ParsedRecord> got;
                if (h == 3) {
                    uint64_t address = 0;
                    int32_t rssi = 0;
                    std::vector<char> uuids(VNB_MAX_SERVICE_UUIDS_TEXT), sections(VNB_MAX_DATA_SECTIONS_TEXT),
                        name(VNB_MAX_LOCAL_NAME_TEXT);
                    if (host::lib().getAdvertisement(&address, uuids.data(), sections.data(), &rssi, name.data()) ==
                        1) {
                        host::ParsedRecord r;
                        r.address = address;
                        r.rssi = rssi;
                        r.localName = name.data();
                        got.push_back(r);
                    }
                } else {
                    uint64_t written = 0;
                    int32_t count = 0;
                    if (host::lib().getAdvertisementsAsByteBuffer(buffer.size(), buffer.data(), &written, &count) ==
                        1) {
                        try {
                            got =
                                host::parseBatch({buffer.begin(), buffer.begin() + static_cast<long>(written)}, count);
                        } catch (...) {
                            // An exception leaving the thread function would end the whole
                            // process, so it becomes a flag.
                            malformed = true;
                        }
                    }
                }
                std::lock_guard lock(mutex);
                for (const auto& r : got) {
                    const auto d = static_cast<int>(r.address - uint64_t{0x0000100000000000});
                    // Device 3, for example, must show an rssi of -43 and a name of 15 bytes.
                    if (d < 0 || d >= kDevices || r.rssi != -40 - d || r.localName.size() != static_cast<size_t>(d * 5))
                        malformed = true;
                    ++seen[r.address];
                }
                total += got.size();
                if (got.empty()) std::this_thread::yield();
            }
        });
    }
    // After the join no thread writes to the map any more, so it is read below without the lock.
    for (auto& t : hosts) t.join();
    vsim::quiesce();
    EXPECT_FALSE(malformed.load());
    EXPECT_EQ(total.load(), expected);
    for (int d = 0; d < kDevices; ++d)
        EXPECT_EQ(seen[uint64_t{0x0000100000000000} + static_cast<uint64_t>(d)], kPerDevice);
    EXPECT_TRUE(host::drainAdvertisements().empty()) << "nothing delivered twice or left behind";
    EXPECT_FALSE(host::LogCapture::contains(1, "", "Dropped advertisement: Buffer size too small"));

    host::lib().stopBLEAdvertisementWatcher();
    host::eventually([] { return vsim::watchers().empty(); });
    host::drainEvents();
}

}  // namespace
