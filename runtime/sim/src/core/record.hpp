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

// The live count of one class; the reference stays valid for the process.
std::atomic<int64_t>& liveCounter(std::string_view className);
void countCreated(std::atomic<int64_t>& counter);
void countDestroyed(std::atomic<int64_t>& counter);

// Objects made for every advertisement or notification count themselves
// without a lock: each class finds its counter once.
template <const char* ClassName>
struct Tracked {
    Tracked() { countCreated(counter()); }
    Tracked(const Tracked&) { countCreated(counter()); }
    Tracked& operator=(const Tracked&) = default;
    ~Tracked() { countDestroyed(counter()); }

private:
    static std::atomic<int64_t>& counter() {
        static std::atomic<int64_t>& c = liveCounter(ClassName);
        return c;
    }
};

void registrationAdded();
void registrationRemoved();
void handlerFailureAbsorbed();

}  // namespace sim
