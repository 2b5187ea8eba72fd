// What the library asked of the runtime: calls, live objects, registrations.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

namespace sim {

void recordCall(std::string_view operation, std::string detail = {});

// Counts live objects per runtime class. Derive a fake from Tracked<Name>
// with a name constant.
void objectCreated(std::string_view className);
void objectDestroyed(std::string_view className);

template <const char* ClassName>
struct Tracked {
    Tracked() { objectCreated(ClassName); }
    Tracked(const Tracked&) { objectCreated(ClassName); }
    Tracked& operator=(const Tracked&) = default;
    ~Tracked() { objectDestroyed(ClassName); }
};

void registrationAdded();
void registrationRemoved();
void handlerFailureAbsorbed();

}  // namespace sim
