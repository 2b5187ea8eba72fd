/*
 * Brings up a bus daemon and two models as child processes, each of which reports on its standard
 * output when it is up. The daemon's first line is the address that the models are then started
 * with, so it must come first. The constructor waits for each child before starting the next, and
 * on failure stops those already running. end() serves both that path and the destructor.
 */
#include "bluez/private_bus.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "bluez/paced_world.hpp"

namespace paced {
namespace {

constexpr auto kStartDeadline = std::chrono::seconds(10);

// Starts `argv` with its standard output on a pipe, and returns the pipe's
// reading end. The child ends when this process does. `quiet`: its standard
// error goes to /dev/null (the bus daemon's complaints about its fd limit).
pid_t startChild(const std::vector<std::string>& argv, int& output, bool quiet = false) {
    int pipeEnds[2];
    // Close-on-exec keeps both ends out of the started program; the copy that dup2 makes on
    // standard output does not inherit the flag and stays open.
    if (pipe2(pipeEnds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        dup2(pipeEnds[1], STDOUT_FILENO);
        const int devNull = open("/dev/null", O_RDWR);
        dup2(devNull, STDIN_FILENO);
        if (quiet) dup2(devNull, STDERR_FILENO);
        std::vector<char*> args;
        for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        // When execv fails the child leaves at once, without running the parent's exit handlers.
        // The pipe closes with it, and firstLine() returns "".
        _exit(127);
    }
    // While the parent held this end open, a child's death would not show as end of file, and
    // firstLine() would wait out its whole deadline.
    close(pipeEnds[1]);
    output = pipeEnds[0];
    return pid;
}

// The child's first line, within the deadline ("" when none came).
std::string firstLine(int output) {
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + kStartDeadline;
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd ready{output, POLLIN, 0};
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (poll(&ready, 1, static_cast<int>(left.count())) <= 0) break;
        char c;
        // Reads one byte at a time, so nothing past the newline is consumed. A line cut off by end
        // of file or the deadline is discarded, not returned in part.
        if (read(output, &c, 1) != 1) break;
        if (c == '\n') return line;
        line += c;
    }
    return {};
}

}  // namespace

PrivateBus::PrivateBus(int devices) {
    char pattern[] = "/tmp/paced-bluez-XXXXXX";
    if (!mkdtemp(pattern)) throw std::runtime_error("no directory for the private bus");
    directory_ = pattern;
    try {
        int output = -1;
        children_.push_back(startChild({VNB_DBUS_DAEMON, "--session", "--nofork", "--nopidfile", "--print-address=1",
                                        "--address=unix:path=" + directory_ + "/bus"},
                                       output, true));
        address_ = firstLine(output);
        close(output);
        if (address_.empty()) throw std::runtime_error("the private bus did not start");
        for (const char* name : {kBluezName, kPeerName}) {
            children_.push_back(startChild({VNB_PACED_MODEL, address_, name, std::to_string(devices)}, output));
            const std::string ready = firstLine(output);
            close(output);
            if (ready != "ready") throw std::runtime_error(std::string("the model did not start as ") + name);
        }
    } catch (...) {
        // A constructor that throws gets no destructor call, so the children and the directory are
        // cleared up here.
        end();
        throw;
    }
}

PrivateBus::~PrivateBus() { end(); }

// The models first, so that none outlives its bus.
void PrivateBus::end() {
    for (auto child = children_.rbegin(); child != children_.rend(); ++child) {
        kill(*child, SIGTERM);
        waitpid(*child, nullptr, 0);
    }
    // Emptied, like directory_ below, so that a second call does nothing and no pid is signalled
    // after it was reaped.
    children_.clear();
    if (!directory_.empty()) {
        unlink((directory_ + "/bus").c_str());
        rmdir(directory_.c_str());
        directory_.clear();
    }
}

}  // namespace paced
