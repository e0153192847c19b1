// The load of a large input file on several threads.
//
// A plain file's data part is cut into chunks of a fixed number of bytes,
// each moved forward to a place where a line surely starts: after an LF, or
// after a CR that is followed by neither a CR nor an LF. (Every LF ends a
// line, alone or after a run of CRs; a CR followed by another byte ends a line
// on its own. A place after a CR that is followed by a CR may start a line
// too, but telling needs the bytes after it, so no chunk starts there.) So
// every thread can find its chunk's first line from the chunk's own bytes,
// which it reads with reads at offsets.
//
// A compressed file cannot be read at offsets: one thread decompresses it
// front to back into chunks of about the same size, each cut after the last
// sure line start in it (the bytes after that begin the next chunk), and the
// other threads read the chunks as they come.
//
// Each thread cuts its chunk's lines as the line reader does and reads them
// through the format's row reader into probe columns of the chunk's own. The
// chunks are joined in file order: their probes appended to the table, their
// notes added with their line numbers moved on, and the positions compared
// across the joint, by the calling thread (the one ordered run of the
// program's thread helper, which reads chunks too while the next one is not
// ready). The chunks read ahead of the join are bounded, and so is the
// memory besides the table.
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
// then counts the lines after it. A compressed file's bytes from there on,
// decompressed already, go back to the line reader.
#include "load/ChunkedRead.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/HugePages.h"
#include "engine/Threads.h"
#include "load/ChunkedFile.h"
#include "load/DataLines.h"
#include "load/RowReader.h"
#include "load/TableBuilder.h"
#include "load/TableReader.h"

namespace {
using chunked_file::CFileWindow;
using chunked_file::SplitPlainLine;

using chunked_file::kChunkBytes;
using chunked_file::ReadPastBytes;
// Chunks read ahead of the join, per thread: enough that a thread the system
// holds up for a while does not stop the others at once. A chunk waiting to
// be joined holds its probes' columns until they are copied into the table.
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
    // The probes, in order, in columns of the chunk's own (kept from one
    // chunk of the slot to the next, so that their pages are touched once).
    CProbeColumns rows;
    // Their end positions, in order (rows with ends only).
    std::vector<std::int32_t> ends;
    // Line numbers count from 1, the chunk's first line.
    data_lines::SLineNotes notes;
    // A decompressed file: the chunk's bytes, and the compressed bytes
    // taken up to their end.
    CFileWindow bytes;
    std::int64_t fileBytes = 0;
};

// The first sure line start at or after from in d[from, size), where the byte
// after a CR is known only before size; size when there is none.
size_t NextSureLineStart(const char* d, size_t from, size_t size) {
    for (size_t i = from; i + 1 < size; ++i)
        if (d[i] == '\n' || (d[i] == '\r' && d[i + 1] != '\r' && d[i + 1] != '\n'))
            return i + 1;
    return size;
}

// Just past the last sure line start in d[0, size) (see NextSureLineStart);
// 0 when there is none.
size_t LastSureLineStart(const char* d, size_t size) {
    if (size > 0 && d[size - 1] == '\n')
        return size;
    for (size_t i = size; i-- > 1;)
        if (d[i - 1] == '\n' || (d[i - 1] == '\r' && d[i] != '\r' && d[i] != '\n'))
            return i;
    return 0;
}

} // namespace

