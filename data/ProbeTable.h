// The probe table: the probes of an input table, in file order, with one
// value and one measured/missing flag per sample.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <iosfwd>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "data/TableFormat.h"

class CTableWriter;
class CProbeTextStore;

// A probe text (ID or name): one pointer into the text store of a table,
// which keeps each text's length in front of its bytes. Copies of a table
// share that store, so copying a probe copies the pointer only.
class CProbeText {
public:
    // The empty text.
    CProbeText();
    // A text made by CProbeTextStore::Add.
    explicit CProbeText(const char* stored) : m_p(stored) {}

    std::string_view View() const {
        const auto last = static_cast<unsigned char>(m_p[-1]);
        if (last != kLongMark)
            return {m_p, last};
        std::uint32_t size;
        std::memcpy(&size, m_p - 1 - sizeof size, sizeof size);
        return {m_p, size};
    }
    operator std::string_view() const { return View(); }
    size_t size() const { return View().size(); }
    bool empty() const { return View().empty(); }
    friend bool operator==(const CProbeText& a, std::string_view b) { return a.View() == b; }
    friend bool operator==(const CProbeText& a, const CProbeText& b) {
        return a.View() == b.View();
    }

    // Texts of this many bytes or more keep a 32-bit length before the mark.
    static constexpr unsigned char kLongMark = 0xFF;

private:
    const char* m_p;
};
std::ostream& operator<<(std::ostream& out, const CProbeText& text);

// A large block of a table's stores. Blocks of 2 MiB and more are mapped on
// their own and marked for transparent huge pages (where the system offers
// them on request), so that filling a large table costs one page fault per
// 2 MiB instead of one per 4 KiB; smaller blocks come from the heap.
struct SStoreBlockFree {
    size_t bytes = 0;
    void operator()(void* p) const;
};
template <typename T> using TStoreBlock = std::unique_ptr<T[], SStoreBlockFree>;
// Room for count objects of size bytes each, not initialised.
void* AllocateStoreBlock(size_t bytes, SStoreBlockFree* free);
template <typename T> TStoreBlock<T> MakeStoreBlock(size_t count) {
    SStoreBlockFree free;
    void* p = AllocateStoreBlock(count * sizeof(T), &free);
    return TStoreBlock<T>(static_cast<T*>(p), free);
}

// Sets the process's allocator up for large tables: memory of a megabyte or
// so and more is mapped on its own and handed back to the system when
// freed, instead of being kept for later use. A Calculate run frees the
// threads' working memory before it copies the result table, and the peak
// memory of a large table depends on that memory being gone. Programs call
// it once, at the start; it does nothing where the allocator has no such
// setting.
void SetUpAllocatorForLargeTables();

// One array of a probe: a value or a flag per sample, in sample order. The
// table knows the sample count and keeps a probe's values and flags side by
// side in its store, so a pointer is all a probe holds.
template <typename T> class CProbeArray {
public:
    T& operator[](size_t sample) const { return m_p[sample]; }
    T* data() const { return m_p; }

private:
    friend class CProbeTable;
    friend class CProbeArena;
    T* m_p = nullptr;
};

// One probe row: a slot in a table, which owns its texts, values and flags.
// Kept small, as a large table holds millions of them (twice while a
// Calculate run keeps its result table).
class CProbe {
public:
    CProbeText m_strID;
    CProbeText m_strName;
    std::int32_t m_nPos = 0;
    std::int32_t m_nChr = 0;
    // One value and one flag (1 measured, 0 missing) per sample.
    CProbeArray<float> m_values;
    CProbeArray<std::uint8_t> m_valid;
};

// The block sizes of a table's probe and value stores, shared by the loading
// threads' own stores: blocks start small, so that a small table stays small,
// and double up to 4 MiB, whole huge pages. Blocks of kMappedStoreBlock
// bytes and more are mapped on their own, for huge pages.
inline constexpr size_t kFirstStoreProbes = 64;
inline constexpr size_t kMostStoreProbes = (size_t{4} << 20) / sizeof(CProbe);
inline constexpr size_t kStoreFloatsPerBlock = size_t{1} << 20;
inline constexpr size_t kMappedStoreBlock = size_t{1} << 21;

// The data set: probes in file order and the sample names. The table holds
// what was read and knows no reader: the loader (load/LoadProbeTable.h)
// fills a new table through the building functions below.
class CProbeTable {
public:
    CProbeTable();
    // A deep copy of the probes' numbers, ends, values and flags; the probe
    // texts are shared with other (they never change).
    CProbeTable(const CProbeTable& other);
    CProbeTable(CProbeTable&& other) noexcept;
    CProbeTable& operator=(CProbeTable&& other) noexcept;
    CProbeTable& operator=(const CProbeTable&) = delete;
    virtual ~CProbeTable();

    // The end position of probe p: the end of its bin where the input format
    // gives one, its position otherwise.
    std::int32_t EndPosition(size_t p) const {
        return m_ends.empty() ? m_probes[p]->m_nPos : m_ends[p];
    }

