/*
 * Keeps a probe table's rows in byte columns: positions, chromosome numbers, offsets into a text
 * arena, and per-sample values and validity flags. CColumnBytes keeps a column on the heap while
 * it is small, and in an anonymous mapping advised for huge pages once it reaches 1 MiB.
 * AllocateStoreBlock and CProbeTextStore supply text blocks that never move. CProbeColumns shares
 * its fixed columns and text arena between copies through a shared pointer, and Own unshares them
 * before any write. Its cached raw pointers must be refreshed by Point after every call that can
 * move a buffer. SetTexts or SetMadeTexts packs each row's ID and name into the arena, and a row
 * whose bytes match the row before reuses that entry.
 */
#include "data/ProbeTable.h"

#include <algorithm>
#include <memory>
#include <new>
#include <ostream>
#include <stdexcept>
#include <string>
#include <utility>

#include <sys/mman.h>
#include <unistd.h>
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
} // namespace

std::ostream& operator<<(std::ostream& out, const CProbeText& text) {
    return out << text.View();
}

// Blocks of kMappedStoreBlock bytes or more come from mmap and are released with munmap of the
// rounded size stored in free->bytes. Smaller blocks come from operator new. The deleter chooses
// by free->bytes, so that field must keep the value set here.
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
        // With B for kMappedStoreBlock and bytes of 1.5B: size is 2B and 3B is mapped. If the
        // mapping starts 0.25B past a boundary, the 0.75B before aligned is unmapped, and so is
        // the 0.25B after aligned + size, leaving exactly 2B.
        if (const size_t tail = start + size + kMappedStoreBlock - (aligned + size); tail > 0)
            ::munmap(reinterpret_cast<void*>(aligned + size), tail);
        void* p = reinterpret_cast<void*>(aligned);
        // The rounded size, so that SStoreBlockFree unmaps the whole mapping and still takes its
        // munmap branch.
        free->bytes = size;
#ifdef MADV_HUGEPAGE
        // Only advice: without huge pages the block works the same.
        ::madvise(p, size, MADV_HUGEPAGE);
#endif
        return p;
    }
    // Here free->bytes stays below kMappedStoreBlock, which sends the block back to operator
    // delete.
    return ::operator new(bytes);
}

// A null pointer is ignored.
void SStoreBlockFree::operator()(void* p) const {
    if (p == nullptr)
        return;
    if (bytes >= kMappedStoreBlock)
        ::munmap(p, bytes);
    else
        ::operator delete(p);
}

// Sets glibc's mmap threshold to 256 KiB, so heap requests of that size or more get their own
// mappings and go back to the system when freed. Without glibc it does nothing.
void SetUpAllocatorForLargeTables() {
#ifdef __GLIBC__
    // A fixed threshold also stops the allocator from raising it after
    // large blocks are freed, which would keep the next ones in its heap.
    ::mallopt(M_MMAP_THRESHOLD, 256 * 1024);
#endif
}

CProbeTextStore::CProbeTextStore() = default;
CProbeTextStore::~CProbeTextStore() = default;

// Returns a view of the copied text. The view stays valid as long as its block lives, here or in a
// store that adopted it, because blocks are never moved or resized. Empty text takes no room and
// yields a default CProbeText.
CProbeText CProbeTextStore::Add(std::string_view text) {
    if (text.empty())
        return CProbeText();
    const size_t need = text.size();
    if (need > m_nFree) {
        // m_nUsed counts the bytes of all blocks allocated so far, so each new block is twice that
        // total, clamped between 4 KiB and 4 MiB, but never smaller than the text. The first block
        // is 4096 bytes, the second 8192, the third 24576. Room left in the old block is
        // abandoned.
        const size_t size =
            std::max(NextBlockSize(2 * m_nUsed, kFirstTextBlock, kTextBlockSize), need);
        m_nUsed += size;
        m_blocks.push_back(MakeStoreBlock<char>(size));
        m_pNext = m_blocks.back().get();
        m_nFree = size;
    }
    char* p = m_pNext;
    std::memcpy(p, text.data(), text.size());
    m_pNext += need;
    m_nFree -= need;
    return CProbeText(std::string_view(p, need));
}

