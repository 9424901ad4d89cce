// Preloaded into the compiler (cmake/CompilerHugePages.cmake): marks each large anonymous mapping it makes as fit for
// transparent huge pages. The compiler's collected heap is made of such mappings and grows to gigabytes for a large
// batch; in 4 KB pages it takes one page fault per page and misses the TLB throughout. Where the kernel leaves huge
// pages to the programs that ask (the common "madvise" setting) the compiler never asks.
#define _GNU_SOURCE
#include <stddef.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

enum { smallestWorthHugePages = 1 << 20 };

void* mmap(void* address, size_t length, int protection, int flags, int descriptor, off_t offset) {
  void* mapped = (void*)syscall(SYS_mmap, address, length, protection, flags, descriptor, offset);
  const int anonymousPrivate = MAP_ANONYMOUS | MAP_PRIVATE;
  if (mapped != MAP_FAILED && (flags & anonymousPrivate) == anonymousPrivate && length >= smallestWorthHugePages)
    madvise(mapped, length, MADV_HUGEPAGE);
  return mapped;
}

void* mmap64(void* address, size_t length, int protection, int flags, int descriptor, off_t offset)
    __attribute__((alias("mmap")));
