// The two deliverables' log routing, from the host's side: where a line goes
// in each sink state (tests/support/x86_variant.hpp holds the table).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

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

TEST(DeliverableLogging, LinesReachStandardErrorAndTheHostSinkAsTheDeliverableRoutesThem) {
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
