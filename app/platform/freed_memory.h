#pragma once

namespace velmora {

// Gives memory the program has freed back to the system. The C library keeps what
// a burst of allocations freed for later use, in the arena of the thread that made
// them; after a one-off burst on a worker (decoding the catalogue, preparing its
// search index) that memory would stay resident for the rest of the run. Safe on
// any thread; it may take a few milliseconds, so workers call it, not the UI.
void returnFreedMemoryToSystem();

} // namespace velmora
