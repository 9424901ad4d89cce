// Every mount rebuilds the history index from nothing: this is the cost of filling it with 10,000 entries as the
// initial load does (bulk writes, free space asked once per 15 writes) and then reading the first page the history
// window shows.
//
// Target: at most 1.3x the same work done with plain sqlite3 calls (PlainSqliteRebuildAndFirstPage: same database
// settings and schema, the items encoded beforehand, one transaction, the first page's rows read but not decoded).
// Counter "vs_plain_sqlite" of IndexRebuildAndFirstPage is that ratio, both measured in the same run.
//
// HistoryListPage: what the history list does for one page over 10,000 saved entries: the page query (without and
// with a search text that only a few entries, down to the oldest, match) and the 50 entry reads that follow it.
// Target: 50 ms. The search matches the folded texts the index keeps per row, so it reads only the files of the rows
// it shows.
#include "orvane/foundation/JsonWriter.h"
#include "orvane/foundation/PrivateFileBoundary.h"
#include "orvane/history/DictationHistoryStore.h"
#include "orvane/history/HistoryArchiveIndex.h"
#include "orvane/history/HistoryPageBuilder.h"
#include "orvane/history/HistorySearchText.h"
#include "platform/sim/SimCrypto.h"
#include "platform/sim/SimFileSystem.h"
#include "platform/sim/SimProcess.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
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

using BenchClock = std::chrono::steady_clock;

void historyBenchCheck(int result, int expected, const char* what) {
    if (result != expected) {
        std::fprintf(stderr, "%s: %s\n", what, sqlite3_errstr(result));
        std::abort();
    }
}

// The rows the index would hold, prepared outside the timing: id text, time, encoded item.
struct PlainRow {
    std::string id;
    double createdAt = 0;
    std::string item;
};

std::vector<PlainRow> plainRows(const std::vector<orvane::HistoryEntryMetadata>& entries) {
    std::vector<PlainRow> rows;
    for (const auto& metadata : entries) {
        rows.push_back({metadata.id.upperString(), metadata.createdAt.secondsSinceReferenceDate, *metadata.encoded()});
    }
    return rows;
}

