// The probe table: the probes of an input table, in file order, with one
// value and one measured/missing flag per sample.
#pragma once

#include <charconv>
#include <cstddef>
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

// Writes "chromosome:start-end", the identifier the loader makes for a bin
// of a format without one, at d, which has room for chromosome.size() + 24
// bytes; returns the end of what it wrote.
inline char* SpellPlaceID(char* d, std::string_view chromosome, std::int32_t start,
                          std::int32_t end) {
    d += chromosome.copy(d, chromosome.size());
    *d++ = ':';
    d = std::to_chars(d, d + 11, start).ptr;
    *d++ = '-';
    return std::to_chars(d, d + 11, end).ptr;
}

// A probe text (ID or name): a view of bytes kept by a table (or by a
// CProbeTextStore), which stay where they are while the table lives and
// after its loading has ended; or an identifier a table makes from a bin's
// place ("CHROM:START-END", where the loader would have kept those very
// bytes), which the text spells into room of its own: a view of it lasts as
// long as the text.
class CProbeText {
public:
    // The empty text.
    CProbeText() = default;
    explicit CProbeText(std::string_view text) : m_text(text) {}
    // "chromosome:start-end" (chromosome at most kMostMadeChromosome bytes).
    CProbeText(std::string_view chromosome, std::int32_t start, std::int32_t end)
        : m_text(chromosome), m_nStart(start), m_nEnd(end), m_bMade(true) {}
    CProbeText(const CProbeText& other)
        : m_text(other.m_text), m_nStart(other.m_nStart), m_nEnd(other.m_nEnd),
          m_bMade(other.m_bMade) {}
    CProbeText& operator=(const CProbeText& other) {
        m_text = other.m_text;
        m_nStart = other.m_nStart;
        m_nEnd = other.m_nEnd;
        m_bMade = other.m_bMade;
        return *this;
    }

    std::string_view View() const { return m_bMade ? Make() : m_text; }
    operator std::string_view() const { return View(); }
    size_t size() const { return View().size(); }
    bool empty() const { return View().empty(); }
    // Made from a place (its bytes are this text's own).
    bool Made() const { return m_bMade; }
    friend bool operator==(const CProbeText& a, std::string_view b) { return a.View() == b; }
    friend bool operator==(const CProbeText& a, const CProbeText& b) {
        return a.View() == b.View();
    }

    static constexpr size_t kMostMadeChromosome = 40;

private:
    std::string_view Make() const {
        const char* const d = SpellPlaceID(m_made, m_text, m_nStart, m_nEnd);
        return {m_made, static_cast<size_t>(d - m_made)};
    }

    std::string_view m_text;
    std::int32_t m_nStart = 0;
    std::int32_t m_nEnd = 0;
    bool m_bMade = false;
    // The made text: the chromosome, ':', two numbers of up to 11 bytes and
    // '-'.
    mutable char m_made[kMostMadeChromosome + 24];
};
std::ostream& operator<<(std::ostream& out, const CProbeText& text);

// A large block of memory. Blocks of 2 MiB and more are mapped on their own
// and marked for transparent huge pages (where the system offers them on
// request), so that filling a large block costs one page fault per 2 MiB
// instead of one per 4 KiB; smaller blocks come from the heap.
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
inline constexpr size_t kMappedStoreBlock = size_t{1} << 21;

// Sets the process's allocator up for large tables: memory of a megabyte or
// so and more is mapped on its own and handed back to the system when
// freed, instead of being kept for later use. A Calculate run frees the
// threads' working memory before it builds its result, and the peak memory
// of a large table depends on that memory being gone. Programs call it
// once, at the start; it does nothing where the allocator has no such
// setting.
void SetUpAllocatorForLargeTables();

