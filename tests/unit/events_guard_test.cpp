// The exception guard: what it logs and which error event it leaves, also when
// memory runs out while it reports.
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>

#include <vostrel_rt/runtime.hpp>
#include <vostrel_sim/control.hpp>

#include "events/event_message.hpp"
#include "events/guard.hpp"
#include "frame/runtime_calls.hpp"
#include "frame_allocation_failure.hpp"
#include "support/in_process_library.hpp"

namespace {

class Guard : public host::InProcessLibrary {
protected:
    void TearDown() override {
        vsim::clearFaults();
        InProcessLibrary::TearDown();
    }
};

std::string textOf(const host::EventMessage& m) {
    return std::string(reinterpret_cast<const char*>(m.bytes.data() + 8));
}

TEST_F(Guard, StandardAndOtherExceptionsBecomeTypedErrorEvents) {
    struct Case {
        std::exception_ptr exception;
        int32_t type;
        std::string message;
    };
    const Case cases[] = {
        {std::make_exception_ptr(std::runtime_error("boom")), -1, "ctx: Caught exception: boom"},
        {std::make_exception_ptr(std::invalid_argument("value is not a valid GUID string")), -1,
         "ctx: Caught exception: value is not a valid GUID string"},
        {std::make_exception_ptr(std::bad_alloc()), -1, "ctx: Caught exception: bad allocation"},
        {std::make_exception_ptr(rt::hresult_error(rt::hr::closed, u"closed")), -2, "Unknown exception in ctx"},
        {std::make_exception_ptr(42), -2, "Unknown exception in ctx"},
        {std::exception_ptr(), -2, "Unknown exception in ctx"},
    };
    for (const auto& c : cases) {
        host::LogCapture::clear();
        vnb::handle_exception(c.exception, "ctx");
        EXPECT_EQ(host::LogCapture::linesWithTag("NATIVE:handle_exception"),
                  (std::vector<host::LogLine>{{0, "NATIVE:handle_exception", c.message}}));
        const auto got = errorEvents();
        ASSERT_EQ(got.size(), 1u) << c.message;
        EXPECT_EQ(got[0].type, c.type);
        EXPECT_EQ(host::readU32(got[0].bytes, 4), c.message.size() + 1);  // the zero byte travels along
        EXPECT_EQ(got[0].bytes.back(), 0);
        EXPECT_EQ(textOf(got[0]), c.message);
        EXPECT_TRUE(events().empty());
    }
}

// A runtime failure from the simulated runtime, caught by a guarded export:
// its own line, the guard's line, one error event of type -2, failure result.
TEST_F(Guard, SimulatedRuntimeFailureReachesTheHostAsUnknownException) {
    vsim::injectFault("DataWriter.ActivateInstance", {vsim::FaultKind::Fail, rt::hr::device_not_connected});
    const int32_t result = vnb::guardedExport("NATIVE:writeCharacteristic", "writeCharacteristic",
                                              "Exception while writing", int32_t{-100}, [] {
                                                  vnb::activateInstance<rt::IDataWriter>(rt::class_name::DataWriter);
                                                  return int32_t{1};
                                              });
    EXPECT_EQ(result, -100);
    std::vector<host::LogLine> level0;
    for (const auto& l : host::LogCapture::lines())
        if (l.level == 0) level0.push_back(l);
    EXPECT_EQ(level0, (std::vector<host::LogLine>{
                          {0, "NATIVE:writeCharacteristic", "Exception while writing"},
                          {0, "NATIVE:handle_exception", "Unknown exception in writeCharacteristic"},
                      }));

    int32_t type = 0;
    size_t length = 0;
    uint8_t buffer[128] = {};
    EXPECT_EQ(::getErrorEvent(&type, sizeof buffer, buffer, &length), 0);
    EXPECT_EQ(type, -2);
    EXPECT_EQ(length, std::string("Unknown exception in writeCharacteristic").size() + 9);
    EXPECT_STREQ(reinterpret_cast<const char*>(buffer + 8), "Unknown exception in writeCharacteristic");
    EXPECT_TRUE(errorEvents().empty());
}

TEST_F(Guard, GuardedExportPassesTheBodysResultThrough) {
    EXPECT_EQ(vnb::guardedExport("NATIVE:x", "x", "failed", int32_t{-100}, [] { return int32_t{3}; }), 3);
    EXPECT_TRUE(host::LogCapture::lines().empty());
    EXPECT_TRUE(errorEvents().empty());
}

TEST_F(Guard, OutOfMemoryInsideAGuardedExportIsReportedAsStandardException) {
    const int32_t result =
        vnb::guardedExport("NATIVE:readCharacteristic", "readCharacteristic", "failed", int32_t{-100}, [] {
            testalloc::FailAllocations failing(1 << 20);
            std::string big(2 << 20, 'x');
            return static_cast<int32_t>(big.size());
        });
    EXPECT_EQ(result, -100);
    const auto got = errorEvents();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].type, -1);
    EXPECT_EQ(textOf(got[0]), "readCharacteristic: Caught exception: bad allocation");
}

// When no memory is left at all, the guard still logs (from a fixed buffer)
// and onEvent drops the event with its two lines: nothing escapes.
TEST_F(Guard, NoMemoryWhileReportingLosesTheEventButNothingEscapes) {
    const std::string longText(700, 'w');
    ::setLogCallback(nullptr);  // the capture allocates; use standard error meanwhile
    host::StderrCapture stderrText;
    auto exception = std::make_exception_ptr(std::runtime_error(longText));
    {
        testalloc::FailAllocations failing(1);
        vnb::handle_exception(std::move(exception), "ctx");
    }
    ::setLogCallback(&host::LogCapture::sink);
    const std::string text = stderrText.text();
    const std::string truncated = "ctx: Caught exception: " + longText;
    EXPECT_NE(text.find("Level: 0 --- NATIVE:handle_exception --- " + truncated.substr(0, 511) + "\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("Level: 0 --- NATIVE:onEvent --- exception occurred during event message serialization\n"),
              std::string::npos);
    EXPECT_NE(text.find("Level: 0 --- NATIVE:onEvent --- bad allocation\n"), std::string::npos);
    EXPECT_TRUE(errorEvents().empty());
}

TEST_F(Guard, FullErrorQueueHoldsTheReportUntilTheHostTakesOne) {
    for (int i = 0; i < 512; ++i) vnb::PayloadWriter().u32(static_cast<uint32_t>(i)).push(vnb::ExceptionCaught);
    std::atomic<bool> returned{false};
    int32_t result = 0;
    std::thread guarded([&] {
        result = vnb::guardedExport("NATIVE:checkCharacteristic", "checkCharacteristic", "failed", int32_t{-100},
                                    []() -> int32_t { throw rt::hresult_error(rt::hr::fail); });
        returned = true;
    });
    for (int i = 0; i < 1000 && !returned; ++i) std::this_thread::yield();
    EXPECT_FALSE(returned.load());

    int32_t type = 0;
    size_t length = 0;
    uint8_t buffer[64];
    ::getErrorEvent(&type, sizeof buffer, buffer, &length);
    guarded.join();
    EXPECT_EQ(result, -100);
    const auto rest = errorEvents();
    ASSERT_EQ(rest.size(), 512u);
    EXPECT_EQ(textOf(rest.back()), "Unknown exception in checkCharacteristic");
}

}  // namespace
