// Where the two deliverables differ as a host sees them. ctest runs the
// host-level suite once against VostrelNativeBLE and once against
// VostrelNativeBLEx86; host::isX86Library() (host_library.hpp) tells which
// one is loaded, and the expectations below follow from it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace host {

// The sink that receives the library's lines at a moment of the test.
enum class SinkState {
    NothingInstalled,  // no setLogCallback since the library was loaded
    BuiltIn,           // after setLogCallback(null): the built-in sink itself
    Host,              // after setLogCallback(a host function)
};

// What differs between the deliverables; one row each.
struct DeliverableExpectations {
    const char* libraryName;
    // setLogCallback(f) announces f with the log line "Log set to: Custom
    // callback" through the previous sink (standard), or writes
    // "Log callback set to: Custom callback\n" straight to standard error (x86).
    bool announcesHostSinkInTheLog;
    // connectToDevice tests the OS version and, on Windows 11, requests the
    // throughput-optimised connection parameters.
    bool requestsConnectionParameters;
    // The session handlers find the address through the device-id index
    // ("Did not find device id" when it is missing); otherwise through
    // BluetoothDevice.FromIdAsync.
    bool keepsDeviceIdIndex;
    // connectToDevice registers a session-status handler of its own that
    // stays until the session is closed.
    bool registersSessionStatusAtConnect;
};
const DeliverableExpectations& expectations();

// How often one line of `level` appears on standard error in `state`:
//                     standard   x86
//   nothing installed    1        1     (the built-in sink)
//   built-in             1        2     (standard error first, then the sink)
//   host                 0        1     (standard error first, then the host)
// Level 4 never reaches standard error.
size_t standardErrorCopies(uint8_t level, SinkState state);

// How many SessionStatusChanged reports one status change of a connected
// device produces after `activateCalls` calls of activateGATTSessionCallback
// (each adds a registration) - the standard library: one per call; the
// 32-bit library: one more, from its registration at connect.
int sessionStatusReportsPerChange(int activateCalls);

}  // namespace host
