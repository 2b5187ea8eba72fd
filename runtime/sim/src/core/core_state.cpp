// Small process-wide state of the runtime: event tokens and the default latency.
#include <atomic>
#include <chrono>

#include <vostrel_sim/control.hpp>

#include "core/async_operation.hpp"
#include "core/event_source.hpp"

namespace sim {
namespace {
std::atomic<rt::event_token> lastToken{0};
std::atomic<int64_t> defaultLatencyUs{0};
}  // namespace

rt::event_token nextEventToken() { return lastToken.fetch_add(1) + 1; }
std::chrono::microseconds defaultLatency() { return std::chrono::microseconds(defaultLatencyUs.load()); }

}  // namespace sim

namespace vsim {
void setDefaultLatency(std::chrono::microseconds latency) { sim::defaultLatencyUs.store(latency.count()); }
}  // namespace vsim
