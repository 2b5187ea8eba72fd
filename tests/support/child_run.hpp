// One test of this program run in a child process (this program again, with
// only that test, disabled tests included), so that a process exit or a
// library unload in it is a real one.
#pragma once

#include <string>

namespace host {

struct ChildRun {
    int status = -1;     // as waitpid gives it
    std::string errors;  // what the child wrote to standard error
};

ChildRun runChildTest(const std::string& testName);

// Whether the child ended by exiting with 0, with no sanitizer report.
bool ranCleanly(const ChildRun& run);

}  // namespace host
