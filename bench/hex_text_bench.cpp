// The byte dump of every event and notified value (as its own string, and as
// a format argument written into the line), against the direct way of writing
// it with the formatting library, in the same run.
#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include <string>
#include <vector>

#include "frame/hex_chunk.hpp"
#include "frame/log.hpp"

namespace {

std::vector<uint8_t> bytesOf(size_t count) {
    std::vector<uint8_t> bytes(count);
    for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(i * 37 + 11);
    return bytes;
}

// "{:02X}:" per byte, then the last colon removed.
std::string formattedDump(const uint8_t* bytes, size_t count) {
    std::string text;
    for (size_t i = 0; i < count; ++i) fmt::format_to(std::back_inserter(text), "{:02X}:", bytes[i]);
    if (!text.empty()) text.pop_back();
    return text;
}

void TableDump(benchmark::State& state) {
    const auto bytes = bytesOf(static_cast<size_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(vnb::toHexString(bytes.data(), bytes.size()));
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

// The dump as a format argument, written straight into a log line's buffer.
void LineDump(benchmark::State& state) {
    const auto bytes = bytesOf(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        fmt::memory_buffer line;
        fmt::format_to(fmt::appender(line), "data {}", vnb::HexDump{bytes.data(), bytes.size()});
        benchmark::DoNotOptimize(line.data());
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void FormattedDump(benchmark::State& state) {
    const auto bytes = bytesOf(static_cast<size_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(formattedDump(bytes.data(), bytes.size()));
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

// An event header with a short value, a full notification payload, a batch.
BENCHMARK(TableDump)->Arg(16)->Arg(94)->Arg(4096);
BENCHMARK(LineDump)->Arg(16)->Arg(94)->Arg(4096);
BENCHMARK(FormattedDump)->Arg(16)->Arg(94)->Arg(4096);

}  // namespace
