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

#include "data/LoadWarnings.h"
#include "data/formats/InputFormat.h"

class CTableReader;
class CTableWriter;
class CProbeTextStore;
class CProbeTableBuilder;
class CRowReader;
namespace data_lines {
struct SLineNotes;
}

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

// The data set: probes in file order and the sample names.
class CProbeTable {
public:
    CProbeTable();
    // A deep copy of the probes' numbers, ends, values and flags; the probe texts
    // are shared with other (they never change). The chromosome-run cursor
    // and the load's report are not copied.
    CProbeTable(const CProbeTable& other);
    CProbeTable& operator=(const CProbeTable&) = delete;
    virtual ~CProbeTable();

    // Loads the input file at path into this new, empty table: a Levelmap
    // table or one of the other formats (InputFormat.h), plain or
    // gzip-compressed, read as m_loadFormat says (Auto: as its first lines
    // show). False when the file cannot be opened, is no regular file, holds
    // no line, is UTF-16 or UTF-32 text, has a header of fewer than 5 fields
    // (a Levelmap table) or not the columns of its format, has a line longer
    // than m_nMaxLineLength, or cannot be read to its end; the table then
    // holds no probes and m_loadError tells why. Odd input that loads is
    // recorded in m_warnings.
    bool Load(const std::string& path);
    // Loads several files as one table (one path: the same as above): each
    // is loaded as above and their rows are joined by chromosome, start and
    // end, over the union of all rows (see TableJoin.h); the samples follow
    // in the order of the files. False when a file fails to load
    // (m_strErrorFile names it).
    bool Load(const std::vector<std::string>& paths);

    // What Load would find in the file at path, told without loading it: its
    // format (read as Load reads it, with m_loadFormat), its samples, and
    // its data rows, counted up to kSurveyBytes of the file and estimated
    // from the share of the file read beyond that. False, with m_loadError
    // set as Load sets it, where Load would fail on the file's first lines.
    struct SSurvey {
        EInputFormat format = EInputFormat::Levelmap;
        std::int64_t rows = 0;
        int samples = 0;
        bool estimated = false;       // rows estimated, not counted
        std::int64_t fileBytes = 0;   // the file's size
        std::int64_t longestLine = 0; // of the lines read
    };
    static constexpr std::int64_t kSurveyBytes = std::int64_t{256} << 10;
    bool Survey(const std::string& path, SSurvey* survey);

    // The end position of probe p: the end of its bin where the input format
    // gives one, its position otherwise.
    std::int32_t EndPosition(size_t p) const {
        return m_ends.empty() ? m_probes[p]->m_nPos : m_ends[p];
    }

    // Writes the table in the input layout (see the .cpp), with the #Amp and
    // #Del columns when penetrance is set. True only when the whole file was
    // written and closed; false when it cannot be opened or a write fails.
    // With jobs > 1, up to that many threads format the rows (see below);
    // the file is the same for any number.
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

    // The noise estimate of sample (0-based): the interquartile range of the
    // differences of neighbouring measured values on one chromosome (missing
    // values are passed over), divided by 1.35 * sqrt(2); 0.0 when there is
    // no such pair.
    float EstimateNoise(int sample) const;

    // Chromosome-run cursor: ResetRuns, then NextRun until it returns false.
    void ResetRuns();
    // The table indices of the first and last probe of the next run and its
    // chromosome; false, leaving them untouched, when the table is exhausted.
    bool NextRun(int& first, int& last, int& chromosome);

    // Appends a new probe with missing values, stored in the table.
    CProbe& AppendProbe();

    // The name the input gave chromosome number chromosome (a probe's m_nChr,
    // a run's chromosome): the text of its chromosome column as written
    // by the other formats ("chr1", "chrX", a dog's "chr23"); for a Levelmap
    // table, whose chromosome column holds numbers, and for a number without
    // a name, the number as the SEG file has always spelled it ("X" for 23,
    // "Y" for 24, otherwise the number).
    std::string ChromosomeName(std::int32_t chromosome) const;