// Views into other's blocks stay valid here. This store keeps filling its own current block, and
// its later blocks grow by the adopted total. other is left empty, so its next Add starts a new
// 4096-byte block.
void CProbeTextStore::Adopt(CProbeTextStore& other) {
    for (TStoreBlock<char>& block : other.m_blocks)
        m_blocks.push_back(std::move(block));
    m_nUsed += other.m_nUsed;
    other.m_blocks.clear();
    other.m_pNext = nullptr;
    other.m_nFree = 0;
    other.m_nUsed = 0;
}

// Copies other's m_nSize bytes into storage of its own, obtained through Resize.
CColumnBytes::CColumnBytes(const CColumnBytes& other) {
    Resize(other.m_nSize);
    if (m_nSize > 0)
        std::memcpy(m_p, other.m_p, m_nSize);
}

CColumnBytes::CColumnBytes(CColumnBytes&& other) noexcept
    : m_p(std::exchange(other.m_p, nullptr)), m_nSize(std::exchange(other.m_nSize, 0)),
      m_nCapacity(std::exchange(other.m_nCapacity, 0)),
      m_bMapped(std::exchange(other.m_bMapped, false)) {}

CColumnBytes& CColumnBytes::operator=(CColumnBytes&& other) noexcept {
    if (this != &other) {
        Free();
        m_p = std::exchange(other.m_p, nullptr);
        m_nSize = std::exchange(other.m_nSize, 0);
        m_nCapacity = std::exchange(other.m_nCapacity, 0);
        m_bMapped = std::exchange(other.m_bMapped, false);
    }
    return *this;
}

CColumnBytes::~CColumnBytes() {
    Free();
}

// A mapped column is unmapped with m_nCapacity, which Move rounded to whole kMappedStoreBlock
// units, so that field must match the mapping.
void CColumnBytes::Free() {
    if (m_p != nullptr) {
        if (m_bMapped)
            ::munmap(m_p, m_nCapacity);
        else
            std::free(m_p);
    }
    m_p = nullptr;
    m_nSize = 0;
    m_nCapacity = 0;
    m_bMapped = false;
}

void CColumnBytes::Reserve(size_t bytes) {
    if (bytes > m_nCapacity)
        Move(bytes);
}

// Example: a capacity of 256 asked for 300 bytes moves to max(300, 512, 256) = 512.
void CColumnBytes::Grow(size_t bytes) {
    // Doubling: the room past the size is never touched, so a mapped
    // column's spare room costs address space only.
    Move(std::max({bytes, 2 * m_nCapacity, size_t{256}}));
}

// Gives back spare room without changing the size. A column of size zero keeps its capacity.
void CColumnBytes::Trim() {
    if (m_p == nullptr || m_nSize == 0)
        return;
    if (m_bMapped) {
        // A mapped column holds whole huge pages where it was touched: the
        // pages past its size are given back (a column's last huge page is
        // about half empty, and a table has several columns).
        const auto page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
        // Example with 4096-byte pages: a size of 5000 keeps the first 8192 bytes and advises away
        // the rest. The capacity stays the same, and advised pages read as zero if touched again.
        const size_t from = (m_nSize + page - 1) / page * page;
        if (from < m_nCapacity)
            ::madvise(m_p + from, m_nCapacity - from, MADV_DONTNEED);
        return;
    }
    // A heap column's spare room is given back when it is more than an
    // eighth.
    if (m_nCapacity - m_nSize > m_nSize / 8) {
        if (void* p = std::realloc(m_p, m_nSize); p != nullptr) {
            m_p = static_cast<char*>(p);
            m_nCapacity = m_nSize;
        }
    }
}

