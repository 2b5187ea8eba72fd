// For unit tests that call the library's exports linked into the test program:
// a fixture that starts every test with empty event queues and a log capture.
#pragma once

#include <gtest/gtest.h>

#include "support/host_library.hpp"

namespace host {

class InProcessLibrary : public ::testing::Test {
protected:
    void SetUp() override {
        ::setLogCallback(&LogCapture::sink);
        drainBatches(&::getEventsAsByteBuffer);
        drainBatches(&::getErrorEventsAsByteBuffer);
        LogCapture::clear();
    }
    void TearDown() override {
        drainBatches(&::getEventsAsByteBuffer);
        drainBatches(&::getErrorEventsAsByteBuffer);
    }
    static std::vector<EventMessage> events() { return drainBatches(&::getEventsAsByteBuffer); }
    static std::vector<EventMessage> errorEvents() { return drainBatches(&::getErrorEventsAsByteBuffer); }
};

}  // namespace host
