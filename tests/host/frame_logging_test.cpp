// Logging as the host sees it: the announcing lines of setLogCallback, the
// built-in sink on standard error, and the version query.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include <vostrel_sim/control.hpp>

#include "support/advertising_host.hpp"
#include "support/host_library.hpp"

namespace {

constexpr char kTag[] = "NATIVE:setLogCallback";

// Two more host sinks, to see which sink received which line.
std::mutex sinkMutex;
std::vector<std::string> firstSink, secondSink;
void VNB_CALL first(uint8_t level, const char*, const char* message) {
    std::lock_guard lock(sinkMutex);
    firstSink.push_back(std::to_string(level) + " " + message);
}
void VNB_CALL second(uint8_t level, const char*, const char* message) {
    std::lock_guard lock(sinkMutex);
    secondSink.push_back(std::to_string(level) + " " + message);
}

// The 32-bit variant logs to standard error always, and to the host's sink too.
const bool kX86 = host::isX86Library();

TEST(Logging, NullSinkAnnouncesOnStandardErrorAndInstallsTheBuiltInSink) {
    host::lib().setLogCallback(nullptr);  // whatever was installed before, the built-in sink now
    host::StderrCapture captured;
    host::lib().setLogCallback(nullptr);
    const std::string once =
        "Level: 2 --- NATIVE:setLogCallback --- setLogCallback called\n"
        "Level: 1 --- NATIVE:setLogCallback --- Log callback is null, using default log callback instead\n";
    // The 32-bit library writes to standard error and then to the installed
    // sink, which is the built-in one itself.
    EXPECT_EQ(captured.text(), kX86 ? "Level: 2 --- NATIVE:setLogCallback --- setLogCallback called\n"
                                      "Level: 2 --- NATIVE:setLogCallback --- setLogCallback called\n"
                                      "Level: 1 --- NATIVE:setLogCallback --- Log callback is null, using default "
                                      "log callback instead\n"
                                      "Level: 1 --- NATIVE:setLogCallback --- Log callback is null, using default "
                                      "log callback instead\n"
                                    : once);
}

TEST(Logging, EachSinkReceivesTheLinesAfterItsOwnAnnouncement) {
    host::LogCapture::install();
    host::LogCapture::clear();
    {
        std::lock_guard lock(sinkMutex);
        firstSink.clear();
        secondSink.clear();
    }
    host::lib().setLogCallback(&first);
    host::lib().setLogCallback(&second);
    host::lib().setLogCallback(&host::LogCapture::sink);

    // The 64-bit library announces a host sink with a log line, the 32-bit
    // one directly on standard error.
    std::vector<host::LogLine> announcingLines = {{2, kTag, "setLogCallback called"}};
    std::vector<std::string> announcing = {"2 setLogCallback called"};
    if (!kX86) {
        announcingLines.push_back({2, kTag, "Log set to: Custom callback"});
        announcing.push_back("2 Log set to: Custom callback");
    }
    EXPECT_EQ(host::LogCapture::lines(), announcingLines);
    std::lock_guard lock(sinkMutex);
    EXPECT_EQ(firstSink, announcing);
    EXPECT_EQ(secondSink, announcing);
}

TEST(Logging, HostSinkAnnouncementOnStandardError) {
    host::lib().setLogCallback(nullptr);
    host::StderrCapture captured;
    host::lib().setLogCallback(&first);
    host::lib().setLogCallback(nullptr);  // back to standard error for the other tests
    const std::string text = captured.text();
    if (kX86) {
        EXPECT_NE(text.find("Log callback set to: Custom callback\n"), std::string::npos) << text;
    } else {
        EXPECT_EQ(text.rfind("Level: 2 --- NATIVE:setLogCallback --- setLogCallback called\n"
                             "Level: 2 --- NATIVE:setLogCallback --- Log set to: Custom callback\n",
                             0),
                  0u)
            << text;
        EXPECT_EQ(text.find("Log callback set to"), std::string::npos);
    }
}

// A caught runtime failure logs the guard's level-0 line and onEvent's
// level-4 dumps. The host sink receives them all; standard error sees the
// level-0 line only from the 32-bit library, and never a level-4 line.
TEST(Logging, HostSinkGetsEveryLevelAndStandardErrorOnlyWhatTheDeliverableCopies) {
    host::freshScanningWorld(R"({"radios": [{"kind": "Bluetooth", "state": "On"}]})");
    host::LogCapture::install();
    host::LogCapture::clear();
    vsim::injectFault("Radio.GetRadiosAsync", {vsim::FaultKind::Fail, rt::hr::fail, 0, 1});
    std::string text;
    {
        host::StderrCapture captured;
        EXPECT_EQ(host::lib().checkBluetooth(), -100);
        text = captured.text();
    }
    vsim::clearFaults();
    host::drainErrorEvents();

    EXPECT_TRUE(host::LogCapture::contains(0, "NATIVE:handle_exception", "Unknown exception in checkBluetooth"));
    const auto traces = host::LogCapture::linesWithTag("NATIVE:onEvent");
    ASSERT_EQ(traces.size(), 2u);
    EXPECT_EQ(traces[0].level, 4);
    EXPECT_EQ(traces[0].message.rfind("Got Event -> eventType: -2, of size 36 with 55:6E:6B", 0), 0u)
        << traces[0].message;
    EXPECT_EQ(traces[1].message.rfind("Wrote Event -> eventType: -2, dataLength: 44, data FE:FF:FF:FF:24:00:00:00", 0),
              0u)
        << traces[1].message;

    const std::string guardLine = "Level: 0 --- NATIVE:handle_exception --- Unknown exception in checkBluetooth\n";
    EXPECT_EQ(text.find(guardLine) != std::string::npos, kX86) << text;
    EXPECT_EQ(text.find("Level: 4"), std::string::npos) << text;
    EXPECT_EQ(text.find("Got Event"), std::string::npos) << text;
}

TEST(Version, IsTheSameNumberOnEveryCallAndLogsNothing) {
    host::LogCapture::install();
    host::LogCapture::clear();
    for (int i = 0; i < 3; ++i) EXPECT_EQ(host::lib().getLibraryVersion(), 33554432);
    EXPECT_TRUE(host::LogCapture::lines().empty());
}

TEST(EventRetrievalFromTheHost, EmptyQueuesAnswerNothingAndWriteZeroCounts) {
    host::drainEvents();
    host::drainErrorEvents();
    int32_t type = 5;
    size_t length = 6;
    uint8_t buffer[32] = {};
    EXPECT_EQ(host::lib().getEvent(&type, sizeof buffer, buffer, &length), 0);
    EXPECT_EQ(host::lib().getErrorEvent(&type, sizeof buffer, buffer, &length), 0);
    EXPECT_EQ(type, 5);
    EXPECT_EQ(length, 6u);
    for (auto batch : {host::lib().getEventsAsByteBuffer, host::lib().getErrorEventsAsByteBuffer}) {
        size_t written = 99;
        int32_t count = 99;
        EXPECT_EQ(batch(sizeof buffer, buffer, &written, &count), 0);
        EXPECT_EQ(written, 0u);
        EXPECT_EQ(count, 0);
    }
}

}  // namespace
