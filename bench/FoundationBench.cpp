// The private file boundary pays a descriptor walk from "/" and an fsync per change; these figures show what a
// bounded read and an atomic write cost on this machine, next to the channel lookup every namespaced key needs.
#include "orvane/foundation/PrivateFileBoundary.h"
#include "platform/sim/SimCrypto.h"
#include "platform/sim/SimFileSystem.h"
#include "platform/sim/SimProcess.h"
#include "shared/AppChannelNamespace.h"
#include "tests/support/TemporaryDirectory.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <sys/stat.h>

namespace {

struct Sandbox {
    orvane::testsupport::TemporaryDirectory temporary;
    std::filesystem::path base = temporary.path();
    std::filesystem::path root = base / "root";
    orvane::platform::sim::SimFileSystem fileSystem{base};
    orvane::platform::sim::SimProcess process;
    orvane::platform::sim::SimCrypto crypto;
    orvane::PrivateFileBoundary boundary{fileSystem, process, crypto};

    Sandbox() { ::mkdir(root.c_str(), 0700); }
};

void ChannelContractLookup(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(orvane::AppChannelNamespace::contract("com.varnel.dictation.acceptance"));
    }
}
BENCHMARK(ChannelContractLookup);

void BoundedRead(benchmark::State& state) {
    Sandbox sandbox;
    const std::string contents(static_cast<std::size_t>(state.range(0)), 'x');
    sandbox.boundary.writeFileAtomically(std::string_view(contents), sandbox.root / "a" / "entry", sandbox.root);
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            sandbox.boundary.readFile(sandbox.root / "a" / "entry", sandbox.root, contents.size()));
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BoundedRead)->Arg(4096)->Arg(262'144);

void AtomicWrite(benchmark::State& state) {
    Sandbox sandbox;
    const std::string contents(static_cast<std::size_t>(state.range(0)), 'x');
    for (auto _ : state) {
        sandbox.boundary.writeFileAtomically(std::string_view(contents), sandbox.root / "a" / "entry", sandbox.root);
    }
}
BENCHMARK(AtomicWrite)->Arg(4096)->Unit(benchmark::kMicrosecond);

} // namespace