// Sets the capacity to at least the value asked for, keeping the first m_nSize bytes. Below 1 MiB
// a heap column stays on the heap through realloc. At 1 MiB or more, or once mapped, the capacity
// is rounded up to whole kMappedStoreBlock units, so a mapped column never returns to the heap.
void CColumnBytes::Move(size_t capacity) {
    constexpr size_t kMappedColumn = size_t{1} << 20;
    const size_t page = kMappedStoreBlock;
    if (capacity < kMappedColumn && !m_bMapped) {
        void* p = std::realloc(m_p, capacity);
        if (p == nullptr)
            throw std::bad_alloc();
        m_p = static_cast<char*>(p);
        m_nCapacity = capacity;
        return;
    }
    const size_t mapped = (capacity + page - 1) / page * page;
    void* p = MAP_FAILED;
    if (m_bMapped) {
        // The pages move with their mapping: nothing is copied.
        p = ::mremap(m_p, m_nCapacity, mapped, MREMAP_MAYMOVE);
        if (p == MAP_FAILED)
            throw std::bad_alloc();
    } else {
        p = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED)
            throw std::bad_alloc();
        // Only the used bytes are copied; the rest of a fresh anonymous mapping is zero.
        if (m_nSize > 0)
            std::memcpy(p, m_p, m_nSize);
        std::free(m_p);
    }
#ifdef MADV_HUGEPAGE
    // Only advice: without huge pages the column works the same.
    ::madvise(p, mapped, MADV_HUGEPAGE);
#endif
    m_p = static_cast<char*>(p);
    m_nCapacity = mapped;
    m_bMapped = true;
}

CProbeColumns::CProbeColumns() = default;

// The copy shares the fixed columns and text arena with other until either one writes through Own.
// The per-sample columns are copied.
CProbeColumns::CProbeColumns(const CProbeColumns& other)
    : m_pFixed(other.m_pFixed), m_values(other.m_values), m_valid(other.m_valid),
      m_nRows(other.m_nRows), m_nSamples(other.m_nSamples), m_nLastText(other.m_nLastText),
      m_nLastTextBefore(other.m_nLastTextBefore), m_nTextLimit(other.m_nTextLimit),
      m_nLastChromosomeText(other.m_nLastChromosomeText) {
    Point();
}

CProbeColumns::CProbeColumns(CProbeColumns&& other) noexcept
    : m_pFixed(std::move(other.m_pFixed)), m_values(std::move(other.m_values)),
      m_valid(std::move(other.m_valid)), m_nRows(std::exchange(other.m_nRows, 0)),
      m_nSamples(other.m_nSamples), m_nLastText(std::exchange(other.m_nLastText, kNoText)),
      m_nLastTextBefore(std::exchange(other.m_nLastTextBefore, kNoText)),
      m_nTextLimit(other.m_nTextLimit) {
    // Points other's cached pointers at its emptied members, so none of them still reaches buffers
    // this object now owns.
    Point();
    other.Point();
}

CProbeColumns& CProbeColumns::operator=(CProbeColumns&& other) noexcept {
    if (this != &other) {
        m_pFixed = std::move(other.m_pFixed);
        m_values = std::move(other.m_values);
        m_valid = std::move(other.m_valid);
        m_nRows = std::exchange(other.m_nRows, 0);
        m_nSamples = other.m_nSamples;
        m_nLastText = std::exchange(other.m_nLastText, kNoText);
        m_nLastTextBefore = std::exchange(other.m_nLastTextBefore, kNoText);
        m_nTextLimit = other.m_nTextLimit;
        Point();
        other.Point();
    }
    return *this;
}

CProbeColumns::~CProbeColumns() = default;

