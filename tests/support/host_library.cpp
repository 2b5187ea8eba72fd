/*
 * Loads the native library at run time and gives the tests its exports as typed function pointers,
 * along with helpers to capture its output and decode its buffers. Everything goes through one
 * library handle, opened on first use; a missing library or listed export ends the program with a
 * message. Log lines gather in one list shared by the whole process, while the drain functions
 * empty the library's queues and return copies that the caller owns.
 */
#include "host_library.hpp"

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace host {
namespace {

// An empty VNB_LIBRARY counts as unset. The default has no slash, so dlopen looks for it along its
// search path.
const char* libraryPath() {
    const char* path = std::getenv("VNB_LIBRARY");
    return path && *path ? path : "libVostrelNativeBLE.so";
}

// The static local makes dlopen run once, even if several threads come here first. The handle is
// never closed here, so the pointers taken from it stay usable.
void* handle() {
    static void* h = [] {
        const char* path = libraryPath();
        void* loaded = dlopen(path, RTLD_NOW | RTLD_LOCAL);
        if (!loaded) {
            std::fprintf(stderr, "cannot load %s: %s\n", path, dlerror());
            std::abort();
        }
        return loaded;
    }();
    return h;
}

// F is deduced from the slot, so the symbol gets the type the export list declares; dlsym itself
// can't check that the two agree.
template <class F>
void bind(F& slot, const char* name) {
    void* p = dlsym(handle(), name);
    if (!p) {
        std::fprintf(stderr, "export %s is missing\n", name);
        std::abort();
    }
    slot = reinterpret_cast<F>(p);
}

// Guards logLines, as the sink may be called from a different thread than the one reading the
// lines.
std::mutex logMutex;
std::vector<LogLine> logLines;

}  // namespace

const std::vector<std::string>& exportNames() {
#define VNB_EXPORT_NAME(result, name, parameters) #name,
    static const std::vector<std::string> names = {VNB_EXPORT_LIST(VNB_EXPORT_NAME)};
#undef VNB_EXPORT_NAME
    return names;
}

// Judged by the path's text alone; the library is not loaded for this.
bool isX86Library() { return std::strstr(libraryPath(), "VostrelNativeBLEx86") != nullptr; }

// Unlike bind(), returns null for a missing name, so a test can ask whether an export exists.
void* findExport(const char* name) { return dlsym(handle(), name); }

const Exports& lib() {
    static const Exports exports = [] {
        Exports e{};
#define VNB_BIND(result, name, parameters) bind(e.name, #name);
        VNB_EXPORT_LIST(VNB_BIND)
#undef VNB_BIND
        return e;
    }();
    return exports;
}

void LogCapture::install() { lib().setLogCallback(&LogCapture::sink); }

// Null texts are stored as empty strings, since building a std::string from null is undefined. The
// texts are copied, so the caller's pointers need to live only for the call.
void VNB_CALL LogCapture::sink(uint8_t level, const char* tag, const char* message) {
    std::lock_guard lock(logMutex);
    logLines.push_back({level, tag ? tag : "", message ? message : ""});
}

// Returns a copy, so callers can walk the lines without the lock while more are being logged.
std::vector<LogLine> LogCapture::lines() {
    std::lock_guard lock(logMutex);
    return logLines;
}

std::vector<LogLine> LogCapture::linesWithTag(const std::string& tag) {
    std::vector<LogLine> out;
    for (auto& l : lines())
        if (l.tag == tag) out.push_back(l);
    return out;
}

size_t LogCapture::count(uint8_t level, const std::string& tag, const std::string& message) {
    size_t n = 0;
    for (auto& l : lines())
        if (l.level == level && l.tag == tag && l.message == message) ++n;
    return n;
}

bool LogCapture::contains(uint8_t level, const std::string& tag, const std::string& message) {
    return count(level, tag, message) > 0;
}

void LogCapture::clear() {
    std::lock_guard lock(logMutex);
    logLines.clear();
}

StderrCapture::StderrCapture() {
    char name[] = "/tmp/vnb-stderr-XXXXXX";
    fileFd_ = mkstemp(name);
    // The open descriptor keeps the file alive after its name is gone, so nothing is left behind
    // even if the test crashes.
    unlink(name);
    // Text buffered before the capture must go to the old standard error, so it is flushed before
    // descriptor 2 is redirected.
    std::fflush(stderr);
    savedFd_ = dup(2);
    dup2(fileFd_, 2);
}

StderrCapture::~StderrCapture() {
    // Flushed while descriptor 2 still points to the file, or captured text would appear on the
    // restored standard error.
    std::fflush(stderr);
    dup2(savedFd_, 2);
    close(savedFd_);
    close(fileFd_);
}

std::string StderrCapture::text() {
    std::fflush(stderr);
    std::string out;
    char chunk[4096];
    off_t offset = 0;
    for (;;) {
        // pread leaves the file offset alone. Descriptor 2 shares that offset, so later writes
        // still go to the end and text() can be called repeatedly.
        ssize_t n = pread(fileFd_, chunk, sizeof chunk, offset);
        if (n <= 0) break;
        out.append(chunk, static_cast<size_t>(n));
        offset += n;
    }
    return out;
}

std::vector<EventMessage> drainBatches(BatchExport batch) {
    std::vector<EventMessage> out;
    std::vector<uint8_t> buffer(1 << 20);
    for (;;) {
        size_t written = 0;
        int32_t count = 0;
        // Any result other than 1 ends the drain, whether the queue is empty or the call failed.
        if (batch(buffer.size(), buffer.data(), &written, &count) != 1) break;
        size_t offset = 0;
        for (int32_t i = 0; i < count; ++i) {
            uint32_t payload = 0;
            // A message is a 4-byte type, a 4-byte payload length and the payload. With a length
            // of 12 it takes 20 bytes, and the next one starts 20 further on.
            std::memcpy(&payload, buffer.data() + offset + 4, 4);
            EventMessage m;
            std::memcpy(&m.type, buffer.data() + offset, 4);
            // The 8 header bytes are kept, so payload offsets in the tests start at 8.
            m.bytes.assign(buffer.begin() + static_cast<std::ptrdiff_t>(offset),
                           buffer.begin() + static_cast<std::ptrdiff_t>(offset + 8 + payload));
            out.push_back(std::move(m));
            offset += 8 + payload;
        }
    }
    return out;
}

std::vector<EventMessage> drainEvents() { return drainBatches(lib().getEventsAsByteBuffer); }
std::vector<EventMessage> drainErrorEvents() { return drainBatches(lib().getErrorEventsAsByteBuffer); }

std::vector<AdvertisementBatch> drainAdvertisementBatches() {
    std::vector<uint8_t> buffer(1 << 16);
    std::vector<AdvertisementBatch> batches;
    uint64_t written = 0;
    int32_t count = 0;
    while (lib().getAdvertisementsAsByteBuffer(buffer.size(), buffer.data(), &written, &count) == 1)
        batches.push_back(
            {std::vector<uint8_t>(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(written)), count});
    return batches;
}

// The readers take little-endian bytes: 34 12 gives 0x1234. at() throws std::out_of_range when the
// bytes end too early.
uint16_t readU16(const std::vector<uint8_t>& b, size_t o) { return static_cast<uint16_t>(b.at(o) | b.at(o + 1) << 8); }
uint32_t readU32(const std::vector<uint8_t>& b, size_t o) {
    // Each byte is widened to unsigned first, as a byte of 0x80 or more shifted by 24 would not
    // fit in a signed int.
    return uint32_t{b.at(o)} | uint32_t{b.at(o + 1)} << 8 | uint32_t{b.at(o + 2)} << 16 | uint32_t{b.at(o + 3)} << 24;
}
int32_t readI32(const std::vector<uint8_t>& b, size_t o) { return static_cast<int32_t>(readU32(b, o)); }
uint64_t readU64(const std::vector<uint8_t>& b, size_t o) {
    return uint64_t{readU32(b, o)} | uint64_t{readU32(b, o + 4)} << 32;
}

}  // namespace host
