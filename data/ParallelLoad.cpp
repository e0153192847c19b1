// The load of a large input table on several threads.
//
// The data part of the file is cut into chunks of a fixed number of bytes,
// each moved forward to a place where a line surely starts: after an LF, or
// after a CR that is followed by neither a CR nor an LF. (Every LF ends a
// line, alone or after a run of CRs; a CR followed by another byte ends a line
// on its own. A place after a CR that is followed by a CR may start a line
// too, but telling needs the bytes after it, so no chunk starts there.) So
// every thread can find its chunk's first line from the chunk's own bytes.
//
// Each thread reads its chunks with reads at offsets, cuts the lines as the
// line reader does, and reads them into probes kept in its own stores. The
// chunks are joined in file order: their probes appended to the table, their
// notes added with their line numbers moved on, and the positions compared
// across the joint. The chunks read ahead of the join are bounded, and so is
// the memory besides the table.
//
// Every line starts outside quotes, so a line is split on its own: a line
// with a double quote by the line reader's own splitting, any other by a plain
// cut at every tab.
//
// Whatever a chunk cannot read exactly as the line reader would is left to the
// line reader, from the start of that chunk to the end of the file: a line
// longer than the longest taken (the line reader reports it), a failed read, a
// chunk that does not start where the one before ended (the file changed
// while being read). The end-of-data line stops the join too; the line reader
// then counts the lines after it.
#include "data/ProbeTable.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "data/ChunkedFile.h"
#include "data/DataLines.h"
#include "data/TableReader.h"
#include "engine/HugePages.h"

namespace {
using chunked_file::CFileWindow;
using chunked_file::SplitPlainLine;

// Bytes per chunk. A chunk takes a few milliseconds to read, which keeps the
// threads in step at small cost; the buffers of all threads stay a few
// percent of a large table.
constexpr size_t kChunkBytes = size_t{4} << 20;
// Bytes read past a chunk's end, where its last line usually ends: a
// sixteenth of the chunk, at most this many.
constexpr size_t kMostReadPast = size_t{64} << 10;
// Chunks read ahead of the join, per thread: enough that a thread the system
// holds up for a while does not stop the others at once. A chunk waiting to
// be joined holds only where its probes lie (the probes are in place).
constexpr int kChunksAheadPerThread = 4;

// One chunk as read by a thread, waiting to be joined.
struct SChunk {
    enum class EEnd {
        Read,       // read to its end
        LineByLine, // left to the line reader from its start on
        DataEnd,    // ends with the end-of-data line
    };
    EEnd how = EEnd::Read;
    // No line starts in the chunk's bytes (a long line runs through them).
    bool empty = false;
    // File offsets of the first line and after the last line read (for
    // DataEnd, after the end-of-data line).
    std::int64_t start = 0;
    std::int64_t end = 0;
    // The lines read, the end-of-data line included.
    std::int64_t lines = 0;
    // The probes, in order: runs of neighbouring slots in the thread's
    // store (a new run where the store starts a new block).
    struct SRun {
        CProbe* first;
        size_t count;
    };
    std::vector<SRun> runs;
    CProbe* firstProbe = nullptr;
    CProbe* lastProbe = nullptr;
    // Line numbers count from 1, the chunk's first line.
    data_lines::SLineNotes notes;
    // Read and waiting to be joined.
    bool ready = false;
};

} // namespace

// The stores of one loading thread: probes, their values and flags, and
// texts, in blocks the table takes over at the end.
class CProbeArena {
public:
    explicit CProbeArena(size_t samples)
        : m_nSamples(samples), m_nStride(samples + (samples + 3) / 4) {}

