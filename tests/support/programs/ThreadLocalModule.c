/* A loaded module with thread-local variables: each thread's first use of them gets a block of its own, allocated by
 * the C library (ThreadLocalsAtExit.cpp). */
#include <stdlib.h>

__thread int orvaneThreadLocalUses;
__thread void* orvaneThreadLocalHeld;

/* The thread's block points to a heap block nothing else does: a leak check reaches it only through the block. */
__attribute__((visibility("default"))) void keepABlockInThisThread(void) {
    ++orvaneThreadLocalUses;
    if (!orvaneThreadLocalHeld)
        orvaneThreadLocalHeld = malloc(64);
}