// Any call that may move, create or release a buffer must be followed by this call, or the cached
// pointers go stale.
void CProbeColumns::Point() {
    m_pValues = reinterpret_cast<float*>(m_values.Data());
    m_pValid = reinterpret_cast<std::uint8_t*>(m_valid.Data());
    if (!m_pFixed) {
        m_pPos = nullptr;
        m_pChr = nullptr;
        m_pTextAt = nullptr;
        m_pText = nullptr;
        m_pChromosomeTexts = nullptr;
        return;
    }
    SFixed& f = *m_pFixed;
    m_pPos = reinterpret_cast<std::int32_t*>(f.pos.Data());
    m_pChr = reinterpret_cast<std::int32_t*>(f.chr.Data());
    m_pTextAt = reinterpret_cast<std::uint32_t*>(f.textAt.Data());
    m_pText = f.text.Data();
    m_pChromosomeTexts = f.chromosomeTexts.data();
}

// The fixed columns are created when absent, copied when another CProbeColumns shares them, and
// returned as they are otherwise. The first two cases change the buffers, hence the call to Point.
CProbeColumns::SFixed& CProbeColumns::Own() {
    if (!m_pFixed)
        m_pFixed = std::make_shared<SFixed>();
    else if (m_pFixed.use_count() > 1)
        m_pFixed = std::make_shared<SFixed>(*m_pFixed);
    else
        return *m_pFixed;
    Point();
    return *m_pFixed;
}

// The row columns' byte sizes are derived from this count, so it must be set before rows exist.
void CProbeColumns::SetSamples(size_t samples) {
    m_nSamples = samples;
}

// Column sizes: 4 bytes per row for pos, chr and textAt, and 4 and 1 bytes per sample for values
// and valid. So 10 rows of 3 samples give 120 and 30 bytes. Needs m_pFixed set, which each caller
// ensures through Own.
template <typename F> void CProbeColumns::EachRowColumn(size_t rows, F f) {
    SFixed& fixed = *m_pFixed;
    f(fixed.pos, rows * sizeof(std::int32_t));
    f(fixed.chr, rows * sizeof(std::int32_t));
    f(fixed.textAt, rows * sizeof(std::uint32_t));
    f(m_values, rows * m_nSamples * sizeof(float));
    f(m_valid, rows * m_nSamples);
}

namespace {
const auto kResize = [](CColumnBytes& column, size_t bytes) { column.Resize(bytes); };
} // namespace

void CProbeColumns::GrowRows(size_t rows) {
    Own();
    EachRowColumn(rows, kResize);
    m_nRows = rows;
    Point();
}

// With initialise false, the new row's sample values and flags are left as the resize produced
// them.
CProbe CProbeColumns::Append(bool initialise) {
    const size_t p = m_nRows;
    GrowRows(p + 1);
    SFixed& f = *m_pFixed;
    // Clear empties the arena, so this entry is recreated on the next Append after it.
    if (f.text.Size() == 0) {
        // Offset 0: the texts of a row given none, two empty ones.
        f.text.Resize(2);
        f.text.Data()[0] = 0;
        f.text.Data()[1] = static_cast<char>(kSameText);
        m_pText = f.text.Data();
    }
    m_pPos[p] = 0;
    m_pChr[p] = 0;
    m_pTextAt[p] = 0;
    if (initialise) {
        std::fill_n(m_pValues + p * m_nSamples, m_nSamples, 0.0f);
        std::fill_n(m_pValid + p * m_nSamples, m_nSamples, std::uint8_t{0});
    }
    return (*this)[p];
}

// Writes a single length byte below kMadeText, or kLongText followed by a native-order 32-bit
// length. Example: "abc" takes 4 bytes.
char* CProbeColumns::PutText(char* d, std::string_view text) {
    if (text.size() < kMadeText) {
        *d++ = static_cast<char>(text.size());
    } else {
        *d++ = static_cast<char>(kLongText);
        const auto size = static_cast<std::uint32_t>(text.size());
        std::memcpy(d, &size, sizeof size);
        d += sizeof size;
    }
    if (!text.empty())
        std::memcpy(d, text.data(), text.size());
    return d + text.size();
}