    // A new probe whose arrays have room for the samples (not initialised).
    CProbe& Append() {
        if (m_nProbesFree == 0) {
            const size_t count = std::clamp(m_nCount, kFirstStoreProbes, kMostStoreProbes);
            m_probeBlocks.push_back(MakeStoreBlock<CProbe>(count));
            m_nProbeBlockBytes = count * sizeof(CProbe);
            m_pNextProbe = m_probeBlocks.back().get();
            std::uninitialized_value_construct_n(m_pNextProbe, count);
            m_nProbesFree = count;
        }
        if (m_nValuesFree == 0) {
            const size_t most =
                std::max<size_t>(1, kStoreFloatsPerBlock / std::max<size_t>(1, m_nStride));
            const size_t count = std::clamp(m_nCount, std::min(kFirstStoreProbes, most), most);
            m_sampleBlocks.push_back(MakeStoreBlock<float>(count * m_nStride));
            m_nValueBlockBytes = count * m_nStride * sizeof(float);
            m_pNextValues = m_sampleBlocks.back().get();
            m_nValuesFree = count;
        }
        CProbe& probe = *m_pNextProbe++;
        --m_nProbesFree;
        probe.m_values.m_p = m_pNextValues;
        probe.m_valid.m_p = reinterpret_cast<std::uint8_t*>(m_pNextValues + m_nSamples);
        m_pNextValues += m_nStride;
        --m_nValuesFree;
        ++m_nCount;
        return probe;
    }

    // Gives the pages after the last probe of the current blocks back to the
    // system: a block mapped for huge pages holds a whole 2 MiB page where
    // it was touched, and each thread leaves a partly filled block behind.
    void ReleaseTails() {
        if (m_nProbeBlockBytes >= kMappedStoreBlock)
            ReleaseTail(m_pNextProbe, m_nProbesFree * sizeof(CProbe));
        if (m_nValueBlockBytes >= kMappedStoreBlock)
            ReleaseTail(m_pNextValues, m_nValuesFree * m_nStride * sizeof(float));
    }

    CProbeTextStore m_texts;
    std::vector<TStoreBlock<CProbe>> m_probeBlocks;
    std::vector<TStoreBlock<float>> m_sampleBlocks;

private:
    static void ReleaseTail(void* next, size_t bytes) {
        const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
        const auto from = (reinterpret_cast<std::uintptr_t>(next) + page - 1) / page * page;
        const auto to = (reinterpret_cast<std::uintptr_t>(next) + bytes) / page * page;
        // No probe lies past next.
        if (next != nullptr && to > from)
            ::madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED);
    }

    size_t m_nSamples;
    size_t m_nStride;
    size_t m_nCount = 0;
    CProbe* m_pNextProbe = nullptr;
    size_t m_nProbesFree = 0;
    float* m_pNextValues = nullptr;
    size_t m_nValuesFree = 0;
    // The sizes of the current blocks.
    size_t m_nProbeBlockBytes = 0;
    size_t m_nValueBlockBytes = 0;
};

namespace {

// The shared state of one chunked load: the chunks handed out, the chunks
// read ahead, and the join.
class CChunkedLoad {
public:
    CChunkedLoad(int fd, std::int64_t dataStart, std::int64_t chunks, size_t chunkBytes,
                 int threads, size_t maxLine, const std::vector<std::string>& sampleNames,
                 std::vector<CProbe*>& probes, int& probeCount, SDataState& state)
        : m_fd(fd), m_nDataStart(dataStart), m_nChunks(chunks), m_nChunkBytes(chunkBytes),
          m_nReadPast(std::clamp<size_t>(chunkBytes / 16, 1, kMostReadPast)), m_nMaxLine(maxLine),
          m_sampleNames(sampleNames), m_probes(probes), m_nProbeCount(probeCount), m_state(state),
          m_nJoinedEnd(dataStart), m_slots(static_cast<size_t>(threads * kChunksAheadPerThread)) {}

    // Reads chunks into arena until none is left or the join has stopped.
    void Work(CProbeArena& arena) {
        try {
            std::vector<std::string_view> fields(m_sampleNames.size() + 4);
            // Splits the lines that hold a double quote.
            CTableReader quotedLines("\t");
            CFileWindow window;
            for (;;) {
                std::int64_t k;
                {
                    std::unique_lock lock(m_mutex);
                    m_cvSlotFree.wait(lock, [&] {
                        return m_bStop || m_nNext >= m_nChunks ||
                               m_nNext < m_nJoined + static_cast<std::int64_t>(m_slots.size());
                    });
                    if (m_bStop || m_nNext >= m_nChunks)
                        return;
                    k = m_nNext++;
                }
                SChunk& chunk = Slot(k);
                ReadChunk(k, chunk, window, fields, quotedLines, arena);
                std::lock_guard lock(m_mutex);
                chunk.ready = true;
                Join();
            }
        } catch (...) {
            std::lock_guard lock(m_mutex);
            if (!m_failure)
                m_failure = std::current_exception();
            m_bStop = true;
            m_cvSlotFree.notify_all();
        }
    }

