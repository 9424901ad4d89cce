/*
 * Prints the message by explicit length, since a string_view needs no terminating null, then
 * flushes and aborts.
 */
#include "shared/ProgrammingError.h"

#include <cstdio>
#include <cstdlib>

namespace orvane {

void abortOnProgrammingError(std::string_view what) {
    std::fprintf(stderr, "fatal programming error: %.*s\n", static_cast<int>(what.size()), what.data());
    std::fflush(stderr);
    std::abort();
}

} // namespace orvane
