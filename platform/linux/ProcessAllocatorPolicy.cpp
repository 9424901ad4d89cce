#include "platform/linux/ProcessAllocatorPolicy.h"

#include <malloc.h>

namespace orvane::platform::linux_host {

void applyProcessAllocatorPolicy() {
    // A value the environment's tunables chose (GLIBC_TUNABLES=glibc.malloc.arena_max) is overridden: the process owns
    // its policy.
    ::mallopt(M_ARENA_MAX, kProcessMallocArenaLimit);
}

bool returnFreeHeapMemory() {
    return ::malloc_trim(0) != 0;
}

} // namespace orvane::platform::linux_host