    // Where the line reader goes on: after the last line joined.
    std::int64_t JoinedEnd() const { return m_nJoinedEnd; }
    // Told the file offset after the lines joined so far, after each chunk
    // joined (with the join's lock held: one call at a time, growing).
    std::function<void(std::int64_t)> m_onJoined;
    // What a thread threw (memory running out), if any.
    std::exception_ptr Failure() const { return m_failure; }

private:
    SChunk& Slot(std::int64_t k) { return m_slots[static_cast<size_t>(k) % m_slots.size()]; }

    // Joins the chunks that are ready, in file order, up to one that leaves
    // the rest to the line reader or ends the data. Called with the lock.
    void Join() {
        while (!m_bStop && m_nJoined < m_nChunks && Slot(m_nJoined).ready) {
            SChunk& chunk = Slot(m_nJoined);
            chunk.ready = false;
            if (!chunk.empty) {
                if (chunk.how == SChunk::EEnd::LineByLine || chunk.start != m_nJoinedEnd) {
                    m_bStop = true;
                    break;
                }
                if (m_state.previous != nullptr && chunk.firstProbe != nullptr)
                    data_lines::NotePositionDown(m_state.notes, m_state.line + 1, *m_state.previous,
                                                 *chunk.firstProbe);
                data_lines::MergeNotes(m_state.notes, chunk.notes, m_state.line);
                if (m_probes.empty() && chunk.lines > 0) {
                    // Room for the whole table, estimated from the first
                    // chunk, so that the list is not copied as it grows.
                    const size_t estimate =
                        static_cast<size_t>(chunk.lines) * static_cast<size_t>(m_nChunks) / 32 * 33;
                    if (estimate > m_probes.capacity()) {
                        std::vector<CProbe*> room;
                        room.reserve(estimate);
                        AdviseHugePages(room.data(), estimate * sizeof(CProbe*));
                        m_probes.swap(room);
                    }
                }
                for (const SChunk::SRun& run : chunk.runs) {
                    for (size_t i = 0; i < run.count; ++i)
                        m_probes.push_back(run.first + i);
                    m_nProbeCount += static_cast<int>(run.count);
                }
                if (chunk.lastProbe != nullptr)
                    m_state.previous = chunk.lastProbe;
                m_state.line += chunk.lines;
                m_nJoinedEnd = chunk.end;
                if (m_onJoined)
                    m_onJoined(m_nJoinedEnd);
                if (chunk.how == SChunk::EEnd::DataEnd) {
                    m_state.ended = true;
                    m_bStop = true;
                }
            }
            ++m_nJoined;
        }
        m_cvSlotFree.notify_all();
    }

