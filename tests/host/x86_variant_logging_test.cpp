// The two deliverables' log routing, from the host's side: where a line goes
// in each sink state (tests/support/x86_variant.hpp holds the table).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include <vostrel_sim/control.hpp>

#include "support/advertising_host.hpp"
#include "support/host_library.hpp"
#include "support/x86_variant.hpp"

namespace {

size_t occurrences(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

TEST(Deliverable, TheSuiteDrivesTheLibraryCtestNamed) {
    // ctest names the deliverable beside its path; a mix-up in that wiring
    // would make every expectation of the other deliverable apply.
    const char* variant = std::getenv("VNB_VARIANT");
    if (!variant) GTEST_SKIP() << "VNB_VARIANT is set by ctest only";
    EXPECT_EQ(host::isX86Library() ? "x86" : "standard", std::string(variant));
    const std::string path = std::getenv("VNB_LIBRARY");
    EXPECT_EQ(path.substr(path.find_last_of('/') + 1), std::string("lib") + host::expectations().libraryName + ".so");
}

// One line of each level, from a scan that fails to start once and then
// starts and stops (the level-1 line comes from a pool thread).
struct RoutedLine {
    uint8_t level;
    const char* tag;
    const char* message;
    size_t timesLogged;  // by the scan below, whatever the sinks
};
constexpr RoutedLine kScanLines[] = {
    {0, "NATIVE:startBLEAdvertisementWatcher", "Exception when starting Advertisementwatcher", 1},
    {1, "NATIVE:onStopped", "Device watcher stopped, no error", 1},
    {2, "NATIVE:startBLEAdvertisementWatcher", "Advertisementwatcher started", 1},
    {3, "NATIVE:stopBLEAdvertisementWatcher", "Advertisementwatcher stopped", 1},
    {4, "NATIVE:startBLEAdvertisementWatcher", "Callback for Advertisementwatcher set", 2},  // both starts
};

void failOnceThenScanAndStop() {
    vsim::injectFault("BluetoothLEAdvertisementWatcher.Start", {vsim::FaultKind::Fail, rt::hr::fail, 0, 1});
    EXPECT_EQ(host::lib().startBLEAdvertisementWatcher("", -127, -128, 0), -100);
    EXPECT_EQ(host::lib().startBLEAdvertisementWatcher("", -127, -128, 0), 2);
    EXPECT_EQ(host::lib().stopBLEAdvertisementWatcher(), 3);
    // The stop event is queued after the level-1 line of its handler.
    EXPECT_TRUE(host::eventually([] {
        for (auto& e : host::drainEvents())
            if (e.type == 2) return true;
        return false;
    }));
}

TEST(DeliverableLogging, EachLevelReachesStandardErrorAndTheHostSinkAsTheDeliverableRoutesIt) {
    for (host::SinkState state : {host::SinkState::BuiltIn, host::SinkState::Host}) {
        SCOPED_TRACE(state == host::SinkState::Host ? "host sink installed" : "built-in sink installed");
        host::freshScanningWorld(R"({"radios": [{"kind": "Bluetooth", "state": "On"}]})");
        if (state == host::SinkState::BuiltIn) host::lib().setLogCallback(nullptr);
        host::LogCapture::clear();

        std::string text;
        {
            host::StderrCapture captured;
            failOnceThenScanAndStop();
            text = captured.text();
        }
        for (const RoutedLine& line : kScanLines) {
            SCOPED_TRACE(line.message);
            EXPECT_EQ(occurrences(text, "Level: " + std::to_string(line.level) + " --- " + line.tag + " --- " +
                                            line.message + "\n"),
                      line.timesLogged * host::standardErrorCopies(line.level, state))
                << text;
            EXPECT_EQ(host::LogCapture::count(line.level, line.tag, line.message),
                      state == host::SinkState::Host ? line.timesLogged : 0u);
        }
        EXPECT_EQ(occurrences(text, "Level: 4"), 0u) << "level 4 never reaches standard error";
    }
    host::lib().setLogCallback(nullptr);
    host::drainErrorEvents();
}

TEST(DeliverableLogging, TheSinksOwnAnnouncementsAreRoutedLikeAnyLine) {
    const std::string called = "setLogCallback called";
    const std::string nullNotice = "Log callback is null, using default log callback instead";
    for (host::SinkState state : {host::SinkState::BuiltIn, host::SinkState::Host}) {
        SCOPED_TRACE(state == host::SinkState::Host ? "host sink installed" : "built-in sink installed");
        if (state == host::SinkState::Host)
            host::LogCapture::install();
        else
            host::lib().setLogCallback(nullptr);
        host::LogCapture::clear();

        std::string text;
        {
            host::StderrCapture captured;
            // Both lines go through the sink of `state`; afterwards the
            // built-in sink is installed.
            host::lib().setLogCallback(nullptr);
            text = captured.text();
        }
        EXPECT_EQ(occurrences(text, "Level: 2 --- NATIVE:setLogCallback --- " + called + "\n"),
                  host::standardErrorCopies(2, state))
            << text;
        EXPECT_EQ(occurrences(text, "Level: 1 --- NATIVE:setLogCallback --- " + nullNotice + "\n"),
                  host::standardErrorCopies(1, state))
            << text;
        const size_t toHost = state == host::SinkState::Host ? 1 : 0;
        EXPECT_EQ(host::LogCapture::count(2, "NATIVE:setLogCallback", called), toHost);
        EXPECT_EQ(host::LogCapture::count(1, "NATIVE:setLogCallback", nullNotice), toHost);
    }
}

TEST(DeliverableLogging, AHostSinkIsAnnouncedAsTheDeliverableDoes) {
    host::lib().setLogCallback(nullptr);
    host::LogCapture::install();
    host::LogCapture::clear();
    std::string text;
    {
        host::StderrCapture captured;
        host::LogCapture::install();  // announced through the host sink installed before
        text = captured.text();
    }
    const bool inTheLog = host::expectations().announcesHostSinkInTheLog;
    EXPECT_EQ(host::LogCapture::count(2, "NATIVE:setLogCallback", "Log set to: Custom callback"), inTheLog ? 1u : 0u);
    EXPECT_EQ(occurrences(text, "Log callback set to: Custom callback\n"), inTheLog ? 0u : 1u) << text;
    EXPECT_EQ(occurrences(text, "Log set to: Custom callback"), 0u) << text;
    host::lib().setLogCallback(nullptr);
}

}  // namespace
