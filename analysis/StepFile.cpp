// Reading a step file back as levels. The file is read as a table is loaded
// (the same line and field rules, the same readings of chromosomes, positions
// and values), but each data line is checked against the input table's probe
// of the same row and only its values are kept.
//
// A large file is read in chunks on several threads: each thread cuts its
// chunk into lines, tells the others how many there are, and once the lines
// of all chunks before are counted (so that it knows the row of its first
// line) checks its lines and stores their levels in place. This reads lines
// exactly as the line reader does only where every line ends in a line feed
// and no field is quoted; a chunk that holds a carriage return or a double
// quote, a line longer than the reader takes, or a failed read makes the
// line reader read all the data lines instead.
#include "analysis/StepFile.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <exception>
#include <limits>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include <sys/stat.h>

#include "load/ChunkedFile.h"
#include "load/DataLines.h"
#include "data/LevelTable.h"
#include "load/LoadProbeTable.h"
#include "load/LoadWarnings.h"
#include "load/NumberReading.h"
#include "data/ProbeTable.h"
#include "engine/Threads.h"
#include "load/TableReader.h"

namespace {

using chunked_file::kChunkBytes;
using chunked_file::ReadPastBytes;
// The longest line read, as for an input table.
constexpr size_t kMaxLine = size_t{256} << 20;

std::string Quoted(std::string_view text) {
    return "\"" + std::string(text) + "\"";
}

// A count column's number as a whole number, cut toward zero (and to the
// range of an int).
int CountOf(float value) {
    const double v = static_cast<double>(value);
    if (!(v > static_cast<double>(std::numeric_limits<int>::min())))
        return std::numeric_limits<int>::min();
    if (!(v < static_cast<double>(std::numeric_limits<int>::max())))
        return std::numeric_limits<int>::max();
    return static_cast<int>(value);
}

// What a stretch of data lines gave: the lines up to the end of the data,
// those with fewer fields than the header, and the first line that does not
// match the input table (its row, 0-based, and what differs).
struct SLinesRead {
    std::int64_t lines = 0;
    std::int64_t shortLines = 0;
    std::int64_t problemRow = -1;
    std::string problem;

    // Adds a stretch read by another thread; the earliest problem stays.
    void Add(const SLinesRead& other) {
        lines += other.lines;
        shortLines += other.shortLines;
        if (other.problemRow >= 0 && (problemRow < 0 || other.problemRow < problemRow)) {
            problemRow = other.problemRow;
            problem = other.problem;
        }
    }
};

// Checks data lines against the input table's probes and keeps their values
// as levels (and counts).
class CRowChecker {
public:
    CRowChecker(const CProbeTable& input, CLevelTable& levels,
                const std::vector<std::string>& columns)
        : m_input(input), m_levels(levels), m_columns(columns),
          m_nColumns(static_cast<int>(columns.size())) {}

    // Data line row (0-based): field(i) is its field i, the empty text at
    // and past fieldCount.
    template <typename FieldAt>
    void Row(std::int64_t row, const FieldAt& field, int fieldCount, SLinesRead& read) {
        ++read.lines;
        if (fieldCount < 4 + m_nColumns)
            ++read.shortLines;
        // Past the input's probes the lines are only counted, and after the
        // first problem only the counts matter.
        if (row >= m_input.m_nProbes || read.problemRow >= 0)
            return;
        const size_t i = static_cast<size_t>(row);
        const CProbe& probe = *m_input.m_probes[i];
        std::string problem;
        bool plain = true;
        if (const std::string_view id = field(0); id != probe.m_strID.View()) {
            problem = "pID " + Quoted(id) + " differs from the input table's " +
                      Quoted(probe.m_strID.View());
        } else if (const std::string_view name = field(1); name != probe.m_strName.View()) {
            problem = "Name " + Quoted(name) + " differs from the input table's " +
                      Quoted(probe.m_strName.View());
        } else if (const int chr = ReadChromosome(field(2), &plain); chr != probe.m_nChr) {
            problem = "Chr " + std::to_string(chr) + " differs from the input table's " +
                      std::to_string(probe.m_nChr);
        } else if (const int pos = ReadPosition(field(3)); pos != probe.m_nPos) {
            problem = "Pos " + std::to_string(pos) + " differs from the input table's " +
                      std::to_string(probe.m_nPos);
        } else {
            // A text that is not a number (read as 0, or cut at its trailing
            // text, as a load notes it) is refused before a missing value
            // of the same line.
            int missing = -1;
            for (int c = 0; c < m_nColumns && problem.empty(); ++c) {
                const std::string_view text = field(4 + c);
                float value = 0.0f;
                bool plainValue = true;
                const bool measured = ReadSampleValue(text, &value, &plainValue);
                if (!plainValue)
                    problem = "column " + Quoted(m_columns[static_cast<size_t>(c)]) + " holds " +
                              Quoted(text.substr(0, data_lines::kExampleLength)) + ", not a number";
                else if (!measured && missing < 0)
                    missing = c;
                else if (c < m_levels.m_nSamples)
                    m_levels.SampleLevels(c)[i] = value;
                else if (c == m_levels.m_nSamples)
                    m_levels.m_gainCounts[i] = CountOf(value);
                else
                    m_levels.m_lossCounts[i] = CountOf(value);
            }
            if (problem.empty() && missing >= 0)
                problem = "column " + Quoted(m_columns[static_cast<size_t>(missing)]) +
                          " holds no number";
        }
        if (!problem.empty()) {
            read.problemRow = row;
            read.problem = std::move(problem);
        }
    }

