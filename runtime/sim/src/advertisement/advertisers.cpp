// The world's advertisers: each sends its advertisement every interval on the
// pool, to every started watcher.
#include <atomic>
#include <mutex>
#include <stdexcept>

#include <vostrel_sim/advertisers.hpp>

#include "advertisement/advertiser_json.hpp"
#include "advertisement/watcher_registry.hpp"
#include "core/harsh.hpp"
#include "core/pool.hpp"
#include "core/world.hpp"

namespace sim {
namespace {

// Shared between the table and the queued tick that will run it next, so a retired advertiser
// lives on until that tick has let go of it. Deliveries share the one immutable `advertisement`;
// only the RSSI is passed separately.
struct Advertiser {
    explicit Advertiser(vsim::AdvertiserSpec s)
        : spec(std::move(s)), advertisement(std::make_shared<const vsim::Advertisement>(spec.advertisement)) {}

    // Must stay declared before `advertisement`, whose initialiser reads it.
    vsim::AdvertiserSpec spec;
    SharedAdvertisement advertisement;
    std::mutex walkMutex;  // guards spec.rssiWalk and walkPosition
    size_t walkPosition = 0;
    // Cleared by retire and read by tick, which does not take the table's mutex.
    std::atomic<bool> alive{true};

    int16_t nextRssi() {
        std::lock_guard lock(walkMutex);
        if (spec.rssiWalk.empty()) return spec.advertisement.rssi;
        int16_t rssi = spec.rssiWalk[walkPosition % spec.rssiWalk.size()];
        // Wraps at the end of the walk: three values are taken at positions 0, 1, 2, 0 and so on.
        walkPosition = (walkPosition + 1) % spec.rssiWalk.size();
        return rssi;
    }
};

struct AdvertiserTable {
    std::mutex mutex;
    std::vector<std::shared_ptr<Advertiser>> advertisers;
};

AdvertiserTable& table() {
    // Never deleted, so that it can still be used while static objects are being destroyed.
    static AdvertiserTable* instance = new AdvertiserTable;
    return *instance;
}

// Each run queues the next one, and the chain ends only when a run finds the advertiser retired.
void tick(const std::shared_ptr<Advertiser>& advertiser) {
    if (!advertiser->alive.load()) return;
    // Taken even when no watcher is started, so the walk advances with each interval and not with
    // each delivery.
    int16_t rssi = advertiser->nextRssi();
    if (anyWatcherStarted()) deliverAdvertisement(advertiser->advertisement, rssi);
    // The wait starts after the delivery has returned, so a slow delivery lengthens the period.
    pool().postAfter(
        advertiser->spec.interval + harsh::jitter(), [advertiser] { tick(advertiser); }, ThreadPool::Work::Activity);
}

// Advertisers of one world start at different moments within their interval,
// as independent devices do.
std::chrono::microseconds firstOffset(size_t index, std::chrono::milliseconds interval) {
    auto us = std::chrono::duration_cast<std::chrono::microseconds>(interval).count();
    // Also keeps the remainder below from dividing by zero.
    if (us <= 0) return std::chrono::microseconds(0);
    // With an interval of 100 ms, indexes 0, 1 and 2 start after 1000, 8919 and 16838 µs; index 13
    // wraps around to 103947 % 100000 = 3947.
    return std::chrono::microseconds((static_cast<int64_t>(index) * 7919 + 1000) % us);
}

void startAdvertising(const std::shared_ptr<Advertiser>& advertiser, size_t index) {
    if (advertiser->spec.interval.count() <= 0)
        throw std::invalid_argument("advertisers: the interval must be positive");
    pool().postAfter(
        firstOffset(index, advertiser->spec.interval), [advertiser] { tick(advertiser); }, ThreadPool::Work::Activity);
}

// Queued ticks are not cancelled; they find `alive` false and stop. A tick already past that check
// still delivers once more. The caller holds the table's mutex.
void retire(std::vector<std::shared_ptr<Advertiser>>& advertisers) {
    for (auto& a : advertisers) a->alive.store(false);
    advertisers.clear();
}

void loadAdvertisers(const nlohmann::json& value) { vsim::setAdvertisers(parseAdvertisers(value)); }

void clearAdvertisers() {
    auto& t = table();
    std::lock_guard lock(t.mutex);
    retire(t.advertisers);
}

const WorldSectionRegistration section{"advertisers", {loadAdvertisers, clearAdvertisers}};

}  // namespace
}  // namespace sim

