#pragma once

namespace orvane::concurrency {

// Names the calling thread as tools see it (/proc's "comm", top, gdb), so that a thread that wakes can be told from
// the others. Linux keeps at most 15 characters.
void nameCurrentThread(const char* name);

} // namespace orvane::concurrency