// The returned pointer is good only until the arena grows again; m_pText is refreshed because the
// arena may move. Past m_nTextLimit it throws before the arena grows.
char* CProbeColumns::TextRoom(std::uint64_t bytes) {
    SFixed& f = Own();
    const size_t at = f.text.Size();
    if (at + bytes > m_nTextLimit)
        throw std::length_error("the probe IDs and names take more than " +
                                std::to_string(m_nTextLimit) +
                                " bytes of text, more than a table can hold");
    f.text.Resize(at + static_cast<size_t>(bytes));
    m_pText = f.text.Data();
    return f.text.Data() + at;
}

// Precondition: start is the room TextRoom just gave the last row, so its entry ends the arena.
void CProbeColumns::KeepText(char* start, size_t bytes) {
    const size_t p = m_nRows - 1;
    const auto at = static_cast<size_t>(start - m_pText);
    // The texts of the row before, when they are the same bytes: kept once.
    // (Neighbours' texts mostly differ in their last bytes, looked at first.)
    if (p > 0 && m_nLastText != kNoText && m_pTextAt[p - 1] == m_nLastText &&
        at - m_nLastText == bytes && m_pText[m_nLastText + bytes - 1] == start[bytes - 1] &&
        std::memcmp(m_pText + m_nLastText, start, bytes) == 0) {
        // The offset difference equals bytes only when the previous entry ends where this one
        // starts. Example: row 4 has 12 bytes at offset 100, and row 5 writes the same 12 bytes at
        // 112. The arena is cut back to 112 and row 5 points to 100.
        m_pFixed->text.Resize(at);
        m_pTextAt[p] = m_nLastText;
        return;
    }
    m_pTextAt[p] = static_cast<std::uint32_t>(at);
    // Kept so that DropLast can step back one entry.
    m_nLastTextBefore = m_nLastText;
    m_nLastText = static_cast<std::uint32_t>(at);
}

// Example: ID "cg123" given as its own name takes 1 + 5 + 1 = 7 bytes: the length byte, the text
// and kSameText.
void CProbeColumns::SetTexts(std::string_view id, std::string_view name) {
    const size_t p = m_nRows - 1;
    // The name is the ID where it is the same text (not merely the same
    // bytes): a format without names gives each probe its ID as its name.
    const bool same = name.data() == id.data() && name.size() == id.size();
    if (id.empty() && name.empty()) {
        // Both texts empty: the row uses the shared entry at offset 0, nothing is written, and
        // m_nLastText is left as it was.
        m_pTextAt[p] = 0;
        return;
    }
    auto head = [](std::string_view t) { return t.size() < kMadeText ? size_t{1} : size_t{5}; };
    const std::uint64_t bytes =
        std::uint64_t{head(id)} + id.size() + (same ? 1 : head(name) + name.size());
    char* const start = TextRoom(bytes);
    char* d = PutText(start, id);
    if (same)
        *d = static_cast<char>(kSameText);
    else
        PutText(d, name);
    KeepText(start, static_cast<size_t>(bytes));
}

// The last hit is tried first, then a linear search. Once there are 0xFFFF texts, a new one gets
// -1, because the numbers are stored in 16 bits.
int CProbeColumns::ChromosomeTextNumber(std::string_view text) {
    SFixed& f = Own();
    std::vector<std::string>& texts = f.chromosomeTexts;
    if (m_nLastChromosomeText < texts.size() && texts[m_nLastChromosomeText] == text)
        return static_cast<int>(m_nLastChromosomeText);
    size_t k = 0;
    while (k < texts.size() && texts[k] != text)
        ++k;
    if (k == texts.size()) {
        if (texts.size() >= 0xFFFF)
            return -1;
        texts.emplace_back(text);
        // emplace_back may have reallocated the vector.
        m_pChromosomeTexts = texts.data();
    }
    m_nLastChromosomeText = k;
    return static_cast<int>(k);
}

