/*
 * Runs one test in a new process of the same executable and judges how it ended. The child's
 * standard error goes to a temporary file, which is read back once the child has been waited for,
 * then removed.
 */
#include "support/child_run.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

extern char** environ;

namespace host {

ChildRun runChildTest(const std::string& testName) {
    // The process id keeps test programs running side by side from sharing a file.
    const std::string errorsPath = ::testing::TempDir() + "child_" + std::to_string(::getpid()) + ".txt";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errorsPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::string filter = "--gtest_filter=" + testName;
    std::string alsoDisabled = "--gtest_also_run_disabled_tests";
    std::string self = "/proc/self/exe";
    char* argv[] = {self.data(), filter.data(), alsoDisabled.data(), nullptr};
    pid_t child = 0;
    ChildRun run;
    // If the spawn fails, status stays -1, which WIFEXITED doesn't accept, so ranCleanly() gives
    // false.
    if (posix_spawn(&child, self.c_str(), &actions, nullptr, argv, environ) == 0) ::waitpid(child, &run.status, 0);
    posix_spawn_file_actions_destroy(&actions);
    std::ifstream errors(errorsPath);
    std::stringstream text;
    text << errors.rdbuf();
    run.errors = text.str();
    std::remove(errorsPath.c_str());
    return run;
}

bool ranCleanly(const ChildRun& run) {
    // The text is searched too, because a sanitizer can report a problem and still let the process
    // exit with 0.
    return WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0 && run.errors.find("Sanitizer") == std::string::npos;
}

}  // namespace host
