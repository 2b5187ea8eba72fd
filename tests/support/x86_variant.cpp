/*
 * Chooses the expected behaviour by the loaded library's variant, so that the same tests can run
 * against both.
 */
#include "x86_variant.hpp"

#include "host_library.hpp"

namespace host {

namespace {
constexpr DeliverableExpectations kStandard{
    .libraryName = "VostrelNativeBLE",
    .announcesHostSinkInTheLog = true,
    .requestsConnectionParameters = true,
    .keepsDeviceIdIndex = true,
    .registersSessionStatusAtConnect = false,
};
constexpr DeliverableExpectations kX86{
    .libraryName = "VostrelNativeBLEx86",
    .announcesHostSinkInTheLog = false,
    .requestsConnectionParameters = false,
    .keepsDeviceIdIndex = false,
    .registersSessionStatusAtConnect = true,
};
}  // namespace

const DeliverableExpectations& expectations() { return isX86Library() ? kX86 : kStandard; }

size_t standardErrorCopies(uint8_t level, SinkState state) {
    // Levels from 4 up expect no copy in any state. Level 3 with a host sink expects 1 on x86 and
    // 0 otherwise.
    if (level >= 4) return 0;
    const bool x86 = isX86Library();
    switch (state) {
        case SinkState::NothingInstalled: return 1;
        case SinkState::BuiltIn: return x86 ? 2 : 1;
        case SinkState::Host: return x86 ? 1 : 0;
    }
    return 0;
}

int sessionStatusReportsPerChange(int activateCalls) {
    // Two activations give 3 reports where connecting registers a handler too, and 2 elsewhere.
    return activateCalls + (expectations().registersSessionStatusAtConnect ? 1 : 0);
}

}  // namespace host
