/*
 * Turns the library's packed advertisement batches into records and brings library and simulator
 * to a known state between tests. Batches are read record by record: each parsed size gives the
 * offset of the next, and the last must end exactly at the batch's end. The reset relies on the
 * same draining code to empty the queues, and on polling because watchers stop on other threads.
 */
#include "support/advertising_host.hpp"

#include <stdexcept>
#include <thread>

#include <vostrel_sim/control.hpp>

#include "support/host_library.hpp"

namespace host {

// A record is address (8), rssi (4), name length (4), name, UUID count (4), 37 bytes per UUID,
// section count (4), then type (4), length (4) and data per section. The name "W" without UUIDs or
// sections takes 16 + 2 + 4 + 4 = 26 bytes.
ParsedRecord parseRecord(const std::vector<uint8_t>& b, size_t offset) {
    ParsedRecord r;
    size_t at = offset;
    r.address = readU64(b, at);
    r.rssi = readI32(b, at + 8);
    const uint32_t nameLength = readU32(b, at + 12);
    at += 16;
    // The length includes the terminating zero, so even an empty name has length 1; a 0 would wrap
    // in the subtraction below.
    if (nameLength == 0 || at + nameLength > b.size()) throw std::out_of_range("record name");
    r.localName.assign(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(at + nameLength - 1));
    at += nameLength;
    const uint32_t uuidCount = readU32(b, at);
    at += 4;
    for (uint32_t i = 0; i < uuidCount; ++i, at += 37) {
        if (at + 37 > b.size()) throw std::out_of_range("record UUIDs");
        r.serviceUuids.emplace_back(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(at + 36));
    }
    const uint32_t sectionCount = readU32(b, at);
    at += 4;
    for (uint32_t i = 0; i < sectionCount; ++i) {
        const uint32_t type = readU32(b, at);
        const uint32_t length = readU32(b, at + 4);
        at += 8;
        if (at + length > b.size()) throw std::out_of_range("record section");
        r.dataSections.push_back({static_cast<uint8_t>(type),
                                  {b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(at + length)}});
        at += length;
    }
    r.size = at - offset;
    return r;
}

std::vector<ParsedRecord> parseBatch(const std::vector<uint8_t>& bytes, int32_t count) {
    std::vector<ParsedRecord> out;
    size_t offset = 0;
    for (int32_t i = 0; i < count; ++i) {
        out.push_back(parseRecord(bytes, offset));
        offset += out.back().size;
    }
    // Two 26-byte records need exactly 52 bytes; a 53rd means the count or a size is wrong.
    if (offset != bytes.size()) throw std::out_of_range("batch has bytes after its last record");
    return out;
}

std::vector<ParsedRecord> drainAdvertisements(size_t bufferSize) {
    std::vector<ParsedRecord> out;
    std::vector<uint8_t> buffer(bufferSize);
    for (;;) {
        uint64_t written = 0;
        int32_t count = 0;
        if (lib().getAdvertisementsAsByteBuffer(buffer.size(), buffer.data(), &written, &count) == 0) break;
        auto batch = parseBatch({buffer.begin(), buffer.begin() + static_cast<long>(written)}, count);
        out.insert(out.end(), batch.begin(), batch.end());
    }
    return out;
}

// The order matters: the old watcher stops and a world without advertisers replaces the old one,
// so nothing refills the queues while they are drained. Calls and logs are cleared last to hide
// the reset itself.
void freshScanningWorld(const std::string& worldJson) {
    LogCapture::install();
    lib().stopBLEAdvertisementWatcher();
    vsim::loadWorldJson(R"({"radios": [{"kind": "Bluetooth", "state": "On"}]})");
    eventually([] { return vsim::watchers().empty(); });
    vsim::clearFaults();
    vsim::quiesce();
    drainAdvertisements();
    drainEvents();
    drainErrorEvents();
    vsim::loadWorldJson(worldJson);
    vsim::clearCalls();
    LogCapture::clear();
}

// The condition is tested before the clock, so it runs at least once. It may run many times, so
// side effects such as draining repeat.
bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds deadline) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// `out` is left untouched when the result is false.
bool onlyWatcher(vsim::WatcherInfo& out) {
    auto all = vsim::watchers();
    if (all.size() != 1) return false;
    out = all.front();
    return true;
}

}  // namespace host
