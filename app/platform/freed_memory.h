#pragma once

#include <cstddef>

namespace velmora {

// Gives memory the program has freed back to the system. The C library keeps what
// a burst of allocations freed for later use, in the arena of the thread that made
// them; after a one-off burst on a worker (decoding the catalogue, preparing its
// search index) that memory would stay resident for the rest of the run. Safe on
// any thread; it may take a few milliseconds, so workers call it, not the UI.
void returnFreedMemoryToSystem();

// Lets the system drop the pages of read-only data built into the program (a
// resource that has been read and will not be needed again soon), which stay
// resident once touched; they are read in again from the program's file if ever
// touched again. Only whole pages inside [data, data + size) are dropped.
void releaseReadOnlyPages(const void* data, size_t size);

// Makes every thread of the program allocate from the one arena the main thread uses,
// instead of the C library's default of an arena per thread (up to eight per core).
// The app's workers (the catalogue's decoding and index, file reads, the QML loader)
// allocate in short bursts; with arenas of their own, what each burst leaves allocated
// kept partly used pages resident in a heap of its own, and which thread drew which
// arena varied from run to run: the app's memory at the home screen varied by up to
// 12 MiB between runs, and is steady with one arena. Call it first thing in main(),
// before any thread starts.
void allocateFromOneArena();

} // namespace velmora
