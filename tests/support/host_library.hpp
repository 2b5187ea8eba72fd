// The library as a host sees it: loaded by name, every export bound by name.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "VostrelNativeBLE.h"

namespace host {

// Every export of the list, as a pointer of its declared type.
struct Exports {
#define VNB_EXPORT_SLOT(result, name, parameters) decltype(&::name) name;
    VNB_EXPORT_LIST(VNB_EXPORT_SLOT)
#undef VNB_EXPORT_SLOT
};

// Loads the library named by VNB_LIBRARY once per process; aborts the test
// program with a message when it or one of the exports is missing.
const Exports& lib();

// True when the loaded library is the 32-bit variant's build
// (VostrelNativeBLEx86), whose logging differs.
bool isX86Library();

// The names of all exports, in the order of the list.
const std::vector<std::string>& exportNames();
// dlsym of one name in the loaded library (null when absent).
void* findExport(const char* name);

struct LogLine {
    uint8_t level;
    std::string tag;
    std::string message;
    bool operator==(const LogLine&) const = default;
};

// A host log sink that keeps every line. Install with install(); lines from
// any thread are kept in arrival order.
class LogCapture {
public:
    static void install();
    static std::vector<LogLine> lines();
    static std::vector<LogLine> linesWithTag(const std::string& tag);
    static bool contains(uint8_t level, const std::string& tag, const std::string& message);
    static size_t count(uint8_t level, const std::string& tag, const std::string& message);
    static void clear();
    static void VNB_CALL sink(uint8_t level, const char* tag, const char* message);
};

// Captures what the process writes to standard error while it lives.
class StderrCapture {
public:
    StderrCapture();
    ~StderrCapture();
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;
    std::string text();  // everything written so far

private:
    int savedFd_ = -1;
    int fileFd_ = -1;
};

// One event message as the host receives it.
struct EventMessage {
    int32_t type = 0;
    std::vector<uint8_t> bytes;  // the whole message, header included
};

// Calls a batch export (the loaded library's, or one linked in) until it
// delivers nothing and splits what it delivered into messages.
using BatchExport = int32_t(VNB_CALL*)(size_t, uint8_t*, size_t*, int32_t*);
std::vector<EventMessage> drainBatches(BatchExport batch);

std::vector<EventMessage> drainEvents();       // getEventsAsByteBuffer until empty
std::vector<EventMessage> drainErrorEvents();  // getErrorEventsAsByteBuffer until empty

// getAdvertisementsAsByteBuffer until empty: each batch's bytes and record count.
struct AdvertisementBatch {
    std::vector<uint8_t> bytes;
    int32_t count = 0;
};
std::vector<AdvertisementBatch> drainAdvertisementBatches();

// Little-endian reads from a byte vector.
uint16_t readU16(const std::vector<uint8_t>& b, size_t offset);
uint32_t readU32(const std::vector<uint8_t>& b, size_t offset);
int32_t readI32(const std::vector<uint8_t>& b, size_t offset);
uint64_t readU64(const std::vector<uint8_t>& b, size_t offset);

}  // namespace host
