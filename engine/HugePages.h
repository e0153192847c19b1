// Large working arrays that fill with huge pages where the system offers
// them: a 4 KiB page costs a page fault of its own when it is first written,
// and the engine's arrays for a long profile span thousands of them.
#pragma once

#include <cstddef>
#include <cstring>
#include <memory>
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

// A working buffer whose elements are left as they are: unlike a vector it
// writes nothing when it grows, so pages that are never used are never
// touched (a buffer filled piece by piece on demand costs only what is
// filled). For trivial types (numbers and plain records).
template <typename T> class TWorkBuffer {
public:
    T* data() const { return m_p.get(); }
    T& operator[](size_t i) const { return m_p[i]; }
    size_t capacity() const { return m_nCapacity; }
    // Room for n elements, their values unspecified; a large enough buffer is
    // kept. hugePages: advise a new buffer for huge pages (for one that is
    // filled whole).
    void Reserve(size_t n, bool hugePages) {
        if (n <= m_nCapacity)
            return;
        m_p.reset(new T[n]);
        m_nCapacity = n;
        if (hugePages)
            AdviseHugePages(m_p.get(), n * sizeof(T));
    }
    // Room for n elements, keeping the first used ones.
    void Grow(size_t n, size_t used, bool hugePages) {
        if (n <= m_nCapacity)
            return;
        std::unique_ptr<T[]> p(new T[n]);
        if (hugePages)
            AdviseHugePages(p.get(), n * sizeof(T));
        if (used > 0)
            std::memcpy(p.get(), m_p.get(), used * sizeof(T));
        m_p = std::move(p);
        m_nCapacity = n;
    }

private:
    std::unique_ptr<T[]> m_p;
    size_t m_nCapacity = 0;
};