    // The probes in table order; the table owns them (in m_probeStore).
    std::vector<CProbe*> m_probes;
    std::vector<std::string> m_sampleNames;
    int m_nProbes = 0;
    int m_nSamples = 0;
    int m_nNextProbe = 0;
    int m_nRunChr = -1;
    // The cursor has handed out the table's last run.
    bool m_bRunsDone = true;

    // Set by Load: data lines with fewer fields than the header, whose absent
    // fields were read as empty, and the reason of a failed load.
    int m_nShortLines = 0;
    ELoadError m_loadError = ELoadError::None;
    // The line a failed load stopped at (LineTooLong), 0 otherwise.
    std::int64_t m_nErrorLine = 0;
    // The longest line Load takes, in bytes.
    size_t m_nMaxLineLength = size_t{256} << 20;
    // Threads Load may use on a large file: 0 one per core, 1 reads the file
    // line by line on the calling thread. More than the cores are not used.
    int m_nLoadJobs = 0;
    // Bytes per chunk of the load on several threads; 0 the built-in size.
    // Tests set a few bytes so that small files take that path too; the
    // thread count is then used as given, even beyond the cores.
    size_t m_nLoadChunkBytes = 0;
    // Set by Load: how many lines after the header were read in chunks on
    // several threads (the rest were read line by line).
    std::int64_t m_nChunkedLines = 0;
    // Set by Load: the threads that read chunks (0: none, the file was read
    // line by line).
    int m_nLoadThreads = 0;
    // The odd input of the load, one record per kind that occurred (worded
    // by LoadWarningTexts).
    std::vector<SLoadWarning> m_warnings;
    // Told how far Load has come: the bytes of the file read so far and the
    // file's size, now and then while it reads (about every megabyte) and
    // once when a load has read its file to the end. Called on the thread of
    // Load or on one of its loading threads, one call at a time, the bytes
    // never going down, also while the lines after an end-of-data line are
    // passed over. Empty: nothing is told. Not copied with the table. It may
    // throw to stop the load (the window's Exit does): Load then passes the
    // exception on, between two chunks, and the table is to be dropped.
    std::function<void(std::int64_t done, std::int64_t total)> m_onLoadProgress;

