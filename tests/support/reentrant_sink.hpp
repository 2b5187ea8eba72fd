// A host log sink that calls back into the library, as a Java host's sink
// may: on the first line under a chosen tag that starts with a chosen text,
// it runs a nested call on the logging thread, once. Every line still
// reaches LogCapture.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace host {

// One at a time; installed with the loaded library's setLogCallback while
// alive, LogCapture's sink again when it goes.
class ReentrantSink {
public:
    ReentrantSink(std::string tag, std::string messageStart, std::function<int32_t()> nested);
    ~ReentrantSink();
    ReentrantSink(const ReentrantSink&) = delete;
    ReentrantSink& operator=(const ReentrantSink&) = delete;

    // The nested call's result once it returned. A nested call that does not
    // return ends the test program: its thread is stuck inside the library.
    int32_t nestedResult();
};

}  // namespace host