namespace {

// A reading thread's buffers: the fields of a line, a reader that splits the
// lines that hold a double quote (formats whose quotes join fields), and a
// plain file's bytes read at offsets.
struct SThreadBuffers {
    explicit SThreadBuffers(const CRowReader& rows)
        : fields(static_cast<size_t>(rows.m_nFields)),
          quotedLines(std::string(1, rows.m_cSeparator)) {}
    std::vector<std::string_view> fields;
    CTableReader quotedLines;
    CFileWindow window;
};

// Where a chunked load's bytes come from: a plain file read at offsets, or a
// compressed one decompressed front to back.
struct SChunkSource {
    // A plain file: its descriptor and the chunk count; -1 for a stream.
    int fd = -1;
    std::int64_t chunks = 0;
    // A stream: the bytes after the header read already, and where more
    // come from (null: none).
    CByteSource* stream = nullptr;
    std::string head;
};

// The shared state of one chunked load: the chunk slots, the chunks
// decompressed, and the join. RunInOrderOpenEnded hands the chunks out to
// the threads (Read) and gives them back to the calling thread in file order
// (Join).
class CChunkedLoad {
public:
    CChunkedLoad(SChunkSource& source, std::int64_t dataStart, size_t chunkBytes, size_t slots,
                 size_t maxLine, const CRowReader& rows, CProbeTableBuilder& builder,
                 SDataState& state, size_t samples, int threads)
        : m_source(source), m_nDataStart(dataStart),
          m_nChunks(source.fd >= 0 ? source.chunks : std::numeric_limits<std::int64_t>::max()),
          m_nChunkBytes(chunkBytes), m_nReadPast(ReadPastBytes(chunkBytes)), m_nMaxLine(maxLine),
          m_rows(rows), m_builder(builder), m_state(state), m_nJoinedEnd(dataStart), m_slots(slots),
          m_buffers(static_cast<size_t>(threads)) {
        for (SChunk& chunk : m_slots)
            chunk.rows.SetSamples(samples);
    }

    // Reads chunk k into its slot on thread (0 .. threads - 1), with that
    // thread's buffers; false when there is no chunk k: past the last one,
    // or the load has stopped (a compressed file's chunk waits here for its
    // bytes).
    bool Read(std::int64_t k, int thread) {
        if (m_source.fd < 0) {
            std::unique_lock lock(m_mutex);
            m_cvChanged.wait(lock, [&] { return m_bStop || k < m_nProduced || k >= m_nChunks; });
            if (m_bStop || k >= m_nProduced)
                return false;
        } else if (k >= m_nChunks) {
            return false;
        }
        std::unique_ptr<SThreadBuffers>& buffers = m_buffers[static_cast<size_t>(thread)];
        if (!buffers)
            buffers = std::make_unique<SThreadBuffers>(m_rows);
        SChunk& chunk = Slot(k);
        if (m_source.fd >= 0)
            ReadChunk(k, chunk, buffers->window, buffers->fields, buffers->quotedLines);
        else if (chunk.how != SChunk::EEnd::LineByLine)
            ReadLines(chunk, chunk.bytes, 0, std::numeric_limits<std::int64_t>::max(),
                      buffers->fields, buffers->quotedLines);
        return true;
    }

    // Decompresses the stream into chunks until its end or until the join
    // has stopped (a compressed file only; on a thread of its own).
    void Decompress() {
        Guard([&] {
            std::int64_t offset = m_nDataStart;
            std::string carry = std::move(m_source.head);
            bool end = m_source.stream == nullptr;
            for (std::int64_t k = 0;; ++k) {
                {
                    std::unique_lock lock(m_mutex);
                    m_cvChanged.wait(lock, [&] {
                        return m_bStop || k < m_nJoined + static_cast<std::int64_t>(m_slots.size());
                    });
                    if (m_bStop) {
                        m_carry = std::move(carry);
                        return;
                    }
                }
                SChunk& chunk = Slot(k);
                const bool whole = FillChunk(chunk, offset, carry, end);
                chunk.fileBytes = m_source.stream != nullptr ? m_source.stream->FileBytesRead() : 0;
                std::lock_guard lock(m_mutex);
                ++m_nProduced;
                offset = chunk.bytes.Offset() + static_cast<std::int64_t>(chunk.bytes.Size());
                if (!whole || (end && carry.empty())) {
                    // The last chunk: the rest of the file, or what the line
                    // reader takes on from.
                    m_nChunks = m_nProduced;
                    m_carry = std::move(carry);
                    m_cvChanged.notify_all();
                    return;
                }
                m_cvChanged.notify_all();
            }
        });
    }