// The chromosome number is stored at byte 1 and end at byte 3, both copied with memcpy in native
// order because the arena has no alignment. The name goes at kMadeBytes. On false, nothing has
// been written to the arena.
bool CProbeColumns::SetMadeTexts(std::string_view chromosome, std::int32_t end,
                                 std::string_view name, bool nameIsID) {
    if (chromosome.size() > CProbeText::kMostMadeChromosome ||
        chromosome.find_first_of("\t\r\n") != std::string_view::npos)
        return false;
    const int number = ChromosomeTextNumber(chromosome);
    if (number < 0)
        return false;
    const std::uint64_t bytes =
        kMadeBytes + (nameIsID ? 1 : (name.size() < kMadeText ? 1 : 5) + name.size());
    char* const start = TextRoom(bytes);
    start[0] = static_cast<char>(kMadeText);
    const auto chromosomeNumber = static_cast<std::uint16_t>(number);
    std::memcpy(start + 1, &chromosomeNumber, sizeof chromosomeNumber);
    std::memcpy(start + 3, &end, sizeof end);
    if (nameIsID)
        start[kMadeBytes] = static_cast<char>(kSameText);
    else
        PutText(start + kMadeBytes, name);
    KeepText(start, static_cast<size_t>(bytes));
    return true;
}

// Precondition: at least one row. A row's texts are freed only when they are its own: not offset
// 0, the last entry written, and not shared with the row before. After two drops in a row
// m_nLastText is kNoText, so a further drop leaves its row's texts in the arena.
void CProbeColumns::DropLast() {
    const size_t p = m_nRows - 1;
    SFixed& f = Own();
    const std::uint32_t at = m_pTextAt[p];
    if (at != 0 && at == m_nLastText && (p == 0 || m_pTextAt[p - 1] != at)) {
        // The row's own texts, the last in the arena.
        f.text.Resize(at);
        m_nLastText = m_nLastTextBefore;
        m_nLastTextBefore = kNoText;
    }
    EachRowColumn(p, kResize);
    m_nRows = p;
    Point();
}

// Other's whole arena, its offset-0 entry included, is copied after this table's arena. Its row
// offsets are rebased by textBase. Values and flags are copied using this table's m_nSamples, so
// both tables must have the same count. The limit check throws before any rows are added.
void CProbeColumns::AppendRows(const CProbeColumns& other) {
    if (other.m_nRows == 0)
        return;
    const size_t first = m_nRows;
    const size_t textBase = Own().text.Size();
    const size_t textBytes = other.m_pFixed->text.Size();
    if (textBase + std::uint64_t{textBytes} > m_nTextLimit)
        throw std::length_error("the probe IDs and names take more than " +
                                std::to_string(m_nTextLimit) +
                                " bytes of text, more than a table can hold");
    GrowRows(first + other.m_nRows);
    SFixed& f = *m_pFixed;
    f.text.Resize(textBase + textBytes);
    m_pText = f.text.Data();
    std::memcpy(f.text.Data() + textBase, other.m_pText, textBytes);
    std::memcpy(m_pPos + first, other.m_pPos, other.m_nRows * sizeof(std::int32_t));
    std::memcpy(m_pChr + first, other.m_pChr, other.m_nRows * sizeof(std::int32_t));
    const auto base = static_cast<std::uint32_t>(textBase);
    for (size_t i = 0; i < other.m_nRows; ++i)
        m_pTextAt[first + i] = other.m_pTextAt[i] + base;
    if (m_nSamples > 0) {
        std::memcpy(m_pValues + first * m_nSamples, other.m_pValues,
                    other.m_nRows * m_nSamples * sizeof(float));
        std::memcpy(m_pValid + first * m_nSamples, other.m_pValid, other.m_nRows * m_nSamples);
    }
    // The last entry still ends the arena, so deduplication against it keeps working. The entry
    // before it is not carried over.
    m_nLastText = other.m_nLastText == kNoText ? kNoText : other.m_nLastText + base;
    m_nLastTextBefore = kNoText;
    // The made IDs' chromosome texts by this table's numbers (each row's
    // texts once: only neighbours share them).
    const std::vector<std::string>& theirs = other.m_pFixed->chromosomeTexts;
    if (theirs.empty())
        return;
    // number maps other's chromosome numbers to this table's. Each made entry copied above then
    // gets its number rewritten in place.
    std::vector<std::uint16_t> number(theirs.size());
    for (size_t k = 0; k < theirs.size(); ++k) {
        const int mine = ChromosomeTextNumber(theirs[k]);
        if (mine < 0)
            throw std::length_error("the table's identifiers name more than 65,535 chromosome "
                                    "texts, more than a table can hold");
        number[k] = static_cast<std::uint16_t>(mine);
    }
    for (size_t i = 0; i < other.m_nRows; ++i) {
        const std::uint32_t at = other.m_pTextAt[i];
        // A row whose offset equals the row before shares that entry, which has already been
        // rewritten.
        if ((i > 0 && at == other.m_pTextAt[i - 1]) ||
            static_cast<unsigned char>(other.m_pText[at]) != kMadeText)
            continue;
        std::uint16_t k;
        std::memcpy(&k, other.m_pText + at + 1, sizeof k);
        std::memcpy(f.text.Data() + textBase + at + 1, &number[k], sizeof k);
    }
}

