// The process exits while runtime threads wait to push onto a full queue: the
// exit must not pull the queue from under them. Run in a child process (this
// test program again, running only the child's test), so that the exit is a
// real one; under AddressSanitizer any touch of freed memory fails it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include <vostrel_sim/advertisers.hpp>
#include <vostrel_sim/control.hpp>

#include "support/advertising_host.hpp"
#include "support/host_library.hpp"

extern char** environ;

namespace {

constexpr unsigned kWaitingProducers = 4;

// Runs one test of this program in a child process; its exit status and
// what it wrote to standard error.
struct ChildRun {
    int status = -1;
    std::string errors;
};

ChildRun runChildTest(const std::string& testName) {
    const std::string errorsPath = ::testing::TempDir() + "exit_child_" + std::to_string(::getpid()) + ".txt";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errorsPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::string filter = "--gtest_filter=" + testName;
    std::string alsoDisabled = "--gtest_also_run_disabled_tests";
    std::string self = "/proc/self/exe";
    char* argv[] = {self.data(), filter.data(), alsoDisabled.data(), nullptr};
    pid_t child = 0;
    ChildRun run;
    if (posix_spawn(&child, self.c_str(), &actions, nullptr, argv, environ) == 0) ::waitpid(child, &run.status, 0);
    posix_spawn_file_actions_destroy(&actions);
    std::ifstream errors(errorsPath);
    std::stringstream text;
    text << errors.rdbuf();
    run.errors = text.str();
    std::remove(errorsPath.c_str());
    return run;
}

TEST(ProcessExit, ExitWhileRuntimeThreadsWaitToPushOntoAFullQueueIsClean) {
    const ChildRun run = runChildTest("ProcessExit.DISABLED_ChildExitsWithProducersWaiting");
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
    // in push.
    uint64_t reported = 0;
    ASSERT_TRUE(host::eventually([&] {
        vsim::WatcherInfo watcher;
        reported = host::onlyWatcher(watcher) ? watcher.reported : 0;
        return reported >= 1024 + kWaitingProducers;
    })) << reported;
    std::exit(0);
}

}  // namespace