// The same work with nothing of ours: a database file of its own in the sandbox with the index's settings and schema,
// every row inserted in one transaction through one prepared statement, then the first page and the summary read.
void plainSqliteRebuild(const std::filesystem::path& file, const std::vector<PlainRow>& rows) {
    sqlite3* database = nullptr;
    historyBenchCheck(sqlite3_open_v2(file.c_str(), &database,
                                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX |
                                          SQLITE_OPEN_PRIVATECACHE | SQLITE_OPEN_NOFOLLOW,
                                      nullptr),
                      SQLITE_OK, "open");
    for (const char* sql :
         {"PRAGMA journal_mode=OFF", "PRAGMA synchronous=OFF", "PRAGMA cache_size=-1024", "PRAGMA mmap_size=0",
          "PRAGMA cache_spill=ON", "PRAGMA auto_vacuum=INCREMENTAL", "PRAGMA temp_store=MEMORY",
          "PRAGMA secure_delete=ON", "PRAGMA trusted_schema=OFF",
          "CREATE TABLE records (id TEXT PRIMARY KEY, created_at REAL NOT NULL, item BLOB, disk_bytes INTEGER NOT "
          "NULL, protected_record INTEGER NOT NULL, has_audio INTEGER NOT NULL, audio_bytes INTEGER NOT NULL)",
          "CREATE INDEX records_order ON records(created_at DESC, id ASC)", "BEGIN"}) {
        historyBenchCheck(sqlite3_exec(database, sql, nullptr, nullptr, nullptr), SQLITE_OK, sql);
    }
    sqlite3_stmt* insert = nullptr;
    historyBenchCheck(sqlite3_prepare_v2(database,
                                         "INSERT OR REPLACE INTO records (id, created_at, item, disk_bytes, "
                                         "protected_record, has_audio, audio_bytes) VALUES (?, ?, ?, ?, ?, ?, ?)",
                                         -1, &insert, nullptr),
                      SQLITE_OK, "prepare insert");
    for (const auto& row : rows) {
        sqlite3_reset(insert);
        sqlite3_bind_text(insert, 1, row.id.data(), static_cast<int>(row.id.size()), SQLITE_TRANSIENT);
        sqlite3_bind_double(insert, 2, row.createdAt);
        sqlite3_bind_blob(insert, 3, row.item.data(), static_cast<int>(row.item.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int64(insert, 4, 41'000);
        sqlite3_bind_int64(insert, 5, 0);
        sqlite3_bind_int64(insert, 6, 1);
        sqlite3_bind_int64(insert, 7, 40'000);
        historyBenchCheck(sqlite3_step(insert), SQLITE_DONE, "insert");
    }
    sqlite3_finalize(insert);
    historyBenchCheck(sqlite3_exec(database, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK, "commit");
    for (const char* sql :
         {"SELECT item FROM records WHERE item IS NOT NULL ORDER BY created_at DESC, id ASC LIMIT 128",
          "SELECT COUNT(item), COALESCE(SUM(disk_bytes), 0) FROM records"}) {
        sqlite3_stmt* query = nullptr;
        historyBenchCheck(sqlite3_prepare_v2(database, sql, -1, &query, nullptr), SQLITE_OK, "prepare query");
        while (sqlite3_step(query) == SQLITE_ROW) {
            benchmark::DoNotOptimize(sqlite3_column_blob(query, 0));
            benchmark::DoNotOptimize(sqlite3_column_bytes(query, 0));
        }
        sqlite3_finalize(query);
    }
    sqlite3_close_v2(database);
    std::filesystem::remove(file);
}

void indexRebuild(HistorySandbox& sandbox, const std::vector<orvane::HistoryEntryMetadata>& entries) {
    const auto plenty = [](const std::filesystem::path&) { return std::optional<std::int64_t>(std::int64_t{1} << 40); };
    auto index = orvane::HistoryArchiveIndex::open(sandbox.boundary, sandbox.root, plenty, true);
    for (const auto& metadata : entries) {
        index->upsert(metadata, 41'000);
    }
    index->finishBulkLoading();
    benchmark::DoNotOptimize(index->keysetPage(std::nullopt));
    benchmark::DoNotOptimize(index->summary());
}

double secondsOf(const auto& work) {
    const auto start = BenchClock::now();
    work();
    return std::chrono::duration<double>(BenchClock::now() - start).count();
}

// Each iteration runs the index and, untimed, the plain baseline on the same entries, so load on the machine hits both
// alike and the ratio comes from one run.
void IndexRebuildAndFirstPage(benchmark::State& state) {
    HistorySandbox sandbox;
    const auto entries = benchEntries(static_cast<int>(state.range(0)));
    const auto rows = plainRows(entries);
    double ours = 0;
    double plain = 0;
    for (auto _ : state) {
        const double seconds = secondsOf([&] { indexRebuild(sandbox, entries); });
        state.SetIterationTime(seconds);
        ours += seconds;
        plain += secondsOf([&] { plainSqliteRebuild(sandbox.base / "plain.sqlite", rows); });
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["plain_sqlite_ms"] = plain / n * 1000;
    state.counters["vs_plain_sqlite"] = plain > 0 ? ours / plain : 0;
}
BENCHMARK(IndexRebuildAndFirstPage)->Arg(10'000)->UseManualTime()->Unit(benchmark::kMillisecond);

void PlainSqliteRebuildAndFirstPage(benchmark::State& state) {
    HistorySandbox sandbox;
    const auto rows = plainRows(benchEntries(static_cast<int>(state.range(0))));
    for (auto _ : state) {
        plainSqliteRebuild(sandbox.base / "plain.sqlite", rows);
    }
}
BENCHMARK(PlainSqliteRebuildAndFirstPage)->Arg(10'000)->Unit(benchmark::kMillisecond);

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

// The index and one entry file per entry, as a mounted account with 10,000 saved dictations has them.
struct HistoryPageSandbox {
    HistorySandbox sandbox;
    std::filesystem::path directory = sandbox.root / "history-v3";
    std::shared_ptr<orvane::HistoryArchiveIndex> index;
    std::vector<orvane::HistoryEntryMetadata> entries;

    explicit HistoryPageSandbox(int count) : entries(benchEntries(count)) {
        std::filesystem::create_directories(directory);
        std::filesystem::permissions(sandbox.root, std::filesystem::perms::owner_all);
        std::filesystem::permissions(directory, std::filesystem::perms::owner_all);
        const auto plenty = [](const std::filesystem::path&) {
            return std::optional<std::int64_t>(std::int64_t{1} << 40);
        };
        index = orvane::HistoryArchiveIndex::open(sandbox.boundary, sandbox.root, plenty, true);
        for (std::size_t n = 0; n < entries.size(); ++n) {
            const auto& metadata = entries[n];
            orvane::DictationHistoryEntry entry;
            entry.id = metadata.id;
            entry.createdAt = metadata.createdAt;
            entry.transcript = "Диктовка номер " + std::to_string(n) + (n % 997 == 0 ? " редкое слово" : "");
            entry.durationSeconds = metadata.durationSeconds;
            entry.audioFileSizeBytes = metadata.audioFileSizeBytes;
            const auto json = orvane::JsonWriter().write(entry.toJson().value()).value();
            sandbox.boundary.writeFileAtomically(json, directory / (entry.id.upperString() + ".json"), sandbox.base);
            // As the initial load writes a row: with the entry's folded texts.
            index->upsert(metadata, 41'000, std::nullopt, orvane::HistorySearchText::of(entry));
        }
        index->finishBulkLoading();
    }
};

void HistoryListPage(benchmark::State& state) {
    HistoryPageSandbox page(static_cast<int>(state.range(0)));
    const std::string query = state.range(1) == 0 ? "" : "РЕДКОЕ слово";
    const orvane::HistoryPageBuilder builder(page.sandbox.boundary);
    std::size_t rows = 0;
    for (auto _ : state) {
        const auto built = builder.build(query, 0, *page.index, page.directory);
        rows = built.rows.size();
        for (const auto& row : built.rows) {
            benchmark::DoNotOptimize(orvane::DictationHistoryStore::readEntryFile(page.sandbox.boundary, row.metadata,
                                                                                  page.directory, row.id()));
        }
    }
    state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(HistoryListPage)->Args({10'000, 0})->Args({10'000, 1})->Unit(benchmark::kMillisecond);

} // namespace