    // Reads chunk k: the lines that start at or after its nominal start and
    // before the first sure line start at or after its nominal end.
    void ReadChunk(std::int64_t k, SChunk& chunk, CFileWindow& window,
                   std::vector<std::string_view>& fields, CTableReader& quotedLines,
                   CProbeArena& arena) {
        chunk.how = SChunk::EEnd::LineByLine;
        chunk.empty = false;
        chunk.lines = 0;
        chunk.runs.clear();
        chunk.firstProbe = nullptr;
        chunk.lastProbe = nullptr;
        chunk.notes = {};
        const std::int64_t chunkBytes = static_cast<std::int64_t>(m_nChunkBytes);
        const std::int64_t from = m_nDataStart + k * chunkBytes;
        const std::int64_t to = from + chunkBytes;
        // The byte before the chunk tells whether a line starts at its first.
        const std::int64_t readFrom = k == 0 ? from : from - 1;
        if (!window.Read(m_fd, readFrom, static_cast<size_t>(to - readFrom) + m_nReadPast))
            return;
        size_t pos = 0;
        if (k > 0) {
            // The first sure line start in [from, to); none: no line starts
            // here, and the chunk before reads on past it.
            const char* d = window.Data();
            const size_t last = std::min(static_cast<size_t>(to - readFrom), window.Size());
            bool found = false;
            for (size_t i = 0; i + 1 < last; ++i) {
                if (d[i] == '\n' || (d[i] == '\r' && d[i + 1] != '\r' && d[i + 1] != '\n')) {
                    pos = i + 1;
                    found = true;
                    break;
                }
            }
            if (!found) {
                chunk.how = SChunk::EEnd::Read;
                chunk.empty = true;
                return;
            }
        }
        chunk.start = window.Offset() + static_cast<std::int64_t>(pos);
        const int wanted = static_cast<int>(fields.size());
        // The next double quote at or after pos: at quote when one was found
        // (kNone otherwise); the bytes before quoteSearched have been looked
        // through.
        constexpr size_t kNone = static_cast<size_t>(-1);
        size_t quote = kNone;
        size_t quoteSearched = pos;
        for (;;) {
            const char* d = window.Data();
            const size_t size = window.Size();
            if (quote != kNone && quote < pos) {
                quote = kNone;
                quoteSearched = pos;
            }
            if (quote == kNone && quoteSearched < size) {
                const void* hit = std::memchr(d + quoteSearched, '"', size - quoteSearched);
                if (hit != nullptr) {
                    quote = static_cast<size_t>(static_cast<const char*>(hit) - d);
                    quoteSearched = quote + 1;
                } else {
                    quoteSearched = size;
                }
            }
            // The chunk ends at the end of the file, or at a sure line start
            // at or past its nominal end.
            if (pos == size && window.Eof()) {
                chunk.end = window.Offset() + static_cast<std::int64_t>(pos);
                chunk.how = SChunk::EEnd::Read;
                return;
            }
            if (window.Offset() + static_cast<std::int64_t>(pos) >= to && pos < size &&
                (d[pos - 1] == '\n' || d[pos] != '\r')) {
                chunk.end = window.Offset() + static_cast<std::int64_t>(pos);
                chunk.how = SChunk::EEnd::Read;
                return;
            }
            // The next line and its terminator, as the line reader cuts them.
            const char* p = d + pos;
            const char* stop = d + size;
            const char* term = FindLineBreak(p, stop);
            const char* after = nullptr;
            bool more = false;
            if (term != nullptr) {
                after = term + 1;
                if (*term == '\r') {
                    while (after < stop && *after == '\r')
                        ++after;
                    if (after == stop && !window.Eof())
                        more = true;
                    else
                        after = after < stop && *after == '\n' ? after + 1 : term + 1;
                }
            } else if (!window.Eof()) {
                more = true;
            } else {
                term = stop; // the last line, without a terminator
                after = stop;
            }
            if (more) {
                if (size - pos > m_nMaxLine ||
                    !window.ReadMore(m_fd, std::max(m_nReadPast, window.Size())))
                    return; // the line reader reports it
                continue;
            }
            const size_t length = static_cast<size_t>(term - p);
            if (length > m_nMaxLine)
                return;
            const bool quoted = quote != kNone && quote < static_cast<size_t>(term - d);
            const std::string_view line(p, length);
            pos = static_cast<size_t>(after - d);
            ++chunk.lines;
            if (line.empty() || line[0] == '\t') {
                chunk.end = window.Offset() + static_cast<std::int64_t>(pos);
                chunk.how = SChunk::EEnd::DataEnd;
                return;
            }
            CProbe& probe = arena.Append();
            if (quoted) [[unlikely]] {
                quotedLines.SplitLine(line);
                if (const int open = quotedLines.OpenQuoteField(); open >= 0)
                    data_lines::NoteStrayQuote(chunk.notes, chunk.lines, open,
                                               quotedLines.FieldView(open));
                data_lines::ReadProbeLine(
                    probe, [&quotedLines](int i) { return quotedLines.FieldView(i); },
                    quotedLines.GetFieldCount(), chunk.lines, m_sampleNames, arena.m_texts,
                    chunk.notes);
            } else {
                const int count = SplitPlainLine(line, fields.data(), wanted);
                data_lines::ReadProbeLine(
                    probe, [&fields](int i) { return fields[static_cast<size_t>(i)]; }, count,
                    chunk.lines, m_sampleNames, arena.m_texts, chunk.notes);
            }
            if (chunk.lastProbe != nullptr)
                data_lines::NotePositionDown(chunk.notes, chunk.lines, *chunk.lastProbe, probe);
            else
                chunk.firstProbe = &probe;
            if (!chunk.runs.empty() && chunk.runs.back().first + chunk.runs.back().count == &probe)
                ++chunk.runs.back().count;
            else
                chunk.runs.push_back({&probe, 1});
            chunk.lastProbe = &probe;
        }
    }