    int Columns() const { return m_nColumns; }

private:
    const CProbeTable& m_input;
    CLevelTable& m_levels;
    const std::vector<std::string>& m_columns;
    const int m_nColumns;
};

// The data lines read by the line reader from where it stands. False when
// reading stopped on an error, with *error and *errorLine set as a load of
// the file would set them.
bool ReadLinesOneByOne(CTableReader& reader, CRowChecker& rows, SLinesRead& read, ELoadError* error,
                       std::int64_t* errorLine) {
    const auto field = [&reader](int index) { return reader.FieldView(index); };
    while (reader.ReadLine()) {
        if (reader.FieldView(0).empty())
            break; // the end-of-data line
        rows.Row(read.lines, field, reader.GetFieldCount(), read);
    }
    if (!reader.ReadFailed())
        return true;
    *error = reader.m_file.TooLong() ? ELoadError::LineTooLong : ELoadError::ReadError;
    // The header is line 1.
    *errorLine = *error == ELoadError::LineTooLong ? read.lines + 2 : 0;
    return false;
}

// The data lines of a file that holds only line feeds as line ends and no
// double quotes, read in chunks on several threads (see the top).
class CChunkedLines {
public:
    CChunkedLines(int fd, std::int64_t dataStart, std::int64_t fileSize, size_t chunkBytes,
                  CRowChecker& rows)
        : m_fd(fd), m_nDataStart(dataStart), m_nFileSize(fileSize), m_nChunkBytes(chunkBytes),
          m_nReadPast(ReadPastBytes(chunkBytes)), m_rows(rows),
          m_nChunks((fileSize - dataStart + static_cast<std::int64_t>(chunkBytes) - 1) /
                    static_cast<std::int64_t>(chunkBytes)),
          m_chunks(static_cast<size_t>(m_nChunks)) {}

    // Reads every chunk on up to threads threads (the calling one among
    // them). False when the line reader must read the data instead; an
    // exception of any thread passes to the caller once all have stopped.
    bool Read(int threads, SLinesRead& read) {
        RunOnThreads(threads, [this](int) { Work(); });
        if (m_failure)
            std::rethrow_exception(m_failure);
        if (m_bLineByLine)
            return false;
        read = m_read;
        return true;
    }

private:
    struct SChunkLines {
        bool counted = false;
        std::int64_t lines = 0; // lines before the end of the data
        bool endsData = false;  // holds the end-of-data line
    };

