// What the scripted world records of how it was used, for the host to ask
// through the component's report (scripted_world.h).
#pragma once

#include <atomic>
#include <cstdint>

#include "fake_platform.hpp"

namespace fakes {

struct world_record {
    std::atomic<int32_t> closed_devices{0};
    std::atomic<int32_t> closed_sessions{0};
    std::atomic<int32_t> closed_services{0};
    std::atomic<int32_t> cccd{-1};
    std::atomic<int32_t> scanning_mode{-1};
    std::atomic<int32_t> in_range_dbm{0};
    std::atomic<int32_t> out_of_range_dbm{0};
    std::atomic<int32_t> sampling_ms{-1};
    std::atomic<int32_t> writes{0};
    std::atomic<int32_t> preferred_requests{0};
    std::atomic<int32_t> refused_activations{0};
    std::atomic<int32_t> live_watchers{0};
    std::atomic<int32_t> live_sessions{0};
};

// What the host has scripted (scripted_world.h, vnb_world_script).
struct world_script {
    std::atomic<bool> classic_answers_null{false};
    std::atomic<bool> close_delivers_status{false};
};

inline world_script script;

inline world_record record;

// Counts the objects of one kind that exist, in `count`.
class counted {
public:
    explicit counted(std::atomic<int32_t>& count) : count_(count) { ++count_; }
    counted(const counted&) = delete;
    counted& operator=(const counted&) = delete;
    ~counted() { --count_; }

private:
    std::atomic<int32_t>& count_;
};

}  // namespace fakes
