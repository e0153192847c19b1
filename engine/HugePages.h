// Large working arrays that fill with huge pages where the system offers
// them: a 4 KiB page costs a page fault of its own when it is first written,
// and the engine's arrays for a long profile span thousands of them.
#pragma once

#include <cstddef>
#include <vector>

// Asks the system to back the whole 2 MiB pages inside bytes at p with huge
// pages. Only advice: memory works the same without it; small ranges and
// systems without the advice are left alone.
void AdviseHugePages(void* p, size_t bytes);

// Makes v hold n elements (their values unspecified: the caller writes
// them). A new, larger buffer is advised for huge pages before it is first
// written; a buffer that is large enough is kept, so that reusing v for a
// shorter profile allocates nothing.
template <typename T> void ResizeWorkArray(std::vector<T>& v, size_t n) {
    if (n > v.capacity()) {
        std::vector<T> fresh;
        fresh.reserve(n);
        AdviseHugePages(fresh.data(), n * sizeof(T));
        v.swap(fresh);
    }
    v.resize(n);
}