    const int m_fd;
    const std::int64_t m_nDataStart;
    const std::int64_t m_nChunks;
    const size_t m_nChunkBytes;
    const size_t m_nReadPast;
    const size_t m_nMaxLine;
    const std::vector<std::string>& m_sampleNames;
    std::vector<CProbe*>& m_probes;
    int& m_nProbeCount;
    SDataState& m_state;

    std::mutex m_mutex;
    std::condition_variable m_cvSlotFree;
    std::int64_t m_nNext = 0;
    std::int64_t m_nJoined = 0;
    std::int64_t m_nJoinedEnd;
    bool m_bStop = false;
    std::exception_ptr m_failure;
    std::vector<SChunk> m_slots;
};

} // namespace

void CProbeTable::ReadDataInParallel(CTableReader& reader, CProbeTextStore& texts,
                                     SDataState& state) {
    const int cores = std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
    int jobs = m_nLoadJobs > 0 ? m_nLoadJobs : cores;
    if (m_nLoadChunkBytes == 0)
        jobs = std::min(jobs, cores);
    if (jobs < 2)
        return;
    const int fd = reader.m_file.Descriptor();
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return;
    const std::int64_t dataStart = reader.m_file.Tell();
    const size_t chunkBytes = m_nLoadChunkBytes > 0 ? m_nLoadChunkBytes : kChunkBytes;
    const std::int64_t bytes = static_cast<std::int64_t>(st.st_size) - dataStart;
    // Fewer than two chunks leave nothing to share: with the built-in size a
    // file under 8 MiB, which one core loads in some 50 ms, so that threads
    // could save some 25 ms at most.
    if (bytes < 2 * static_cast<std::int64_t>(chunkBytes))
        return;
    const std::int64_t chunkCount =
        (bytes + static_cast<std::int64_t>(chunkBytes) - 1) / static_cast<std::int64_t>(chunkBytes);
    const int threads = static_cast<int>(std::min<std::int64_t>(jobs, chunkCount));

    std::vector<std::unique_ptr<CProbeArena>> arenas;
    for (int t = 0; t < threads; ++t)
        arenas.push_back(std::make_unique<CProbeArena>(static_cast<size_t>(m_nSamples)));
    CChunkedLoad load(fd, dataStart, chunkCount, chunkBytes, threads, m_nMaxLineLength,
                      m_sampleNames, m_probes, m_nProbes, state);
    if (m_onLoadProgress)
        load.m_onJoined = [this](std::int64_t at) {
            m_onLoadProgress(at, std::max(at, m_nLoadSize));
        };
    {
        // The calling thread reads chunks too; a thread that cannot be
        // started leaves its share to the others.
        std::vector<std::thread> started;
        started.reserve(static_cast<size_t>(threads - 1));
        for (int t = 1; t < threads; ++t) {
            try {
                started.emplace_back(
                    [&load, &arenas, t] { load.Work(*arenas[static_cast<size_t>(t)]); });
            } catch (const std::system_error&) {
                break;
            }
        }
        m_nLoadThreads = 1 + static_cast<int>(started.size());
        load.Work(*arenas[0]);
        for (std::thread& t : started)
            t.join();
    }
    // The table keeps the threads' stores, which hold the joined probes (and
    // those read past a stop, unused).
    for (const std::unique_ptr<CProbeArena>& arena : arenas) {
        arena->ReleaseTails();
        for (TStoreBlock<CProbe>& block : arena->m_probeBlocks)
            m_probeStore.push_back(std::move(block));
        for (TStoreBlock<float>& block : arena->m_sampleBlocks)
            m_sampleBlocks.push_back(std::move(block));
        texts.Adopt(arena->m_texts);
    }
    if (load.Failure())
        std::rethrow_exception(load.Failure());
    m_nChunkedLines = state.line - 1;
    reader.m_file.Seek(load.JoinedEnd());
}