    // How Load reads the file: Auto tells the format from its first lines.
    EInputFormat m_loadFormat = EInputFormat::Auto;
    // The least read depth of a sequencing bin whose format gives one
    // (cnvkit's depth column): a bin below it, or of depth 0, is read as
    // missing. kRelativeMinDepth (the default): a bin of depth 0, or of a
    // depth below a share of the median depth of its kind, is read as
    // missing (DropThinBins, BinCoverage.h).
    float m_fMinDepth = kRelativeMinDepth;
    // Set by Load: the sample values read as missing because their bin had
    // no coverage (see SInputLayout::lowCoverageMark), summed over the files.
    std::int64_t m_nLowCoverage = 0;
    // What cuts its fields: 0 the header line tells (a tab, or a comma when
    // it holds no tab but a comma), or ',' for a comma-separated file.
    char m_loadSeparator = 0;
    // Set by Load: the separator of the file read ('\t' or ',').
    char m_separator = '\t';
    // Set by Load: the format read (that of the first file when several were
    // joined), whether a file was gzip-compressed, and how many files.
    EInputFormat m_format = EInputFormat::Levelmap;
    bool m_bCompressed = false;
    int m_nInputFiles = 0;
    // Set by a failed Load: the file it failed on when several were given
    // (empty otherwise), and what the reason needs besides m_loadError (the
    // columns a format's header lacks).
    std::string m_strErrorFile;
    std::string m_strErrorDetail;
    // One end position per probe where the format gives bins with ends
    // (cnvkit, GATK, QDNAseq); empty otherwise, so that a table without ends
    // costs nothing more. Read it through EndPosition.
    std::vector<std::int32_t> m_ends;
    // Set by Load: one read depth and one weight per probe where the format
    // gives them (cnvkit's depth and weight columns; NaN where a field is no
    // number); empty otherwise, and for a table joined from several files.
    std::vector<float> m_binDepths;
    std::vector<float> m_binWeights;
    // Set by Load: the input's own names of its chromosomes, by the numbers
    // the engine uses (read them through ChromosomeName). Numbers without an
    // entry have no name of their own. The numbers are those of the Levelmap
    // table (1.., X 23, Y 24), except where an input names X or Y beside a
    // numbered chromosome 23 or 24 (a dog's chr23 and chrX): X and Y then
    // take the numbers after its highest numbered chromosome, so that no
    // two chromosomes share a number.
    std::map<std::int32_t, std::string> m_chromosomeNames;
    // Set by Load: the SAM-style header lines ("@HD", "@SQ", "@RG") before
    // the header of a GATK file, without line feeds; empty otherwise.
    std::vector<std::string> m_headerLines;

private:
    friend class CProbeTableBuilder;
    friend bool ReadFinalReport(CProbeTable& table, CTableReader& reader, std::int64_t fileSize);
    void FreeProbes();
    // Gives back the probe AppendProbe made last (nothing was made since).
    void DropLastProbe();
    // Opens the reader on path and reads its first line (OpenTableFile);
    // false with m_loadError set when that fails.
    bool OpenInput(CTableReader& reader, const std::string& path);
    // The layout of the file the reader is open on, at its first line, as
    // m_loadFormat asks; leaves the reader on the header's line (*headerLine).
    bool ReadLayout(CTableReader& reader, const std::string& path, SInputLayout* layout,
                    std::int64_t* headerLine);
    // Reads the data lines after the header through rows. A large file is
    // read in chunks on several threads as far as that can be done (see
    // ParallelLoad.cpp), the rest line by line.
    bool ReadData(CTableReader& reader, const CRowReader& rows, std::int64_t headerLine);
    // Adds the warnings of a table that has loaded: about the sample names
    // of the header on headerLine (sampleColumns: each sample's 0-based
    // column; empty: the Levelmap table's, from column 4 on) and a table
    // without probes.
    void NoteLoaded(std::int64_t headerLine, const std::vector<int>& sampleColumns);
    // Gives X and Y of a loaded table their numbers (see m_chromosomeNames)
    // and keeps the chromosome names the rows gave (noted in notes).
    void NameChromosomes(data_lines::SLineNotes& notes);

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
    // The size of the file Load reads, for m_onLoadProgress.
    std::int64_t m_nLoadSize = 0;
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

// Opens the table file at path with reader (whose line limit the caller
// set) as Load does: None when it is open on the header line (read and split,
// the data lines next); otherwise why not (a folder, pipe or device, a file
// that cannot be opened, is empty, is UTF-16 or UTF-32 text, or whose header
// line cannot be read; *errorLine is 1 when that line is too long, 0
// otherwise). The header's field count is left to the caller.
ELoadError OpenTableFile(CTableReader& reader, const std::string& path, std::int64_t* errorLine);

// Replaces every tab, CR and LF in the table's sample names and probe texts
// by a space (the output files are tab-separated lines), and notes how many
// names held one (NameBreaks).
void NoteNameBreaks(CProbeTable& table);
// Notes, as warnings of the table, chromosomes whose rows come back after
// another chromosome's, bins that begin inside the bin before them, and bins
// that end before they start, each with its count and first data row.
void NoteProbeOrder(CProbeTable& table);
// Adds to table's warnings its empty sample names and the names that an
// earlier sample has already, as found in the header on headerLine
// (sampleColumns: each sample's 0-based column; empty: the Levelmap table's,
// from column 4 on). joined: the table joins several files, whose samples
// are told by their numbers, and whose empty names each file has told of.
void NoteSampleNames(CProbeTable& table, std::int64_t headerLine,
                     const std::vector<int>& sampleColumns, bool joined);

// A chromosome run: table indices first .. last (inclusive), and chromosome.
struct SChromosomeRun {
    int first;
    int last;
    int chromosome;
};

// Every run that ResetRuns and NextRun yield, in order, computed once.
std::vector<SChromosomeRun> ChromosomeRuns(const CProbeTable& table);
