// The radio list behind the Radio fakes, shared with the scanning fakes
// (a watcher needs the Bluetooth radio on).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace sim {

struct RadioEntry {
    std::atomic<int32_t> kind{0};
    std::atomic<int32_t> state{0};
    std::atomic<int32_t> accessStatus{0};
};

// A snapshot of the list, in listing order.
std::vector<std::shared_ptr<RadioEntry>> radioList();

// Sets a radio's state and, when that leaves no Bluetooth radio On for
// scanning (bluetoothRadioOn), stops the running watchers as the platform does.
void applyRadioState(const std::shared_ptr<RadioEntry>& radio, int32_t state);

}  // namespace sim