    // Where the line reader goes on: after the last line joined.
    std::int64_t JoinedEnd() const { return m_nJoinedEnd; }
    // Told the file's bytes taken up to the lines joined so far, after each
    // chunk joined (on the joining thread: one call at a time, growing).
    std::function<void(std::int64_t)> m_onJoined;
    // What a thread threw (memory running out), if any.
    std::exception_ptr Failure() const { return m_failure; }

    // A compressed file, once every thread has ended: the bytes decompressed
    // from JoinedEnd() on, which the line reader reads next.
    std::string BytesNotJoined() {
        std::string rest;
        // The chunk joined last (the end-of-data line may end within it) and
        // every later one whose slot still holds it.
        const std::int64_t first = std::max<std::int64_t>(
            {m_nJoined - 1, m_nProduced - static_cast<std::int64_t>(m_slots.size()), 0});
        for (std::int64_t k = first; k < m_nProduced; ++k) {
            const CFileWindow& w = Slot(k).bytes;
            const std::int64_t from = std::max(m_nJoinedEnd, w.Offset());
            const std::int64_t to = w.Offset() + static_cast<std::int64_t>(w.Size());
            if (from < to)
                rest.append(w.Data() + (from - w.Offset()), static_cast<size_t>(to - from));
        }
        rest += m_carry;
        return rest;
    }

    // Joins chunk k, the chunks before it joined already (on the calling
    // thread, one chunk at a time, in file order): appends its probes to the
    // table and its notes to the load's. False when the join stops here: a
    // chunk that leaves the rest to the line reader (not joined) or that
    // ends the data (joined), or a load stopped already.
    bool Join(std::int64_t k) {
        {
            std::lock_guard lock(m_mutex);
            if (m_bStop)
                return false;
        }
        SChunk& chunk = Slot(k);
        bool joined = true;
        bool more = true;
        if (!chunk.empty) {
            if (chunk.how == SChunk::EEnd::LineByLine || chunk.start != m_nJoinedEnd) {
                joined = false;
                more = false;
            } else {
                if (m_state.previous && !chunk.rows.empty())
                    data_lines::NotePositionDown(m_state.notes, m_state.line + 1, *m_state.previous,
                                                 data_lines::PlaceOf(chunk.rows[0]));
                data_lines::MergeNotes(m_state.notes, chunk.notes, m_state.line);
                if (m_builder.Probes().empty() && chunk.lines > 0 && m_source.fd >= 0) {
                    // Room for the whole table, estimated from the first
                    // chunk, so that the lists are not copied as they grow.
                    m_builder.Reserve(static_cast<size_t>(chunk.lines) *
                                      static_cast<size_t>(m_nChunks) / 32 * 33);
                }
                m_builder.AppendRows(chunk.rows, chunk.ends.empty() ? nullptr : chunk.ends.data());
                if (!chunk.rows.empty())
                    m_state.previous = data_lines::PlaceOf(chunk.rows.back());
                m_state.line += chunk.lines;
                m_nJoinedEnd = chunk.end;
                if (m_onJoined)
                    m_onJoined(m_source.fd >= 0 ? m_nJoinedEnd : chunk.fileBytes);
                if (chunk.how == SChunk::EEnd::DataEnd) {
                    m_state.ended = true;
                    more = false;
                }
            }
        }
        // The chunk's slot may take a later chunk's bytes from here on (the
        // decompressing thread waits for it).
        std::lock_guard lock(m_mutex);
        if (joined)
            ++m_nJoined;
        if (!more)
            m_bStop = true;
        m_cvChanged.notify_all();
        return more;
    }

    // Stops the load at what a thread threw (the first one kept), so that
    // the decompressing thread ends.
    void Fail(std::exception_ptr failure) {
        std::lock_guard lock(m_mutex);
        if (!m_failure)
            m_failure = std::move(failure);
        m_bStop = true;
        m_cvChanged.notify_all();
    }

private:
    SChunk& Slot(std::int64_t k) { return m_slots[static_cast<size_t>(k) % m_slots.size()]; }

    // Runs work, passing what it throws to the others as a stop.
    template <typename F> void Guard(F work) {
        try {
            work();
        } catch (...) {
            Fail(std::current_exception());
        }
    }