// One growable column of plain values (a number per probe, or per probe and
// sample). Small columns live on the heap; from a megabyte on a column is
// mapped on its own, for huge pages, and grows by moving its pages (mremap),
// never by copying them, so that a column that doubles its room holds its
// filled pages once. Room past the size is not touched, and so takes no
// memory.
class CColumnBytes {
public:
    CColumnBytes() = default;
    CColumnBytes(const CColumnBytes& other);
    CColumnBytes(CColumnBytes&& other) noexcept;
    CColumnBytes& operator=(CColumnBytes&& other) noexcept;
    CColumnBytes& operator=(const CColumnBytes&) = delete;
    ~CColumnBytes();

    char* Data() const { return m_p; }
    size_t Size() const { return m_nSize; }
    // Room for at least bytes bytes in all.
    void Reserve(size_t bytes);
    // size bytes, the new ones not initialised.
    void Resize(size_t bytes) {
        if (bytes > m_nCapacity)
            Grow(bytes);
        m_nSize = bytes;
    }
    // Gives back the memory past the size: a mapped column's touched pages
    // there, a heap column's room where it is much.
    void Trim();
    void Free();

private:
    void Grow(size_t bytes);
    void Move(size_t capacity);
    char* m_p = nullptr;
    size_t m_nSize = 0;
    size_t m_nCapacity = 0;
    bool m_bMapped = false;
};

// One array of a probe: a value or a flag per sample, in sample order.
template <typename T> class CProbeArray {
public:
    CProbeArray() = default;
    explicit CProbeArray(T* p) : m_p(p) {}
    T& operator[](size_t sample) const { return m_p[sample]; }
    T* data() const { return m_p; }

private:
    T* m_p = nullptr;
};

// One probe row of a table: a view of the row in the table's columns, made
// where it is used (table.m_probes[p]) and read and written through; it
// holds no memory of its own. Positions, chromosomes, values and flags are
// read and written in place; the texts are read only (a loader sets them
// with CProbeColumns::SetTexts). A view stays valid while its table lives
// and gains no rows (a table being loaded may move its columns as it grows).
class CProbe {
public:
    CProbe(CProbeText id, CProbeText name, std::int32_t& pos, std::int32_t& chr, float* values,
           std::uint8_t* valid)
        : m_strID(id), m_strName(name), m_nPos(pos), m_nChr(chr), m_values(values), m_valid(valid) {
    }

    const CProbeText m_strID;
    const CProbeText m_strName;
    std::int32_t& m_nPos;
    std::int32_t& m_nChr;
    // One value and one flag (1 measured, 0 missing) per sample.
    const CProbeArray<float> m_values;
    const CProbeArray<std::uint8_t> m_valid;

    // A view reads like the pointer the rows once were: probe->m_nPos.
    const CProbe* operator->() const { return this; }
    CProbe operator*() const { return *this; }
};

// The probes of a table, column by column: positions and chromosomes
// (int32 each), one 32-bit offset per probe into one text arena that holds
// the probe's ID and name together (a row whose texts are the row before's
// shares its bytes; a name that is its ID is kept once), and the values
// and measured flags, probe by probe (probe p's samples at p * samples).
// Nothing is allocated per row. A copy shares the positions, chromosomes
// and texts, which never change once the table is loaded, and copies the
// values and flags; a copy that gains rows takes its own columns first.
class CProbeColumns {
public:
    CProbeColumns();
    CProbeColumns(const CProbeColumns& other);
    CProbeColumns(CProbeColumns&& other) noexcept;
    CProbeColumns& operator=(CProbeColumns&& other) noexcept;
    CProbeColumns& operator=(const CProbeColumns&) = delete;
    ~CProbeColumns();

