/*
 * Passes huge-page advice to the system only for whole 2 MiB pages inside a buffer, and only for
 * buffers of at least 4 MiB.
 */
#include "engine/HugePages.h"

#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#endif

void AdviseHugePages(void* p, size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr std::uintptr_t kHuge = std::uintptr_t{1} << 21;
    if (p == nullptr || bytes < 2 * kHuge)
        return;
    const auto start = reinterpret_cast<std::uintptr_t>(p);
    // Start rounded up and end rounded down to 2 MiB boundaries.
    const std::uintptr_t first = (start + kHuge - 1) & ~(kHuge - 1);
    const std::uintptr_t last = (start + bytes) & ~(kHuge - 1);
    if (last > first)
        ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#else
    (void)p;
    (void)bytes;
#endif
}