    // Fills chunk with the next bytes of the stream: carry and what follows
    // it, cut at the last sure line start within the chunk size (or the first
    // after it, when a line is longer); the bytes after the cut become carry.
    // False when the chunk is left to the line reader (a line longer than the
    // longest taken, a failed read); its bytes then hold everything read.
    // *end: the stream has no more bytes.
    bool FillChunk(SChunk& chunk, std::int64_t offset, std::string& carry, bool& end) {
        CFileWindow& w = chunk.bytes;
        w.Reset(offset);
        carry.copy(w.Room(carry.size()), carry.size());
        w.Grow(carry.size());
        carry.clear();
        chunk.how = SChunk::EEnd::Read;
        size_t want = m_nChunkBytes;
        for (;;) {
            while (w.Size() < want && !end) {
                const std::int64_t got =
                    m_source.stream->Read(w.Room(want - w.Size()), want - w.Size());
                if (got < 0) {
                    // The line reader reads on to the error and reports it.
                    chunk.how = SChunk::EEnd::LineByLine;
                    w.SetEof();
                    return false;
                }
                if (got == 0)
                    end = true;
                w.Grow(static_cast<size_t>(got));
            }
            w.SetEof();
            const char* d = w.Data();
            size_t cut = LastSureLineStart(d, std::min(w.Size(), m_nChunkBytes));
            if (cut == 0)
                cut = NextSureLineStart(d, 0, w.Size());
            if (end && (cut >= w.Size() || w.Size() <= m_nChunkBytes))
                return true; // the rest of the file
            if (cut < w.Size()) {
                carry.assign(d + cut, w.Size() - cut);
                w.Cut(cut);
                return true;
            }
            if (w.Size() > m_nMaxLine) {
                chunk.how = SChunk::EEnd::LineByLine;
                return false;
            }
            want = 2 * w.Size();
        }
    }

    // Reads chunk k of a plain file: the lines that start at or after its
    // nominal start and before the first sure line start at or after its
    // nominal end.
    void ReadChunk(std::int64_t k, SChunk& chunk, CFileWindow& window,
                   std::vector<std::string_view>& fields, CTableReader& quotedLines) {
        chunk.how = SChunk::EEnd::LineByLine;
        chunk.empty = false;
        const std::int64_t chunkBytes = static_cast<std::int64_t>(m_nChunkBytes);
        const std::int64_t from = m_nDataStart + k * chunkBytes;
        const std::int64_t to = from + chunkBytes;
        // The byte before the chunk tells whether a line starts at its first.
        const std::int64_t readFrom = k == 0 ? from : from - 1;
        if (!window.Read(m_source.fd, readFrom, static_cast<size_t>(to - readFrom) + m_nReadPast))
            return;
        size_t pos = 0;
        if (k > 0) {
            // The first sure line start in [from, to); none: no line starts
            // here, and the chunk before reads on past it.
            const size_t last = std::min(static_cast<size_t>(to - readFrom), window.Size());
            pos = NextSureLineStart(window.Data(), 0, last);
            if (pos == last) {
                chunk.how = SChunk::EEnd::Read;
                chunk.empty = true;
                return;
            }
        }
        ReadLines(chunk, window, pos, to, fields, quotedLines);
    }

    // Reads the lines of window from pos on into chunk: up to a sure line
    // start at or past to, or to the end of the bytes when the window reaches
    // the end (a decompressed chunk always does).
    void ReadLines(SChunk& chunk, CFileWindow& window, size_t pos, std::int64_t to,
                   std::vector<std::string_view>& fields, CTableReader& quotedLines) {
        WithRowType(m_rows, [&](const auto& rows) {
            ReadLinesAs(rows, chunk, window, pos, to, fields, quotedLines);
        });
    }

