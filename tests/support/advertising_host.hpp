// Scanning as a host sees it: records parsed from batches, a clean start for
// every test, and waiting for the runtime's pool threads.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <vostrel_sim/advertisers.hpp>

namespace host {

struct ParsedRecord {
    uint64_t address = 0;
    int32_t rssi = 0;
    std::string localName;
    std::vector<std::string> serviceUuids;
    std::vector<vsim::DataSection> dataSections;
    size_t size = 0;  // bytes the record occupies in a batch
};

// Walks one record at `offset` by the record layout; throws std::out_of_range
// when the bytes end inside it.
ParsedRecord parseRecord(const std::vector<uint8_t>& bytes, size_t offset = 0);

// Records of one batch, walked back to back.
std::vector<ParsedRecord> parseBatch(const std::vector<uint8_t>& bytes, int32_t count);

// getAdvertisementsAsByteBuffer with a buffer of `bufferSize` until it
// returns 0.
std::vector<ParsedRecord> drainAdvertisements(size_t bufferSize = 1 << 20);

// No watcher, nothing queued, no events: the library as loaded, against the
// given world (JSON), and logs captured.
void freshScanningWorld(const std::string& worldJson);

// Polls `condition` until it holds or a generous deadline passes.
bool eventually(const std::function<bool()>& condition,
                std::chrono::milliseconds deadline = std::chrono::milliseconds(10000));

// The one watcher object that is alive now, if exactly one is.
bool onlyWatcher(vsim::WatcherInfo& out);

}  // namespace host
