// A process that ends while its threads still hold blocks of a loaded module's thread-local variables, each pointing to
// memory only it reaches: what a process that loads Qt leaves to the sanitized build's leak check at its exit.
//   ThreadLocalsAtExit <module> <threads> [leak]
// With "leak" it also drops one allocation of its own, which the check must report. Ends 0 once every thread holds
// its block, unless the exit's leak check fails.

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <latch>
#include <string>
#include <thread>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <module> <threads> [leak]\n", argv[0]);
        return 2;
    }
    void* module = ::dlopen(argv[1], RTLD_NOW);
    if (!module) {
        std::fprintf(stderr, "%s\n", ::dlerror());
        return 2;
    }
    auto* keepABlock = reinterpret_cast<void (*)()>(::dlsym(module, "keepABlockInThisThread"));
    if (!keepABlock) {
        std::fprintf(stderr, "%s has no keepABlockInThisThread\n", argv[1]);
        return 2;
    }
    const int threads = std::stoi(argv[2]);
    // Static: the threads still run while the process ends.
    static std::latch kept(threads);
    for (int index = 0; index < threads; ++index)
        std::thread([keepABlock] {
            keepABlock();
            kept.count_down();
            for (;;)
                ::pause();
        }).detach();
    kept.wait();
    if (argc > 3 && std::strcmp(argv[3], "leak") == 0) {
        // Written through a volatile pointer, so that the compiler keeps the allocation.
        void* volatile dropped = std::malloc(32);
        std::memset(dropped, 1, 32);
        dropped = nullptr;
    }
    return 0;
}