    // (Everything it calls that can be is inlined, as in the line-by-line
    // reading.)
    // (Long: the chunk's hot line loop, kept in one function to be flattened.)
    template <typename Rows>
    [[gnu::flatten]] void
    ReadLinesAs(const Rows& rows, SChunk& chunk, CFileWindow& window, size_t pos, std::int64_t to,
                std::vector<std::string_view>& fields, CTableReader& quotedLines) {
        chunk.how = SChunk::EEnd::LineByLine;
        chunk.empty = false;
        chunk.lines = 0;
        chunk.rows.Clear();
        chunk.ends.clear();
        chunk.notes = {};
        chunk.start = window.Offset() + static_cast<std::int64_t>(pos);
        const int wanted = static_cast<int>(fields.size());
        using Traits = SRowTraits<Rows>;
        const bool quotesJoin = Traits::QuotesJoin(rows);
        const bool ends = Traits::Ends(rows);
        // The next double quote at or after pos: at quote when one was found
        // (kNone otherwise); the bytes before quoteSearched have been looked
        // through. Formats whose quotes do not join fields look for none.
        constexpr size_t kNone = static_cast<size_t>(-1);
        size_t quote = kNone;
        size_t quoteSearched = quotesJoin ? pos : std::numeric_limits<size_t>::max();
        for (;;) {
            const char* d = window.Data();
            const size_t size = window.Size();
            if (quote != kNone && quote < pos) {
                quote = kNone;
                quoteSearched = pos;
            }
            if (quotesJoin && quote == kNone && quoteSearched < size) {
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
                    !window.ReadMore(m_source.fd, std::max(m_nReadPast, window.Size())))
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
            if (line.empty() || line[0] == rows.m_cSeparator) {
                chunk.end = window.Offset() + static_cast<std::int64_t>(pos);
                chunk.how = SChunk::EEnd::DataEnd;
                return;
            }
            CProbeColumns& rowsRead = chunk.rows;
            const CProbe probe = rowsRead.Append(false);
            SRowFields row{};
            if (quoted) [[unlikely]] {
                quotedLines.SplitLine(line);
                if (const int open = quotedLines.OpenQuoteField(); open >= 0)
                    data_lines::NoteStrayQuote(chunk.notes, chunk.lines, open,
                                               quotedLines.FieldView(open));
                row = {quotedLines.m_fields.data(), quotedLines.GetFieldCount()};
            } else {
                row = {fields.data(),
                       SplitPlainLine(line, fields.data(), wanted, rows.m_cSeparator)};
            }
            std::int32_t end;
            if (!Traits::Read(rows, probe, row, chunk.lines, rowsRead, chunk.notes, &end)) {
                rowsRead.DropLast(); // a row the format leaves out
                continue;
            }
            if (ends)
                chunk.ends.push_back(end);
            if (const size_t n = rowsRead.size(); n > 1)
                data_lines::NotePositionDown(chunk.notes, chunk.lines,
                                             data_lines::PlaceOf(rowsRead[n - 2]),
                                             data_lines::PlaceOf(probe));
        }
    }

    SChunkSource& m_source;
    const std::int64_t m_nDataStart;
    std::int64_t m_nChunks;
    const size_t m_nChunkBytes;
    const size_t m_nReadPast;
    const size_t m_nMaxLine;
    const CRowReader& m_rows;
    CProbeTableBuilder& m_builder;
    SDataState& m_state;

    std::mutex m_mutex;
    std::condition_variable m_cvChanged;
    // Chunks joined (and the one that stopped the join, when it ended the
    // data), and chunks decompressed.
    std::int64_t m_nJoined = 0;
    std::int64_t m_nProduced = 0;
    std::int64_t m_nJoinedEnd;
    bool m_bStop = false;
    std::exception_ptr m_failure;
    std::vector<SChunk> m_slots;
    // Each reading thread's buffers, made at its first chunk.
    std::vector<std::unique_ptr<SThreadBuffers>> m_buffers;
    // A decompressed file: the bytes after the last chunk.
    std::string m_carry;
};

} // namespace