    size_t size() const { return m_nRows; }
    bool empty() const { return m_nRows == 0; }
    CProbe operator[](size_t p) const {
        return CProbe(ID(p), Name(p), m_pPos[p], m_pChr[p], m_pValues + p * m_nSamples,
                      m_pValid + p * m_nSamples);
    }
    CProbe back() const { return (*this)[m_nRows - 1]; }
    // Probe p's texts (a made one lasts as long as the returned text).
    CProbeText ID(size_t p) const {
        const unsigned char* d = TextAt(p);
        if (*d == kMadeText)
            return MadeID(d, p);
        const size_t length = TextLength(d);
        return CProbeText({reinterpret_cast<const char*>(d), length});
    }
    CProbeText Name(size_t p) const {
        const unsigned char* d = TextAt(p);
        if (*d == kMadeText) {
            if (d[kMadeBytes] == kSameText)
                return MadeID(d, p);
            d += kMadeBytes;
            const size_t length = TextLength(d);
            return CProbeText({reinterpret_cast<const char*>(d), length});
        }
        const size_t idLength = TextLength(d);
        if (*(d + idLength) == kSameText)
            return CProbeText({reinterpret_cast<const char*>(d), idLength});
        d += idLength;
        const size_t length = TextLength(d);
        return CProbeText({reinterpret_cast<const char*>(d), length});
    }

    // The columns themselves, for loops over many rows.
    std::int32_t* Positions() const { return m_pPos; }
    std::int32_t* Chromosomes() const { return m_pChr; }
    float* Values() const { return m_pValues; }
    std::uint8_t* Flags() const { return m_pValid; }
    size_t Samples() const { return m_nSamples; }

    class const_iterator {
    public:
        using value_type = CProbe;
        using difference_type = std::ptrdiff_t;
        const_iterator(const CProbeColumns* rows, size_t p) : m_rows(rows), m_p(p) {}
        CProbe operator*() const { return (*m_rows)[m_p]; }
        const_iterator& operator++() {
            ++m_p;
            return *this;
        }
        bool operator==(const const_iterator& other) const { return m_p == other.m_p; }

    private:
        const CProbeColumns* m_rows;
        size_t m_p;
    };
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, m_nRows}; }

    // Building (a loader's). SetSamples first, while there are no rows.
    // Append: a new row, its texts empty, its values missing (zeroed), or
    // not initialised where initialise is false (the caller writes every
    // one). SetTexts gives the row appended last its ID and name (a name
    // that is the ID's text itself, the same bytes at the same place, is
    // kept once and read back at the ID's place); DropLast
    // gives back the row appended last. AppendRows appends the rows of
    // other (the same sample count) in order.
    void SetSamples(size_t samples);
    CProbe Append(bool initialise = true);
    void SetTexts(std::string_view id, std::string_view name);
    // The same for an ID that is "chromosome:position-end" of the row, with
    // position and end spelled as plain numbers: kept as the place (the
    // chromosome's text once per table), made when it is read. The name is
    // the ID itself where nameIsID. False, and nothing set, where the
    // chromosome text is longer than CProbeText::kMostMadeChromosome bytes,
    // holds a tab, CR or LF, or the table has 65,535 such texts already.
    bool SetMadeTexts(std::string_view chromosome, std::int32_t end, std::string_view name,
                      bool nameIsID);
    void DropLast();
    void AppendRows(const CProbeColumns& other);
    // Room for rows rows in every column.
    void Reserve(size_t rows);
    // Gives back the memory the columns hold past their rows (see
    // CColumnBytes::Trim).
    void Trim();
    // No rows; keeps the room (Free: and gives it back).
    void Clear();
    void Free();
    // The bytes of text the table may hold (the offsets are 32-bit);
    // a smaller limit only for tests.
    void SetTextLimit(std::uint64_t bytes) { m_nTextLimit = bytes; }
    static constexpr std::uint64_t kMostTextBytes = std::uint64_t{0xFFFFFFFF};

