/*
 * Replaces the owned descriptor, closing the previous one only when it was open.
 */
#include "orvane/foundation/FileDescriptor.h"

#include <unistd.h>

namespace orvane {

void FileDescriptor::reset(int fd) {
    const int old = std::exchange(fd_, fd);
    if (old >= 0) {
        ::close(old);
    }
}

} // namespace orvane
