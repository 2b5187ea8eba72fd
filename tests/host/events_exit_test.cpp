// The process exits while runtime threads wait to push onto a full queue: the
// exit must not pull the queue from under them. And a library unloaded after
// closeNative frees what is still queued. Each runs in a child process (this
// test program again, running only the child's test), so that the exit or
// the unload is a real one; under AddressSanitizer any touch of freed memory,
// and any queued block left behind, fails it.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include <vostrel_sim/advertisers.hpp>
#include <vostrel_sim/control.hpp>

#include "support/advertising_host.hpp"
#include "support/child_run.hpp"
#include "support/host_library.hpp"

namespace {

constexpr unsigned kWaitingProducers = 4;

TEST(ProcessExit, ExitWhileRuntimeThreadsWaitToPushOntoAFullQueueIsClean) {
    const host::ChildRun run = host::runChildTest("ProcessExit.DISABLED_ChildExitsWithProducersWaiting");
    EXPECT_TRUE(WIFEXITED(run.status)) << run.errors;
    EXPECT_EQ(WEXITSTATUS(run.status), 0) << run.errors;
    EXPECT_EQ(run.errors.find("AddressSanitizer"), std::string::npos) << run.errors;
}

// The child: fills the advertisement queue (1024) and holds pool threads in
// their next push, then exits without draining or stopping anything.
TEST(ProcessExit, DISABLED_ChildExitsWithProducersWaiting) {
    host::freshScanningWorld(R"({"radios": [{"kind": "Bluetooth", "state": "On"}]})");
    ASSERT_EQ(host::lib().startBLEAdvertisementWatcher("", -127, -128, 0), 2);
    // Received handlers of one device run one at a time: one device per
    // thread to be held.
    for (unsigned device = 0; device < kWaitingProducers; ++device) {
        vsim::Advertisement ad;
        ad.address = 0x0000C0FFEE000001 + device;
        ad.localName = u"exit";
        vsim::floodAdvertisement(ad, 1024, 1);
    }
    // Each advertisement reported beyond the 1024 queued is one pool thread
    // in push (as many as the pool has threads to spare: at least one).
    uint64_t reported = 0;
    ASSERT_TRUE(host::eventually([&] {
        vsim::WatcherInfo watcher;
        reported = host::onlyWatcher(watcher) ? watcher.reported : 0;
        return reported > 1024;
    })) << reported;
    std::exit(0);
}

TEST(LibraryUnload, UnloadAfterCloseNativeFreesWhatIsQueued) {
    const host::ChildRun run = host::runChildTest("LibraryUnload.DISABLED_ChildUnloadsWithRecordsQueued");
    EXPECT_TRUE(WIFEXITED(run.status)) << run.errors;
    EXPECT_EQ(WEXITSTATUS(run.status), 0) << run.errors;
    EXPECT_EQ(run.errors.find("Sanitizer"), std::string::npos) << run.errors;
}

template <class Function>
Function bound(void* library, const char* name) {
    return reinterpret_cast<Function>(::dlsym(library, name));
}

// The child: its own load of the library (never through host::lib(), whose
// load would keep it mapped), records queued that hold heap blocks, the
// watcher stopped, closeNative, unload.
TEST(LibraryUnload, DISABLED_ChildUnloadsWithRecordsQueued) {
    const char* path = std::getenv("VNB_LIBRARY");
    ASSERT_NE(path, nullptr);
    void* library = ::dlopen(path, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << ::dlerror();
    auto start = bound<decltype(&::startBLEAdvertisementWatcher)>(library, "startBLEAdvertisementWatcher");
    auto stop = bound<decltype(&::stopBLEAdvertisementWatcher)>(library, "stopBLEAdvertisementWatcher");
    auto close = bound<decltype(&::closeNative)>(library, "closeNative");
    bound<decltype(&::setLogCallback)>(library, "setLogCallback")(nullptr);

    vsim::loadWorldJson(R"({"radios": [{"kind": "Bluetooth", "state": "On"}]})");
    ASSERT_EQ(start("", -127, -128, 0), 2);
    vsim::Advertisement ad;
    ad.address = 0x0000C0FFEE0000AA;
    ad.localName = std::u16string(300, u'n');  // a record far beyond the inline bytes
    for (int i = 0; i < 3; ++i) vsim::injectAdvertisement(ad);
    vsim::quiesce();
    ASSERT_EQ(stop(), 3);
    ASSERT_TRUE(host::eventually([] { return vsim::watchers().empty(); }));
    vsim::quiesce();
    close();
    ASSERT_EQ(::dlclose(library), 0);
    ASSERT_EQ(::dlopen(path, RTLD_NOW | RTLD_NOLOAD), nullptr) << "the library stayed loaded";
    std::exit(0);
}

}  // namespace
