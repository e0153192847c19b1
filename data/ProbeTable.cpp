#include "data/ProbeTable.h"

#include <algorithm>
#include <memory>
#include <new>
#include <ostream>
#include <type_traits>

#include <sys/mman.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "data/NumberFormat.h"
#include "engine/HugePages.h"

namespace {

// The text store grows in blocks that start small (a small table stays
// small) and double up to this size (a large one needs few allocations).
constexpr size_t kFirstTextBlock = size_t{1} << 12;
constexpr size_t kTextBlockSize = size_t{1} << 22;

size_t NextBlockSize(size_t count, size_t first, size_t most) {
    return std::clamp(count, first, most);
}
// The empty text: a length byte of 0 and the text after it.
constexpr char kEmptyText[2] = {0, 0};

// Floats that one probe's arrays take in a block: the values, then the flags
// packed four to a float's room.
size_t ProbeStride(size_t samples) {
    return samples + (samples + 3) / 4;
}

} // namespace

// A large table holds millions of probes, twice during a Calculate run.
static_assert(sizeof(void*) != 8 || sizeof(CProbe) == 40, "CProbe should stay small");
// The probe store never runs destructors.
static_assert(std::is_trivially_destructible_v<CProbe>);

CProbeText::CProbeText() : m_p(kEmptyText + 1) {}

std::ostream& operator<<(std::ostream& out, const CProbeText& text) {
    return out << text.View();
}

