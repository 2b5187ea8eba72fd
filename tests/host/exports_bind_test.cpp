/*
 * Looks up names in the loaded library: listed exports must resolve, internal ones must give null.
 */
#include <gtest/gtest.h>

#include "support/host_library.hpp"

namespace {

TEST(Exports, EveryNameOfTheListBinds) {
    // With an empty list the loop would pass without checking anything.
    ASSERT_FALSE(host::exportNames().empty());
    for (const auto& name : host::exportNames()) EXPECT_NE(host::findExport(name.c_str()), nullptr) << name;
}

TEST(Exports, InternalNamesAreNotVisible) {
    for (const char* name : {"handle_exception", "onEvent", "logMessage", "_ZN3vnb10logMessageEhPKcS1_"})
        EXPECT_EQ(host::findExport(name), nullptr) << name;
}

}  // namespace