    void Work() {
        try {
            chunked_file::CFileWindow window;
            // Where the chunk's lines start and end, in the window.
            std::vector<size_t> starts;
            std::vector<size_t> ends;
            std::vector<std::string_view> fields(static_cast<size_t>(4 + m_rows.Columns()));
            for (;;) {
                const std::int64_t k = m_nNext.fetch_add(1);
                if (k >= m_nChunks || Stopped())
                    return;
                SChunkLines counted;
                const bool plain = CutChunk(k, window, starts, ends, counted);
                std::int64_t firstRow = 0;
                bool beyondData = false;
                {
                    std::unique_lock lock(m_mutex);
                    if (!plain)
                        m_bLineByLine = true;
                    m_chunks[static_cast<size_t>(k)] = counted;
                    m_chunks[static_cast<size_t>(k)].counted = true;
                    m_cvCounted.notify_all();
                    if (m_bLineByLine || m_failure)
                        return;
                    // The row of the chunk's first line: the lines of the
                    // chunks before.
                    for (std::int64_t j = 0; j < k; ++j) {
                        m_cvCounted.wait(lock, [&] {
                            return m_bLineByLine || m_failure ||
                                   m_chunks[static_cast<size_t>(j)].counted;
                        });
                        if (m_bLineByLine || m_failure)
                            return;
                        firstRow += m_chunks[static_cast<size_t>(j)].lines;
                        beyondData = beyondData || m_chunks[static_cast<size_t>(j)].endsData;
                    }
                }
                if (beyondData)
                    continue; // lines after the end of the data are not read
                SLinesRead read;
                const char* d = window.Data();
                for (std::int64_t j = 0; j < counted.lines; ++j) {
                    const size_t at = starts[static_cast<size_t>(j)];
                    const std::string_view line(d + at, ends[static_cast<size_t>(j)] - at);
                    const int count = chunked_file::SplitPlainLine(line, fields.data(),
                                                                   static_cast<int>(fields.size()));
                    m_rows.Row(
                        firstRow + j,
                        [&fields](int index) { return fields[static_cast<size_t>(index)]; }, count,
                        read);
                }
                std::lock_guard lock(m_mutex);
                m_read.Add(read);
            }
        } catch (...) {
            std::lock_guard lock(m_mutex);
            if (!m_failure)
                m_failure = std::current_exception();
            m_cvCounted.notify_all();
        }
    }

    bool Stopped() {
        std::lock_guard lock(m_mutex);
        return m_bLineByLine || m_failure;
    }

    // Reads chunk k and cuts it into its lines: those that start at or after
    // its nominal start and before its nominal end. False when the chunk
    // holds what the line reader must read (a carriage return, a double
    // quote, a line too long) or cannot be read.
    bool CutChunk(std::int64_t k, chunked_file::CFileWindow& window, std::vector<size_t>& starts,
                  std::vector<size_t>& ends, SChunkLines& counted) {
        starts.clear();
        ends.clear();
        const std::int64_t from = m_nDataStart + k * static_cast<std::int64_t>(m_nChunkBytes);
        const std::int64_t to =
            std::min(from + static_cast<std::int64_t>(m_nChunkBytes), m_nFileSize);
        // The byte before the chunk tells whether a line starts at its first.
        const std::int64_t readFrom = k == 0 ? from : from - 1;
        if (!window.Read(m_fd, readFrom, static_cast<size_t>(to - readFrom) + m_nReadPast))
            return false;
        size_t pos = 0;
        if (k > 0) {
            const size_t span = static_cast<size_t>(to - readFrom) - 1;
            const void* lf = std::memchr(window.Data(), '\n', std::min(span, window.Size()));
            if (lf == nullptr)
                return true; // no line starts here
            pos = static_cast<size_t>(static_cast<const char*>(lf) - window.Data()) + 1;
        }
        const size_t first = pos;
        for (;;) {
            const std::int64_t at = window.Offset() + static_cast<std::int64_t>(pos);
            if (at >= to || (pos == window.Size() && window.Eof()))
                break;
            const char* d = window.Data();
            const void* lf = std::memchr(d + pos, '\n', window.Size() - pos);
            size_t end;
            size_t next;
            if (lf != nullptr) {
                end = static_cast<size_t>(static_cast<const char*>(lf) - d);
                next = end + 1;
            } else if (window.Eof()) {
                end = window.Size(); // the last line, without a line feed
                next = end;
            } else {
                if (window.Size() - pos > kMaxLine ||
                    !window.ReadMore(m_fd, std::max(m_nReadPast, window.Size())))
                    return false;
                continue;
            }
            if (end - pos > kMaxLine)
                return false;
            starts.push_back(pos);
            ends.push_back(end);
            pos = next;
        }
        const char* d = window.Data();
        if (std::memchr(d + first, '\r', pos - first) != nullptr ||
            std::memchr(d + first, '"', pos - first) != nullptr)
            return false;
        for (size_t j = 0; j < starts.size(); ++j) {
            if (starts[j] == ends[j] || d[starts[j]] == '\t') {
                counted.endsData = true;
                break;
            }
            ++counted.lines;
        }
        return true;
    }

    const int m_fd;
    const std::int64_t m_nDataStart;
    const std::int64_t m_nFileSize;
    const size_t m_nChunkBytes;
    const size_t m_nReadPast;
    CRowChecker& m_rows;
    const std::int64_t m_nChunks;
    std::atomic<std::int64_t> m_nNext{0};

