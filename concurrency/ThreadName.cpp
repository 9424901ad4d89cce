#include "concurrency/ThreadName.h"

#include <pthread.h>

namespace orvane::concurrency {

void nameCurrentThread(const char* name) {
    // A name that is too long is refused as a whole; cosmetic, so the refusal is ignored.
    static_cast<void>(::pthread_setname_np(::pthread_self(), name));
}

} // namespace orvane::concurrency