    // Writes the table in the input layout (see StepWriter.cpp), with the
    // #Amp and #Del columns when penetrance is set. True only when the whole
    // file was written and closed; false when it cannot be opened or a write
    // fails. With jobs > 1, up to that many threads format the rows (see
    // below); the file is the same for any number.
    bool WriteStepFile(const std::string& path, bool penetrance, int jobs = 1) const;
    // The same, to an open writer; finishes it but leaves the commit to the
    // caller (a run publishes all its files together). Lets tests inject
    // failures. The rows are formatted in chunks of chunkRows rows (0: about
    // half a megabyte of text each) by up to jobs threads, the calling one
    // among them, and written in order by the calling thread; a few chunks
    // per thread are held at a time. A failed write stops all threads before
    // it returns.
    bool WriteStepFile(CTableWriter& writer, bool penetrance, int jobs = 1,
                       size_t chunkRows = 0) const;
    // The same bytes, written field by field, row by row: the plain form,
    // kept to check the chunked writer against.
    bool WriteStepFileRowByRow(CTableWriter& writer, bool penetrance) const;

    // The name the input gave chromosome number chromosome (a probe's m_nChr,
    // a run's chromosome): the text of its chromosome column as written
    // by the other formats ("chr1", "chrX", a dog's "chr23"); for a Levelmap
    // table, whose chromosome column holds numbers, and for a number without
    // a name, the number as the SEG file has always spelled it ("X" for 23,
    // "Y" for 24, otherwise the number).
    std::string ChromosomeName(std::int32_t chromosome) const;

    // Building a new table (m_nSamples set first). AppendProbe: a new probe
    // with missing values in the table's own stores; DropLastProbe gives back
    // the one it made last (nothing was made since). AdoptStores takes over
    // blocks of probes and values filled elsewhere (a loading thread's
    // stores), whose probes the caller lists in m_probes itself. SetTexts:
    // the store of the probes' texts, shared with copies of the table.
    // FreeProbes leaves the table without probes, ends and texts.
    CProbe& AppendProbe();
    void DropLastProbe();
    void AdoptStores(std::vector<TStoreBlock<CProbe>>& probes,
                     std::vector<TStoreBlock<float>>& values);
    void SetTexts(std::shared_ptr<const CProbeTextStore> texts);
    void FreeProbes();

    // The probes in table order; the table owns them (in m_probeStore).
    std::vector<CProbe*> m_probes;
    std::vector<std::string> m_sampleNames;
    int m_nProbes = 0;
    int m_nSamples = 0;
    // The format the rows came in: whether they are bins with ends, and
    // which columns the files for other tools take from them.
    EInputFormat m_format = EInputFormat::Levelmap;
    // One end position per probe where the format gives bins with ends
    // (cnvkit, GATK, QDNAseq); empty otherwise, so that a table without ends
    // costs nothing more. Read it through EndPosition.
    std::vector<std::int32_t> m_ends;
    // One read depth and one weight per probe where the format gives them
    // (cnvkit's depth and weight columns; NaN where a field is no number);
    // empty otherwise, and for a table joined from several files.
    std::vector<float> m_binDepths;
    std::vector<float> m_binWeights;
    // The input's own names of its chromosomes, by the numbers the engine
    // uses (read them through ChromosomeName). Numbers without an entry have
    // no name of their own. The numbers are those of the Levelmap table (1..,
    // X 23, Y 24), except where an input names X or Y beside a numbered
    // chromosome 23 or 24 (a dog's chr23 and chrX): X and Y then take the
    // numbers after its highest numbered chromosome, so that no two
    // chromosomes share a number.
    std::map<std::int32_t, std::string> m_chromosomeNames;
    // The SAM-style header lines ("@HD", "@SQ", "@RG") before the header of a
    // GATK file, without line feeds; empty otherwise.
    std::vector<std::string> m_headerLines;

private:
    // The probes and their sample values live in few large allocations: a
    // million probes cost a million small allocations otherwise, and on
    // large tables the memory itself is what costs the time.
    std::vector<TStoreBlock<CProbe>> m_probeStore;
    size_t m_nProbeSlotsFree = 0;
    CProbe* m_pNextProbe = nullptr;
    std::vector<TStoreBlock<float>> m_sampleBlocks;
    size_t m_nBlockFree = 0;
    float* m_pBlockNext = nullptr;
    // The probe texts; shared with copies of the table.
    std::shared_ptr<const CProbeTextStore> m_pTexts;
};

// Where a table keeps its probe texts: few large blocks, filled once while
// loading and never changed after.
class CProbeTextStore {
public:
    CProbeTextStore();
    ~CProbeTextStore();
    CProbeTextStore(const CProbeTextStore&) = delete;
    CProbeTextStore& operator=(const CProbeTextStore&) = delete;
    // Keeps a copy of text; the empty text takes no room.
    CProbeText Add(std::string_view text);
    // Takes over the blocks of other (and so the texts it made), leaving it
    // empty; where this store adds its next texts does not change.
    void Adopt(CProbeTextStore& other);

private:
    std::vector<TStoreBlock<char>> m_blocks;
    char* m_pNext = nullptr;
    size_t m_nFree = 0;
    size_t m_nUsed = 0; // bytes in all blocks
};