private:
    // A text's length: one byte below kMadeText, else kLongText and four
    // bytes of length; the name's place holds kSameText where the name is
    // the ID. An ID made from the place: kMadeText, the number of its
    // chromosome's text (2 bytes) and the end (4), kMadeBytes in all.
    static constexpr unsigned char kLongText = 0xFF;
    static constexpr unsigned char kSameText = 0xFE;
    static constexpr unsigned char kMadeText = 0xFD;
    static constexpr size_t kMadeBytes = 7;
    CProbeText MadeID(const unsigned char* d, size_t p) const {
        std::uint16_t chromosome;
        std::int32_t end;
        std::memcpy(&chromosome, d + 1, sizeof chromosome);
        std::memcpy(&end, d + 3, sizeof end);
        return CProbeText(m_pChromosomeTexts[chromosome], m_pPos[p], end);
    }
    const unsigned char* TextAt(size_t p) const {
        return reinterpret_cast<const unsigned char*>(m_pText) + m_pTextAt[p];
    }
    static size_t TextLength(const unsigned char*& d) {
        const unsigned char first = *d++;
        if (first < kMadeText)
            return first;
        std::uint32_t length;
        std::memcpy(&length, d, sizeof length);
        d += sizeof length;
        return length;
    }
    static char* PutText(char* d, std::string_view text);
    // Room for a row's texts of bytes bytes at the end of the arena, and
    // keeping them (or the row before's, where they are the same bytes).
    char* TextRoom(std::uint64_t bytes);
    void KeepText(char* start, size_t bytes);
    // The number of a chromosome text, added where it is new; -1 where the
    // table holds the most already.
    int ChromosomeTextNumber(std::string_view text);

    // The columns a copy shares.
    struct SFixed {
        CColumnBytes pos;
        CColumnBytes chr;
        CColumnBytes textAt;
        CColumnBytes text;
        // The chromosome texts of made IDs.
        std::vector<std::string> chromosomeTexts;
    };
    // Takes columns of its own before a change.
    SFixed& Own();
    void Point();
    void GrowRows(size_t rows);
    // Calls f(column, bytes) for each column with a number per row or per
    // row and sample, bytes being its size for rows rows.
    template <typename F> void EachRowColumn(size_t rows, F f);

    std::shared_ptr<SFixed> m_pFixed;
    CColumnBytes m_values;
    CColumnBytes m_valid;
    size_t m_nRows = 0;
    size_t m_nSamples = 0;
    // Where the last texts in the arena start (they run to its end), and
    // where the ones before them did; kNoText: not known.
    static constexpr std::uint32_t kNoText = 0xFFFFFFFF;
    std::uint32_t m_nLastText = kNoText;
    std::uint32_t m_nLastTextBefore = kNoText;
    std::uint64_t m_nTextLimit = kMostTextBytes;
    // The chromosome text of the last made ID.
    size_t m_nLastChromosomeText = 0;
    // The columns' data, kept at hand.
    std::int32_t* m_pPos = nullptr;
    std::int32_t* m_pChr = nullptr;
    std::uint32_t* m_pTextAt = nullptr;
    const char* m_pText = nullptr;
    const std::string* m_pChromosomeTexts = nullptr;
    float* m_pValues = nullptr;
    std::uint8_t* m_pValid = nullptr;
};

// The data set: probes in file order and the sample names. The table holds
// what was read and knows no reader: the loader (load/LoadProbeTable.h)
// fills a new table through the building functions below.
class CProbeTable {
public:
    CProbeTable();
    // A copy of the values and flags; the probes' positions, chromosomes and
    // texts are shared with other (they never change once it is loaded).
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
    // with missing values; DropLastProbe gives back the one it made last
    // (nothing was made since); the texts of the probe made last are set
    // with m_probes.SetTexts. FreeProbes leaves the table without probes and
    // ends.
    CProbe AppendProbe();
    void DropLastProbe();
    void FreeProbes();

    // The probes in table order, in columns (see CProbeColumns):
    // m_probes[p] is a view of probe p.
    CProbeColumns m_probes;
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
};

// A store of texts that stay where they are: few large blocks, filled
// while loading (the texts a loader keeps before it sets a probe's).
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
