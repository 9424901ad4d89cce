// Every mount rebuilds the history index from nothing: this is the cost of filling it with 10,000 entries as the
// initial load does (bulk writes, free space asked once per 15 writes) and then reading the first page the history
// window shows.
#include "orvane/foundation/PrivateFileBoundary.h"
#include "orvane/history/HistoryArchiveIndex.h"
#include "platform/sim/SimCrypto.h"
#include "platform/sim/SimFileSystem.h"
#include "platform/sim/SimProcess.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// A private folder of its own under the system's temporary folder, removed at the end.
struct HistorySandbox {
    std::filesystem::path base = makeBase();
    std::filesystem::path root = base / "ns";
    orvane::platform::sim::SimFileSystem fileSystem{base};
    orvane::platform::sim::SimProcess process;
    orvane::platform::sim::SimCrypto crypto;
    orvane::PrivateFileBoundary boundary{fileSystem, process, crypto};

    ~HistorySandbox() {
        std::error_code ignored;
        std::filesystem::remove_all(base, ignored);
    }

    static std::filesystem::path makeBase() {
        std::string pattern = (std::filesystem::temp_directory_path() / "orvane-history-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            std::abort();
        }
        return pattern;
    }
};

std::vector<orvane::HistoryEntryMetadata> benchEntries(int count) {
    std::vector<orvane::HistoryEntryMetadata> entries;
    for (int n = 0; n < count; ++n) {
        orvane::HistoryEntryMetadata metadata;
        metadata.id = *orvane::platform::Uuid::parse("3B241101-E2BB-4255-8CAF-000000000000");
        metadata.id.bytes[12] = static_cast<std::uint8_t>(n >> 24);
        metadata.id.bytes[13] = static_cast<std::uint8_t>(n >> 16);
        metadata.id.bytes[14] = static_cast<std::uint8_t>(n >> 8);
        metadata.id.bytes[15] = static_cast<std::uint8_t>(n);
        metadata.createdAt = orvane::ReferenceDate{700'000'000.0 + (n * 7919 % count)};
        metadata.durationSeconds = 3.5;
        metadata.audioFileSizeBytes = 40'000;
        entries.push_back(metadata);
    }
    return entries;
}

void IndexRebuildAndFirstPage(benchmark::State& state) {
    HistorySandbox sandbox;
    const auto entries = benchEntries(static_cast<int>(state.range(0)));
    const auto plenty = [](const std::filesystem::path&) { return std::optional<std::int64_t>(std::int64_t{1} << 40); };
    for (auto _ : state) {
        auto index = orvane::HistoryArchiveIndex::open(sandbox.boundary, sandbox.root, sandbox.base, plenty, true);
        for (const auto& metadata : entries) {
            index->upsert(metadata, 41'000);
        }
        index->finishBulkLoading();
        benchmark::DoNotOptimize(index->keysetPage(std::nullopt));
        benchmark::DoNotOptimize(index->summary());
    }
}
BENCHMARK(IndexRebuildAndFirstPage)->Arg(10'000)->Unit(benchmark::kMillisecond);

// The share of the rebuild spent encoding index items.
void MetadataEncoding(benchmark::State& state) {
    const auto entries = benchEntries(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        for (const auto& metadata : entries) {
            benchmark::DoNotOptimize(metadata.encoded());
        }
    }
}
BENCHMARK(MetadataEncoding)->Arg(10'000)->Unit(benchmark::kMillisecond);

} // namespace