void* AllocateStoreBlock(size_t bytes, SStoreBlockFree* free) {
    free->bytes = bytes;
    if (bytes >= kMappedStoreBlock) {
        // Whole huge pages at a huge-page boundary: a mapping that starts
        // elsewhere can hold no huge page in its first and last 2 MiB, and
        // a 4 KiB page costs a fault of its own. Mapped with one huge page
        // to spare, then trimmed to the aligned part.
        const size_t size = (bytes + kMappedStoreBlock - 1) / kMappedStoreBlock * kMappedStoreBlock;
        void* raw = ::mmap(nullptr, size + kMappedStoreBlock, PROT_READ | PROT_WRITE,
                           MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (raw == MAP_FAILED)
            throw std::bad_alloc();
        const auto start = reinterpret_cast<std::uintptr_t>(raw);
        const std::uintptr_t aligned =
            (start + kMappedStoreBlock - 1) / kMappedStoreBlock * kMappedStoreBlock;
        if (aligned > start)
            ::munmap(raw, aligned - start);
        if (const size_t tail = start + size + kMappedStoreBlock - (aligned + size); tail > 0)
            ::munmap(reinterpret_cast<void*>(aligned + size), tail);
        void* p = reinterpret_cast<void*>(aligned);
        free->bytes = size;
#ifdef MADV_HUGEPAGE
        // Only advice: without huge pages the block works the same.
        ::madvise(p, size, MADV_HUGEPAGE);
#endif
        return p;
    }
    return ::operator new(bytes);
}

void SStoreBlockFree::operator()(void* p) const {
    if (p == nullptr)
        return;
    if (bytes >= kMappedStoreBlock)
        ::munmap(p, bytes);
    else
        ::operator delete(p);
}

void SetUpAllocatorForLargeTables() {
#ifdef __GLIBC__
    // A fixed threshold also stops the allocator from raising it after
    // large blocks are freed, which would keep the next ones in its heap.
    ::mallopt(M_MMAP_THRESHOLD, 256 * 1024);
#endif
}

CProbeTextStore::CProbeTextStore() = default;
CProbeTextStore::~CProbeTextStore() = default;

CProbeText CProbeTextStore::Add(std::string_view text) {
    if (text.empty())
        return CProbeText();
    const bool isLong = text.size() >= CProbeText::kLongMark;
    const size_t head = isLong ? 1 + sizeof(std::uint32_t) : 1;
    const size_t need = head + text.size();
    if (need > m_nFree) {
        const size_t size =
            std::max(NextBlockSize(2 * m_nUsed, kFirstTextBlock, kTextBlockSize), need);
        m_nUsed += size;
        m_blocks.push_back(MakeStoreBlock<char>(size));
        m_pNext = m_blocks.back().get();
        m_nFree = size;
    }
    char* p = m_pNext;
    if (isLong) {
        const auto size = static_cast<std::uint32_t>(text.size());
        std::memcpy(p, &size, sizeof size);
        p += sizeof size;
        *p++ = static_cast<char>(CProbeText::kLongMark);
    } else {
        *p++ = static_cast<char>(text.size());
    }
    std::memcpy(p, text.data(), text.size());
    m_pNext += need;
    m_nFree -= need;
    return CProbeText(p);
}

void CProbeTextStore::Adopt(CProbeTextStore& other) {
    for (TStoreBlock<char>& block : other.m_blocks)
        m_blocks.push_back(std::move(block));
    m_nUsed += other.m_nUsed;
    other.m_blocks.clear();
    other.m_pNext = nullptr;
    other.m_nFree = 0;
    other.m_nUsed = 0;
}

CProbeTable::CProbeTable() = default;

CProbeTable::CProbeTable(const CProbeTable& other)
    : m_sampleNames(other.m_sampleNames), m_nSamples(other.m_nSamples), m_format(other.m_format),
      m_ends(other.m_ends), m_binDepths(other.m_binDepths), m_binWeights(other.m_binWeights),
      m_chromosomeNames(other.m_chromosomeNames),
      m_headerLines(other.m_headerLines), m_pTexts(other.m_pTexts) {
    // The copy knows its size: one block for the probes and one for their
    // values and flags, filled in table order. On a large table the new
    // memory is what costs the time, and two large blocks take it in huge
    // pages where growing blocks would fault page by page.
    const size_t count = other.m_probes.size();
    const size_t samples = m_nSamples > 0 ? static_cast<size_t>(m_nSamples) : 0;
    const size_t stride = ProbeStride(samples);
    if (count > 0) {
        m_probeStore.push_back(MakeStoreBlock<CProbe>(count));
        CProbe* probes = m_probeStore.back().get();
        float* values = nullptr;
        if (stride > 0) {
            m_sampleBlocks.push_back(MakeStoreBlock<float>(count * stride));
            values = m_sampleBlocks.back().get();
        }
        ResizeWorkArray(m_probes, count);
        for (size_t i = 0; i < count; ++i) {
            const CProbe& from = *other.m_probes[i];
            CProbe* probe = ::new (static_cast<void*>(probes + i)) CProbe(from);
            float* to = values + i * stride;
            probe->m_values.m_p = to;
            probe->m_valid.m_p = reinterpret_cast<std::uint8_t*>(to + samples);
            if (samples > 0) {
                std::memcpy(to, from.m_values.data(), samples * sizeof(float));
                std::memcpy(probe->m_valid.m_p, from.m_valid.data(), samples);
            }
            m_probes[i] = probe;
        }
    }
    m_nProbes = other.m_nProbes;
}

CProbeTable::CProbeTable(CProbeTable&& other) noexcept = default;
CProbeTable& CProbeTable::operator=(CProbeTable&& other) noexcept = default;
CProbeTable::~CProbeTable() = default;

CProbe& CProbeTable::AppendProbe() {
    const size_t samples = m_nSamples > 0 ? static_cast<size_t>(m_nSamples) : 0;
    const size_t stride = ProbeStride(samples);
    if (m_nBlockFree == 0) {
        const size_t most = std::max<size_t>(1, kStoreFloatsPerBlock / std::max<size_t>(1, stride));
        const size_t perBlock =
            NextBlockSize(m_probes.size(), std::min(kFirstStoreProbes, most), most);
        m_sampleBlocks.push_back(MakeStoreBlock<float>(perBlock * stride));
        m_pBlockNext = m_sampleBlocks.back().get();
        m_nBlockFree = perBlock;
    }
    float* values = m_pBlockNext;
    m_pBlockNext += stride;
    --m_nBlockFree;
    if (m_nProbeSlotsFree == 0) {
        const size_t chunk = NextBlockSize(m_probes.size(), kFirstStoreProbes, kMostStoreProbes);
        m_probeStore.push_back(MakeStoreBlock<CProbe>(chunk));
        m_pNextProbe = m_probeStore.back().get();
        std::uninitialized_value_construct_n(m_pNextProbe, chunk);
        m_nProbeSlotsFree = chunk;
    }
    CProbe& probe = *m_pNextProbe++;
    --m_nProbeSlotsFree;
    probe.m_values.m_p = values;
    probe.m_valid.m_p = reinterpret_cast<std::uint8_t*>(values + samples);
    std::fill_n(values, samples, 0.0f);
    std::fill_n(probe.m_valid.m_p, samples, std::uint8_t{0});
    m_probes.push_back(&probe);
    return probe;
}

void CProbeTable::DropLastProbe() {
    m_probes.pop_back();
    --m_pNextProbe;
    ++m_nProbeSlotsFree;
    m_pBlockNext -= ProbeStride(m_nSamples > 0 ? static_cast<size_t>(m_nSamples) : 0);
    ++m_nBlockFree;
}

void CProbeTable::FreeProbes() {
    m_probes.clear();
    m_probes.shrink_to_fit();
    m_probeStore.clear();
    m_nProbeSlotsFree = 0;
    m_pNextProbe = nullptr;
    m_sampleBlocks.clear();
    m_nBlockFree = 0;
    m_pBlockNext = nullptr;
    m_pTexts.reset();
    m_nProbes = 0;
    m_ends.clear();
    m_ends.shrink_to_fit();
}

void CProbeTable::AdoptStores(std::vector<TStoreBlock<CProbe>>& probes,
                              std::vector<TStoreBlock<float>>& values) {
    for (TStoreBlock<CProbe>& block : probes)
        m_probeStore.push_back(std::move(block));
    for (TStoreBlock<float>& block : values)
        m_sampleBlocks.push_back(std::move(block));
    probes.clear();
    values.clear();
}

void CProbeTable::SetTexts(std::shared_ptr<const CProbeTextStore> texts) {
    m_pTexts = std::move(texts);
}

std::string CProbeTable::ChromosomeName(std::int32_t chromosome) const {
    const auto at = m_chromosomeNames.find(chromosome);
    return at != m_chromosomeNames.end() ? at->second : ChromosomeLabel(chromosome);
}