    std::mutex m_mutex;
    std::condition_variable m_cvCounted;
    std::vector<SChunkLines> m_chunks;
    bool m_bLineByLine = false;
    std::exception_ptr m_failure;
    SLinesRead m_read;
};

// Reads the data lines from the reader's position, in chunks on several
// threads where that reads them alike, otherwise line by line.
bool ReadLines(CTableReader& reader, SStepFileReading& how, CRowChecker& rows, SLinesRead& read,
               ELoadError* error, std::int64_t* errorLine) {
    const int threads = JobThreads(how.jobs, how.chunkBytes != 0);
    const size_t chunkBytes = how.chunkBytes > 0 ? how.chunkBytes : kChunkBytes;
    const int fd = reader.m_file.Descriptor();
    struct stat st {};
    const std::int64_t dataStart = reader.m_file.Tell();
    // A quoted field left open in the header runs on into the data. Fewer
    // than two chunks leave nothing to share.
    if (threads >= 2 && !reader.m_bInQuote && fd >= 0 && ::fstat(fd, &st) == 0 &&
        S_ISREG(st.st_mode) &&
        static_cast<std::int64_t>(st.st_size) - dataStart >=
            2 * static_cast<std::int64_t>(chunkBytes)) {
        CChunkedLines chunked(fd, dataStart, static_cast<std::int64_t>(st.st_size), chunkBytes,
                              rows);
        if (chunked.Read(threads, read)) {
            how.chunked = true;
            return true;
        }
        read = SLinesRead();
        if (!reader.m_file.Seek(dataStart)) {
            *error = ELoadError::ReadError;
            return false;
        }
    }
    return ReadLinesOneByOne(reader, rows, read, error, errorLine);
}

} // namespace

bool LoadStepFile(const std::string& stepPath, std::shared_ptr<const CProbeTable> input,
                  std::unique_ptr<CLevelTable>* levels, std::string* error,
                  SStepFileReading* reading) {
    SStepFileReading defaults;
    SStepFileReading& how = reading != nullptr ? *reading : defaults;
    how.chunked = false;
    auto fail = [&](const std::string& what) {
        *error = stepPath + ": " + what;
        return false;
    };
    CTableReader reader("\t");
    reader.m_file.m_nMaxLine = kMaxLine;
    std::int64_t errorLine = 0;
    ELoadError loadError = OpenTableFile(reader, stepPath, &errorLine);
    if (loadError != ELoadError::None)
        return fail(LoadErrorReason(loadError, errorLine));
    if (reader.GetFieldCount() < 5)
        return fail(LoadErrorReason(ELoadError::ShortHeader, 0));

    // The columns: the input's samples, and perhaps the two counts.
    const int samples = input->m_nSamples;
    const int columns = reader.GetFieldCount() - 4;
    std::vector<std::string> names(static_cast<size_t>(columns));
    for (int c = 0; c < columns; ++c)
        names[static_cast<size_t>(c)] = reader.GetField(4 + c);
    const bool counts = columns == samples + 2 && names[static_cast<size_t>(samples)] == "#Amp" &&
                        names[static_cast<size_t>(samples) + 1] == "#Del";
    if (columns != samples && !counts)
        return fail("has " + std::to_string(columns) + " sample columns, the input table " +
                    std::to_string(samples));
    for (int s = 0; s < samples; ++s) {
        const std::string& want = input->m_sampleNames[static_cast<size_t>(s)];
        const std::string& have = names[static_cast<size_t>(s)];
        if (want != have)
            return fail("sample column " + std::to_string(s + 1) + " is " + Quoted(have) +
                        ", the input table's is " + Quoted(want));
    }

    auto table = std::make_unique<CLevelTable>(input);
    if (counts) {
        table->m_gainCounts.assign(static_cast<size_t>(table->m_nProbes), 0);
        table->m_lossCounts.assign(static_cast<size_t>(table->m_nProbes), 0);
    }
    CRowChecker rows(*input, *table, names);
    SLinesRead read;
    if (!ReadLines(reader, how, rows, read, &loadError, &errorLine))
        return fail(LoadErrorReason(loadError, errorLine));
    reader.Close();

    if (read.lines != input->m_nProbes)
        return fail("has " + std::to_string(read.lines) + " probes, the input table " +
                    std::to_string(input->m_nProbes));
    if (read.shortLines > 0)
        return fail(std::to_string(read.shortLines) +
                    " probe lines have fewer fields than the header");
    if (read.problemRow >= 0) {
        *error = stepPath + ", line " + std::to_string(read.problemRow + 2) + ": " + read.problem;
        return false;
    }
    *levels = std::move(table);
    return true;
}
