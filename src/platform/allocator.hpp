#pragma once

namespace zel::platform {

// Large buffers (request bodies, replies) are mapped and go back to the system when freed,
// so that a burst of them leaves no resident memory behind; the heap keeps a few megabytes
// when it shrinks, so that pages are not given back and faulted in again after each request.
// Call once at start, before any thread.
void tune_allocator();

}  // namespace zel::platform