// Point is needed because reserving may move the buffers.
void CProbeColumns::Reserve(size_t rows) {
    Own();
    EachRowColumn(rows, [](CColumnBytes& column, size_t bytes) { column.Reserve(bytes); });
    Point();
}

void CProbeColumns::Trim() {
    // Own comes first, so a copy that shares the fixed columns never has them moved under its
    // cached pointers.
    Own().text.Trim();
    EachRowColumn(m_nRows, [](CColumnBytes& column, size_t) { column.Trim(); });
    Point();
}

// m_nSamples is kept.
void CProbeColumns::Clear() {
    SFixed& f = Own();
    EachRowColumn(0, kResize);
    f.text.Resize(0);
    m_nRows = 0;
    m_nLastText = kNoText;
    m_nLastTextBefore = kNoText;
    f.chromosomeTexts.clear();
    m_nLastChromosomeText = 0;
    Point();
}

// Fixed columns still shared with a copy stay with that copy.
void CProbeColumns::Free() {
    m_pFixed.reset();
    m_values.Free();
    m_valid.Free();
    m_nRows = 0;
    m_nLastText = kNoText;
    m_nLastTextBefore = kNoText;
    Point();
}

CProbeTable::CProbeTable() = default;

CProbeTable::CProbeTable(const CProbeTable& other) = default;
CProbeTable::CProbeTable(CProbeTable&& other) noexcept = default;
CProbeTable& CProbeTable::operator=(CProbeTable&& other) noexcept = default;
CProbeTable::~CProbeTable() = default;

CProbe CProbeTable::AppendProbe() {
    if (m_probes.empty())
        m_probes.SetSamples(m_nSamples > 0 ? static_cast<size_t>(m_nSamples) : 0);
    return m_probes.Append();
}

void CProbeTable::DropLastProbe() {
    m_probes.DropLast();
}

void CProbeTable::FreeProbes() {
    m_probes.Free();
    m_nProbes = 0;
    m_ends.clear();
    // Asks to give m_ends' memory back as well, not just to empty it.
    m_ends.shrink_to_fit();
}

std::string CProbeTable::ChromosomeName(std::int32_t chromosome) const {
    const auto at = m_chromosomeNames.find(chromosome);
    // Falls back to ChromosomeLabel's text when no name is recorded for the number.
    return at != m_chromosomeNames.end() ? at->second : ChromosomeLabel(chromosome);
}