namespace vsim {

void setAdvertisers(std::vector<AdvertiserSpec> advertisers) {
    // The whole list is checked before the old one is retired, so a bad interval leaves the
    // running advertisers untouched.
    for (const auto& spec : advertisers)
        if (spec.interval.count() <= 0) throw std::invalid_argument("advertisers: the interval must be positive");
    auto& t = sim::table();
    std::lock_guard lock(t.mutex);
    sim::retire(t.advertisers);
    for (auto& spec : advertisers) {
        auto advertiser = std::make_shared<sim::Advertiser>(std::move(spec));
        sim::startAdvertising(advertiser, t.advertisers.size());
        t.advertisers.push_back(std::move(advertiser));
    }
}

void addAdvertiser(AdvertiserSpec spec) {
    if (spec.interval.count() <= 0) throw std::invalid_argument("advertisers: the interval must be positive");
    auto& t = sim::table();
    std::lock_guard lock(t.mutex);
    auto advertiser = std::make_shared<sim::Advertiser>(std::move(spec));
    // The size before the push is the new index, so the start offset follows on from those of the
    // advertisers already there.
    sim::startAdvertising(advertiser, t.advertisers.size());
    t.advertisers.push_back(std::move(advertiser));
}

std::vector<AdvertiserSpec> advertisers() {
    std::vector<AdvertiserSpec> out;
    auto& t = sim::table();
    std::lock_guard lock(t.mutex);
    for (auto& a : t.advertisers) {
        // A tick may be in the middle of the walk, and setAdvertiserRssi writes it under this
        // mutex. The table's mutex is taken first in both places; keep that order.
        std::lock_guard walkLock(a->walkMutex);
        out.push_back(a->spec);
    }
    return out;
}

void setAdvertiserRssi(uint64_t address, std::vector<int16_t> rssiWalk) {
    auto& t = sim::table();
    std::lock_guard lock(t.mutex);
    for (auto& a : t.advertisers) {
        if (a->spec.advertisement.address != address) continue;
        std::lock_guard walkLock(a->walkMutex);
        // Only the first advertiser with this address changes. An empty walk brings back the fixed
        // advertisement.rssi.
        a->spec.rssiWalk = std::move(rssiWalk);
        a->walkPosition = 0;
        return;
    }
    throw std::invalid_argument("advertisers: no advertiser has this address");
}

void injectAdvertisement(Advertisement advertisement) {
    auto shared = std::make_shared<const Advertisement>(std::move(advertisement));
    // Sent once from the pool, with no entry in the table, so clearing the advertisers does not
    // stop it.
    sim::pool().postAfter(sim::harsh::jitter(), [shared] { sim::deliverAdvertisement(shared, shared->rssi); });
}

void floodAdvertisement(Advertisement advertisement, uint64_t count, unsigned tasks) {
    // Avoids a division by zero in the shares.
    if (tasks == 0) tasks = 1;
    auto shared = std::make_shared<const Advertisement>(std::move(advertisement));
    for (unsigned i = 0; i < tasks; ++i) {
        // The first tasks take the remainder: 10 advertisements over 4 tasks are sent as 3, 3, 2
        // and 2.
        uint64_t share = count / tasks + (i < count % tasks ? 1 : 0);
        sim::pool().post([shared, share] {
            for (uint64_t n = 0; n < share; ++n) sim::deliverAdvertisement(shared, shared->rssi);
        });
    }
}

}  // namespace vsim
