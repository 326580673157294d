// How the C library hands freed memory back to the system.
#pragma once

namespace halvane::platform {

// Fixes the size from which an allocation gets pages of its own (glibc's
// starting value, 128 KiB), which returns such a block to the system when it
// is freed. Left to itself glibc raises that size to the largest block freed
// so far: the audio engine reads the start of every recording into a
// 10 MiB buffer, so after the first message each later buffer came out of a
// thread's arena, was written through, and stayed resident (about 6 MiB
// more for the rest of the run). Call once, before any other thread starts.
void returnLargeBlocksWhenFreed();

} // namespace halvane::platform
