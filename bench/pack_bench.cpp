// The resource store's costs: opening the packs at start-up for a small and a large directory,
// looking a name up among 50,000 entries, and reading a compressed 10 MB entry, whose speed is
// given as a ratio to zlib's plain uncompress of the same stored bytes, timed in the same run.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>

#include "base/error_report.hpp"
#include "formats/pack_writer.hpp"
#include "platform/files.hpp"
#include "resources/file_access.hpp"

namespace {

using namespace kesto;

// Builds a pack from the given sources, writes it as data.kpf into a fresh temporary folder and
// points a ResourceStore at that folder; the destructor deletes the folder again.
struct BenchGame {
    std::string folder;
    base::ReportState report;
    resources::ResourceStore store;

    explicit BenchGame(const std::vector<formats::PackSource>& sources, formats::PackWriteOptions options)
    {
        // Shared by every instance, so each BenchGame in one process gets its own folder, and the
        // process id keeps concurrent runs apart, e.g. process 4242's third game uses
        // kesto-bench-4242-2.
        static int counter = 0;
        folder = (std::filesystem::temp_directory_path()
            / ("kesto-bench-" + std::to_string(::getpid()) + "-" + std::to_string(counter++)))
                     .string();
        platform::MakeFolders(folder);
        std::vector<uint8_t> pack;
        std::string error;
        // A failed build or write only prints a message; construction still completes, and the
        // failure then shows up when the benchmark opens or reads the pack.
        if (!formats::BuildPack(sources, options, pack, error)
            || !platform::WriteWholeFile(folder + "/data.kpf", pack.data(), pack.size())) {
            std::fprintf(stderr, "pack_bench: %s\n", error.c_str());
        }
        // The store keeps a pointer to this object's report, so the store must not be used after
        // this BenchGame is gone.
        store.report = &report;
        store.gameFolder = folder;
    }
    ~BenchGame()
    {
        // With an error_code, remove_all reports failure instead of throwing, so cleanup never
        // throws out of the destructor.
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
};

// Makes count one-byte entries, each byte the index's low byte; names spread over 1000 folders and
// carry the full index, so they never repeat, e.g. i = 12345 gives cg\ev345\frame12345.png.
std::vector<formats::PackSource> ManyEntries(size_t count)
{
    std::vector<formats::PackSource> sources(count);
    for (size_t i = 0; i < count; ++i) {
        char name[40];
        std::snprintf(name, sizeof name, "cg\\ev%03zu\\frame%05zu.png", i % 1000, i);
        sources[i].name = name;
        sources[i].bytes = { static_cast<uint8_t>(i) };
    }
    return sources;
}

void BM_OpenPacks(benchmark::State& state)
{
    BenchGame game(ManyEntries(static_cast<size_t>(state.range(0))), { .level = 0 });
    for (auto _ : state) {
        // Reopens the same store every iteration; a nonzero result ends the run with an error
        // rather than timing a failing path.
        if (resources::OpenPacks(game.store) != 0) {
            state.SkipWithError("OpenPacks failed");
            break;
        }
    }
    state.counters["entries"] = static_cast<double>(game.store.directory.Size());
}
BENCHMARK(BM_OpenPacks)->Arg(1)->Arg(50000)->Unit(benchmark::kMillisecond);

void BM_FindPackEntry(benchmark::State& state)
{
    BenchGame game(ManyEntries(50000), { .level = 0 });
    resources::OpenPacks(game.store);
    size_t i = 0;
    for (auto _ : state) {
        char name[40];
        // The name is formatted inside the loop, so each timed lookup also includes this snprintf.
        std::snprintf(name, sizeof name, "cg\\ev%03zu\\frame%05zu.png", i % 1000, i);
        resources::PackLookup lookup;
        benchmark::DoNotOptimize(resources::FindPackEntry(game.store, name, lookup));
        // 7919 shares no factor with 50000, so consecutive lookups land far apart and all 50000
        // names come up before any repeats: 0, 7919, 15838, ..., 47514, then 5433.
        i = (i + 7919) % 50000;
    }
}
BENCHMARK(BM_FindPackEntry)->Unit(benchmark::kMicrosecond);

// 10 MB of script-like text: words from a small vocabulary, so zlib packs it about 3 to 1.
std::vector<uint8_t> ScenarioText(size_t size)
{
    static const char* const kWords[] = { "the ", "engine ", "reads ", "a ", "pack ", "entry ", "and ",
        "shows ", "text ", "\n", "message ", "layer ", "sound ", "wait ", "click ", "0123 " };
    std::vector<uint8_t> text;
    text.reserve(size);
    uint32_t seed = 12345;
    while (text.size() < size) {
        // Fixed-seed linear congruential step wrapping modulo 2^32, so every run yields the same
        // text; the last word may overrun and is cut off by the resize below.
        seed = seed * 1103515245u + 12345u;
        const char* word = kWords[(seed >> 16) % 16];
        text.insert(text.end(), word, word + std::strlen(word));
        if ((seed >> 8) % 5 == 0) {
            text.push_back(static_cast<uint8_t>('A' + (seed >> 20) % 26));
        }
    }
    text.resize(size);
    return text;
}

// Each iteration reads the entry through the file access layer and then unpacks the same stored
// bytes (already in memory) with zlib alone; the counter is the first time over the second.
void BM_ReadResourceFileCompressed(benchmark::State& state)
{
    const std::vector<uint8_t> content = ScenarioText(10u << 20);
    BenchGame game({ { "ktbin\\ktt00000.kbn", content } }, { .level = 6 });
    resources::OpenPacks(game.store);
    std::vector<uint8_t> stored(compressBound(static_cast<uLong>(content.size())));
    uLongf storedSize = stored.size();
    // The reference input is compressed here at the same level 6 the pack was written with;
    // storedSize starts at the worst-case bound and shrinks to the real length.
    compress2(stored.data(), &storedSize, content.data(), static_cast<uLong>(content.size()), 6);
    std::vector<uint8_t> plain(content.size());
    double ours = 0;
    double reference = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        resources::ResourceData record;
        const int result = resources::ReadResourceFile(game.store, record, "ktbin\\ktt00000.kbn", true, true);
        const auto middle = std::chrono::steady_clock::now();
        // uncompress overwrites plainSize with the output length, so it is reset to the buffer
        // size each iteration.
        uLongf plainSize = plain.size();
        benchmark::DoNotOptimize(uncompress(plain.data(), &plainSize, stored.data(), storedSize));
        const auto end = std::chrono::steady_clock::now();
        // Checked only after both timings, so comparing the 10 MB read with the original is in
        // neither figure.
        if (result != 0 || record.data != content) {
            state.SkipWithError("read failed");
            break;
        }
        const double read = std::chrono::duration<double>(middle - start).count();
        ours += read;
        reference += std::chrono::duration<double>(end - middle).count();
        // Only the read drives the manual time; ratio_to_uncompress above 1 means the read costs
        // more than zlib alone.
        state.SetIterationTime(read);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(content.size()));
    state.counters["stored_MB"] = static_cast<double>(storedSize) / (1 << 20);
    state.counters["ratio_to_uncompress"] = reference > 0 ? ours / reference : 0;
}
BENCHMARK(BM_ReadResourceFileCompressed)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
