// A host log sink that stops the thread logging a chosen line until the test
// lets it go: the library call or handler stands still at that step while the
// test acts. Every line still reaches LogCapture.
#pragma once

#include <string>

#include "VostrelNativeBLE.h"

namespace host {

// One hold at a time. While alive, the first line under `tag` whose message
// starts with `messageStart` blocks its thread until release() (or the end of
// the hold). The sink is installed with `install`: the loaded library's
// setLogCallback unless a test linked with the library gives its own.
class LogHold {
public:
    using InstallSink = decltype(&::setLogCallback);
    LogHold(std::string tag, std::string messageStart, InstallSink install = nullptr);
    ~LogHold();
    LogHold(const LogHold&) = delete;
    LogHold& operator=(const LogHold&) = delete;

    // Waits until a thread stands at the line (generous deadline; fails the
    // test and returns false when none came).
    bool waitUntilHeld();
    // Lets the held thread go on; later lines pass.
    void release();
};

}  // namespace host
