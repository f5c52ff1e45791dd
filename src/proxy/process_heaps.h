#pragma once
// The allocator settings a process that serves the preview proxy runs with.

namespace quorva::proxy {

// Sets the C library's heaps for a process whose every browser connection has
// a thread of its own. Process-wide: call where the process (or `theme dev`)
// starts, before the proxy's threads exist; later calls do nothing.
void tuneProcessHeaps();

}  // namespace quorva::proxy
