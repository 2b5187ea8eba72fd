/*
 * Maps class names to factory makers and serves activation requests from that table. Registrations
 * fill it during static initialisation; a lookup needs a nonzero MTA usage count and then runs the
 * maker found.
 */
#include "core/activation.hpp"

#include <atomic>
#include <map>
#include <mutex>

#include <vostrel_rt/activation.hpp>
#include <vostrel_rt/utf8.hpp>
#include <vostrel_sim/control.hpp>

#include "core/faults.hpp"
#include "core/record.hpp"
#include "core/utf.hpp"

namespace sim {
namespace {

struct ClassTable {
    std::mutex mutex;
    // The transparent comparison lets find() take a u16string_view without building a string.
    std::map<std::u16string, FactoryMaker, std::less<>> makers;
};

// Created on first use, because registrations in other source files may run before this file's
// statics are initialised.
ClassTable& classes() {
    static ClassTable* instance = new ClassTable;
    return *instance;
}

std::atomic<int64_t> mtaUsage{0};

}  // namespace

ClassRegistration::ClassRegistration(std::u16string_view className, FactoryMaker maker) {
    auto& t = classes();
    std::lock_guard lock(t.mutex);
    // Registering a name twice replaces the earlier maker.
    t.makers[std::u16string(className)] = std::move(maker);
}

std::string narrow(std::u16string_view text) { return rt::toUtf8(text); }

}  // namespace sim

namespace rt {

Ref<IInspectable> RoGetActivationFactory(std::u16string_view className) {
    std::string name = sim::narrow(className);
    sim::enter("RoGetActivationFactory", name);
    // Tested before the lookup, so an unknown class also reports not_initialized while the count
    // is zero.
    if (sim::mtaUsage.load() == 0) {
        throw hresult_error(hr::not_initialized, u"CoInitialize has not been called.");
    }
    sim::FactoryMaker maker;
    {
        auto& t = sim::classes();
        std::lock_guard lock(t.mutex);
        auto it = t.makers.find(className);
        if (it == t.makers.end()) throw hresult_error(hr::class_not_registered, u"Class not registered");
        // Copied out so that the maker runs without the table locked.
        maker = it->second;
    }
    return maker();
}

void CoIncrementMTAUsage() {
    sim::recordCall("CoIncrementMTAUsage");
    sim::mtaUsage.fetch_add(1);
}

}  // namespace rt

namespace vsim {
void resetApartment() { sim::mtaUsage.store(0); }
int64_t mtaUsageCount() { return sim::mtaUsage.load(); }
}  // namespace vsim
