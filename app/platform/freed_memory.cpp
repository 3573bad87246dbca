#include "platform/freed_memory.h"

#include <cstdint>
#include <cstdlib> // defines __GLIBC__ where it applies

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

// Under a sanitizer the allocator is the sanitizer's own: the C library's arenas were
// never set up, and trimming them would crash.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VELMORA_SANITIZER_ALLOCATOR
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) ||                         \
    __has_feature(memory_sanitizer)
#define VELMORA_SANITIZER_ALLOCATOR
#endif
#endif

#if defined(__GLIBC__) && !defined(VELMORA_SANITIZER_ALLOCATOR)
#define VELMORA_TRIMS_MALLOC
#include <malloc.h>
#endif

namespace velmora {

void returnFreedMemoryToSystem() {
#if defined(VELMORA_TRIMS_MALLOC)
    ::malloc_trim(0);
#endif
}

void releaseReadOnlyPages(const void* data, size_t size) {
#if defined(__linux__)
    const auto page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto begin = reinterpret_cast<uintptr_t>(data);
    const uintptr_t first = (begin + page - 1) / page * page;
    const uintptr_t end = (begin + size) / page * page;
    if (first < end) {
        // Clean pages of the program's file: dropping them loses nothing.
        ::madvise(reinterpret_cast<void*>(first), end - first, MADV_DONTNEED);
    }
#else
    (void)data;
    (void)size;
#endif
}

void allocateFromOneArena() {
#if defined(VELMORA_TRIMS_MALLOC)
    ::mallopt(M_ARENA_MAX, 1);
#endif
}

} // namespace velmora
