// What the process's allocator policy does to memory that worker threads freed, seen from inside a process of the C
// library's own allocator (a test binary's sanitizer replaces it, so this program is built without one). Worker
// threads each allocate a working set in small blocks, keep one small block allocated after it (as a worker that keeps
// some state does) and free the rest, then wait alive. The program prints, one "name value" a line: the workers and the
// working set of each, the malloc arenas, the anonymous resident memory then, and again after the free memory has been
// handed back.
//
// Arguments: "with-policy" applies the process's policy first; anything else leaves the C library's defaults.
#include "platform/linux/ProcessAllocatorPolicy.h"

#include <barrier>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <malloc.h>
#include <stdio.h>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kWorkers = 12;
constexpr std::size_t kBlockBytes = 4096;
constexpr std::size_t kBlocksPerWorker = 1024; // 4 MiB a worker

long anonymousResidentKilobytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.starts_with("RssAnon:"))
            return std::strtol(line.c_str() + std::strlen("RssAnon:"), nullptr, 10);
    return -1;
}

// The arenas malloc_info reports, one <heap> element each.
int arenaCount() {
    char* text = nullptr;
    std::size_t length = 0;
    FILE* stream = ::open_memstream(&text, &length);
    if (stream == nullptr)
        return -1;
    ::malloc_info(0, stream);
    std::fclose(stream);
    int count = 0;
    for (const char* at = text; (at = std::strstr(at, "<heap nr=")) != nullptr; ++at)
        ++count;
    std::free(text);
    return count;
}

void work(std::barrier<>& freed, std::barrier<>& measured) {
    std::vector<void*> blocks;
    blocks.reserve(kBlocksPerWorker);
    for (std::size_t i = 0; i < kBlocksPerWorker; ++i) {
        void* block = std::malloc(kBlockBytes);
        std::memset(block, 1, kBlockBytes);
        blocks.push_back(block);
    }
    void* kept = std::malloc(64);
    std::memset(kept, 1, 64);
    for (void* block : blocks)
        std::free(block);
    freed.arrive_and_wait();
    measured.arrive_and_wait();
    std::free(kept);
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "with-policy") == 0)
        orvane::platform::linux_host::applyProcessAllocatorPolicy();
    std::barrier freed(kWorkers + 1);
    std::barrier measured(kWorkers + 1);
    std::vector<std::thread> workers;
    for (int i = 0; i < kWorkers; ++i)
        workers.emplace_back([&] { work(freed, measured); });
    freed.arrive_and_wait();
    std::printf("workers %d\n", kWorkers);
    std::printf("worker_set_kb %zu\n", kBlockBytes * kBlocksPerWorker / 1024);
    std::printf("arenas %d\n", arenaCount());
    std::printf("resident_kb %ld\n", anonymousResidentKilobytes());
    orvane::platform::linux_host::returnFreeHeapMemory();
    std::printf("returned_resident_kb %ld\n", anonymousResidentKilobytes());
    measured.arrive_and_wait();
    for (auto& worker : workers)
        worker.join();
    return 0;
}
