// A VOSTREL_RUNTIME that names no runtime: the dispatcher says so on standard
// error, and the exports report the failure to activate instead of crashing.
#include <gtest/gtest.h>

#include "support/host_library.hpp"

namespace {

TEST(UnknownRuntimeTest, TheValueIsNamedAndTheRadioQuestionFailsCleanly) {
    host::StderrCapture stderrCapture;
    host::LogCapture::install();
    host::lib().setLogCallback(&host::LogCapture::sink);
    EXPECT_EQ(host::lib().checkBluetooth(), -100);
    EXPECT_EQ(host::lib().connectToDevice(0xC0FFEE000001, 0), -100);
    EXPECT_NE(stderrCapture.text().find("VOSTREL_RUNTIME='no-such-runtime' names no runtime"), std::string::npos);
    EXPECT_TRUE(host::LogCapture::contains(0, "NATIVE:handle_exception", "Unknown exception in checkBluetooth"));
}

}  // namespace
