// The calling thread's apartment, and a blocking wait fit for it.
#pragma once

#include <windows.h>

namespace vwinrt {

// True on a thread in a single-threaded apartment (or in the neutral one,
// entered from such a thread). What reaches that apartment from elsewhere, a
// completion marshalled to it among them, arrives through the thread's
// messages: the thread must not block without dispatching them.
bool in_single_threaded_apartment();

// Set once, from any thread; waited for by one. On a thread in a
// single-threaded apartment the wait dispatches the thread's messages and
// calls meanwhile (CoWaitForMultipleHandles); elsewhere it only blocks.
class completion_signal {
public:
    completion_signal();
    completion_signal(const completion_signal&) = delete;
    completion_signal& operator=(const completion_signal&) = delete;
    ~completion_signal();
    void set();
    void wait();

private:
    HANDLE event_;
};

}  // namespace vwinrt
