#pragma once

// How the C library's allocator keeps this process's memory. glibc gives each thread that allocates an arena of its
// own (up to eight per core) and hands the free pages inside an arena other than the main one back to the kernel only
// when asked: a process of some thirty threads, each of which allocated once, keeps every arena's high-water mark
// resident while it waits. The policy bounds the arenas for the whole process; returning free memory hands back the
// pages no arena uses any more.
namespace orvane::platform::linux_host {

// The arenas a process may have: the main one and one that every other thread shares. Two arenas keep a thread that
// allocates from waiting on the main thread's lock, and bound what idle threads can keep.
inline constexpr int kProcessMallocArenaLimit = 2;

// Sets the policy for the whole process. Call it first in `main`, before any thread allocates: an arena a thread made
// before stays.
void applyProcessAllocatorPolicy();

// Hands the free pages of every arena back to the kernel; true when any were. It takes each arena's lock in turn and
// walks its free blocks: a millisecond or two in an idle process, so it belongs where the process goes idle, never on a
// timer.
bool returnFreeHeapMemory();

} // namespace orvane::platform::linux_host