// (Long: the two kinds of source are set up side by side, so that what
// differs between a plain and a compressed file shows.)
int ReadDataInChunks(CTableReader& reader, const CRowReader& rows, CProbeTableBuilder& builder,
                     SDataState& state, const SChunkedLoadSettings& settings) {
    const int jobs = JobThreads(settings.jobs, settings.chunkBytes != 0);
    if (jobs < 2)
        return 0;
    const size_t chunkBytes = settings.chunkBytes > 0 ? settings.chunkBytes : kChunkBytes;
    const std::int64_t dataStart = reader.m_file.Tell();
    SChunkSource source;
    int threads = jobs;
    size_t slots = 0; // chunks read ahead, set below for each kind of source
    if (reader.m_file.Compressed()) {
        // Fewer than two chunks leave nothing to share (see below); the
        // bytes read to tell go back to the line reader.
        source.stream = reader.m_file.TakeBuffered(source.head);
        while (source.head.size() < 2 * chunkBytes) {
            const size_t had = source.head.size();
            std::int64_t got = 0;
            if (source.stream != nullptr) {
                source.head.resize(2 * chunkBytes);
                got = source.stream->Read(source.head.data() + had, 2 * chunkBytes - had);
                source.head.resize(had + static_cast<size_t>(std::max<std::int64_t>(got, 0)));
            }
            if (got <= 0) {
                // The line reader reads the rest, and reports a read error.
                reader.m_file.PutBack(source.head, dataStart);
                return 0;
            }
        }
        // A decompressed chunk waiting to be read or joined holds its bytes:
        // fewer of them ahead.
        slots = static_cast<size_t>(2 * threads + 2);
    } else {
        const int fd = reader.m_file.Descriptor();
        struct stat st {};
        if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
            return 0;
        const std::int64_t bytes = static_cast<std::int64_t>(st.st_size) - dataStart;
        // Fewer than two chunks leave nothing to share: with the built-in
        // size a file under 8 MiB, which one core loads in some 50 ms, so
        // that threads could save some 25 ms at most.
        if (bytes < 2 * static_cast<std::int64_t>(chunkBytes))
            return 0;
        source.fd = fd;
        source.chunks = (bytes + static_cast<std::int64_t>(chunkBytes) - 1) /
                        static_cast<std::int64_t>(chunkBytes);
        threads = static_cast<int>(std::min<std::int64_t>(jobs, source.chunks));
        slots = static_cast<size_t>(threads * kChunksAheadPerThread);
    }

    const size_t samples = builder.Table().m_sampleNames.size();
    CChunkedLoad load(source, dataStart, chunkBytes, slots, settings.maxLine, rows, builder, state,
                      samples, threads);
    load.m_onJoined = settings.onJoined;
    int started = 0;
    {
        std::thread decompress;
        if (source.fd < 0) {
            // A compressed file is decompressed on a thread of its own; one
            // that cannot start leaves the whole file to the line reader.
            try {
                decompress = std::thread([&load] { load.Decompress(); });
            } catch (const std::system_error&) {
                reader.m_file.PutBack(source.head, dataStart);
                return 0;
            }
        }
        // The decompressing thread is joined however this block is left.
        struct SJoin {
            std::thread& thread;
            ~SJoin() {
                if (thread.joinable())
                    thread.join();
            }
        } join{decompress};
        // The chunks are read on the threads, the calling one among them,
        // and joined on the calling one in file order; no more than slots
        // chunks are read and not yet joined at a time. What a thread
        // throws stops the load (and so the decompressing thread) and
        // passes to the caller once every thread has ended.
        try {
            started =
                RunInOrderOpenEnded(
                    threads, slots,
                    [&load](size_t k, size_t, int thread) {
                        return load.Read(static_cast<std::int64_t>(k), thread);
                    },
                    [&load](size_t k, size_t) { return load.Join(static_cast<std::int64_t>(k)); })
                    .threads;
        } catch (...) {
            load.Fail(std::current_exception());
        }
    }
    if (load.Failure())
        std::rethrow_exception(load.Failure());
    if (source.fd >= 0)
        reader.m_file.Seek(load.JoinedEnd());
    else
        reader.m_file.PutBack(load.BytesNotJoined(), load.JoinedEnd());
    return started;
}
