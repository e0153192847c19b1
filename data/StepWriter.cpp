// The step-function file: the probe columns of a table and one value per
// probe and sample, formatted in chunks on several threads or row by row.
// Written for a probe table (its own values) and for a level table (its
// levels, with the probe columns of the table it belongs to); both forms give
// the same bytes for the same numbers.
#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "data/LevelTable.h"
#include "data/NumberFormat.h"
#include "data/ProbeTable.h"
#include "data/TableWriter.h"
#include "engine/Threads.h"

namespace {

// What a step file is written from: the probe columns and sample names of
// table, and per probe and sample either the table's own value or a level of
// a block kept sample by sample (levels[sample * stride + probe]).
struct SStepSource {
    const CProbeTable& table;
    const float* levels = nullptr; // null: the table's own values
    size_t stride = 0;

    size_t Rows() const { return table.m_nProbes > 0 ? static_cast<size_t>(table.m_nProbes) : 0; }
    size_t Samples() const {
        return table.m_nSamples > 0 ? static_cast<size_t>(table.m_nSamples) : 0;
    }
    // The values of row i, one per sample, into row.
    void RowValues(size_t i, float* row) const {
        const size_t samples = Samples();
        if (levels == nullptr) {
            std::memcpy(row, table.m_probes[i]->m_values.data(), samples * sizeof(float));
            return;
        }
        const float* p = levels + i;
        for (size_t s = 0; s < samples; ++s, p += stride)
            row[s] = *p;
    }
};

// The step-file text of a chunk of rows. Grows like a vector but leaves new
// room uninitialised, so that only the bytes written take memory.
class CChunkText {
public:
    // Room for at least n more bytes; returns where they go.
    char* Reserve(size_t n) {
        if (m_nCapacity - m_nSize < n)
            Grow(n);
        return m_pText.get() + m_nSize;
    }
    // The text now ends at end (within the room reserved last).
    void Commit(const char* end) { m_nSize = static_cast<size_t>(end - m_pText.get()); }
    void Clear() { m_nSize = 0; }
    std::string_view View() const { return {m_pText.get(), m_nSize}; }

private:
    void Grow(size_t n) {
        const size_t capacity = std::max(m_nSize + n, 2 * m_nCapacity);
        auto text = std::make_unique_for_overwrite<char[]>(capacity);
        if (m_nSize > 0)
            std::memcpy(text.get(), m_pText.get(), m_nSize);
        m_pText = std::move(text);
        m_nCapacity = capacity;
    }

    std::unique_ptr<char[]> m_pText;
    size_t m_nSize = 0;
    size_t m_nCapacity = 0;
};

// The "%f" text last made for a sample column, by the float's bits. Levels
// repeat along a segment, so most values are copied, not formatted again;
// the same bits always give the same text.
struct SValueText {
    std::uint32_t bits = 0;
    std::uint8_t size = 0; // 0: nothing kept yet
    char text[48] = {};
};
// Texts this short are copied as one block of this size (there is always
// room for it in the output).
constexpr size_t kShortValueText = 16;

// Room FormatInt and FormatFixed ask for.
constexpr size_t kIntRoom = 12;
constexpr size_t kFixedRoom = 330;
// A chunk of rows holds about this much text, unless told otherwise.
constexpr size_t kStepChunkBytes = size_t{1} << 19;

// FormatInt, with the one- and two-digit numbers (chromosomes, counts of
// samples) done in place.
size_t FormatSmallInt(char* buf, int value) {
    if (value >= 0 && value < 10) {
        buf[0] = static_cast<char>('0' + value);
        return 1;
    }
    if (value >= 10 && value < 100) {
        buf[0] = static_cast<char>('0' + value / 10);
        buf[1] = static_cast<char>('0' + value % 10);
        return 2;
    }
    return FormatInt(buf, value);
}

// Appends the step-file lines of rows first .. first + count - 1 to out,
// byte for byte as the sequential writer makes them. row: room for a row's
// values.
void FormatStepRows(const SStepSource& source, size_t first, size_t count, bool penetrance,
                    CChunkText& out, std::vector<SValueText>& cache, std::vector<float>& row) {
    const size_t samples = source.Samples();
    const size_t numbersRoom =
        2 * (1 + kIntRoom) + samples * (1 + kFixedRoom) + (penetrance ? 2 * (1 + kIntRoom) : 0) + 1;
    for (size_t i = first; i < first + count; ++i) {
        const CProbe& probe = *source.table.m_probes[i];
        source.RowValues(i, row.data());
        const std::string_view id = probe.m_strID.View();
        const std::string_view name = probe.m_strName.View();
        char* d = out.Reserve(id.size() + 1 + name.size() + numbersRoom);
        std::memcpy(d, id.data(), id.size());
        d += id.size();
        *d++ = '\t';
        std::memcpy(d, name.data(), name.size());
        d += name.size();
        *d++ = '\t';
        d += FormatSmallInt(d, probe.m_nChr);
        *d++ = '\t';
        d += FormatInt(d, probe.m_nPos);
        int amp = 0;
        int del = 0;
        for (size_t s = 0; s < samples; ++s) {
            const float v = row[s];
            if (v > 0.0f)
                ++amp;
            if (v < 0.0f)
                ++del;
            *d++ = '\t';
            const auto bits = std::bit_cast<std::uint32_t>(v);
            SValueText& kept = cache[s];
            if (kept.size != 0 && kept.bits == bits) {
                if (kept.size <= kShortValueText)
                    std::memcpy(d, kept.text, kShortValueText);
                else
                    std::memcpy(d, kept.text, kept.size);
                d += kept.size;
                continue;
            }
            const size_t n = FormatFixed(d, static_cast<double>(v));
            if (n <= sizeof kept.text) {
                kept.bits = bits;
                kept.size = static_cast<std::uint8_t>(n);
                std::memcpy(kept.text, d, n);
            }
            d += n;
        }
        if (penetrance) {
            *d++ = '\t';
            d += FormatSmallInt(d, amp);
            *d++ = '\t';
            d += FormatSmallInt(d, del);
        }
        *d++ = '\n';
        out.Commit(d);
    }
}

// The probe lines of the step file, formatted in chunks by up to jobs
// threads and written in table order by the calling thread, which formats
// too while the next chunk is not ready (RunInOrder). A chunk's text lives
// in one of 2 x threads buffers, so memory stays bounded whatever the
// table's size. A failed write, or a failure while formatting, stops every
// thread; all are joined before this returns (or rethrows).
void WriteStepRowsInParallel(const SStepSource& source, CTableWriter& writer, bool penetrance,
                             int jobs, size_t chunkRows) {
    const size_t rows = source.Rows();
    const size_t samples = source.Samples();
    if (chunkRows == 0)
        chunkRows = std::max<size_t>(1, kStepChunkBytes / (32 + 10 * samples));
    const size_t chunks = rows / chunkRows + (rows % chunkRows != 0 ? 1 : 0);
    if (chunks == 0)
        return;
    const size_t threads = std::min(static_cast<size_t>(std::max(jobs, 1)), chunks);
    // Two chunks a thread are held at most: one formatted, one written.
    const size_t slots = 2 * threads;
    std::vector<CChunkText> texts(slots);
    std::vector<std::vector<SValueText>> caches(threads, std::vector<SValueText>(samples));
    std::vector<std::vector<float>> rowValues(threads, std::vector<float>(samples));
    // The chunks formatted on every thread, written in order by the calling
    // one; a failed write starts no further chunk.
    RunInOrder(
        static_cast<int>(threads), chunks, slots,
        [&](size_t chunk, size_t slot, int thread) {
            CChunkText& text = texts[slot];
            text.Clear();
            const size_t first = chunk * chunkRows;
            const size_t t = static_cast<size_t>(thread);
            FormatStepRows(source, first, std::min(chunkRows, rows - first), penetrance, text,
                           caches[t], rowValues[t]);
        },
        [&](size_t, size_t slot) {
            writer.WriteText(texts[slot].View());
            return !writer.Failed();
        });
}

} // namespace

namespace {

// The step file's header line: the four fixed columns, the sample names and,
// with penetrance, "#Amp" and "#Del".
void WriteStepHeader(const CProbeTable& table, CTableWriter& writer, bool penetrance) {
    writer.WriteField("pID\tName\tChr\tPos");
    for (const std::string& name : table.m_sampleNames)
        writer.WriteField(name);
    if (penetrance)
        writer.WriteField("#Amp\t#Del");
    writer.EndLine();
}

bool WriteStepFileTo(const SStepSource& source, CTableWriter& writer, bool penetrance, int jobs,
                     size_t chunkRows) {
    WriteStepHeader(source.table, writer, penetrance);
    // With one thread too: a chunk copies the text of a level repeated along
    // a segment instead of formatting it again, which is most of the rows.
    WriteStepRowsInParallel(source, writer, penetrance, std::max(jobs, 1), chunkRows);
    return writer.Finish();
}

bool WriteStepFileAt(const SStepSource& source, const std::string& path, bool penetrance,
                     int jobs) {
    CTableWriter writer;
    if (!writer.Open(path))
        return false;
    return WriteStepFileTo(source, writer, penetrance, jobs, 0) && writer.Commit();
}

bool WriteStepFileRowByRowTo(const SStepSource& source, CTableWriter& writer, bool penetrance) {
    const CProbeTable& table = source.table;
    WriteStepHeader(table, writer, penetrance);
    std::vector<float> row(source.Samples());
    for (size_t i = 0; i < source.Rows() && !writer.Failed(); ++i) {
        const CProbe& probe = *table.m_probes[i];
        writer.WriteField(probe.m_strID);
        writer.WriteField(probe.m_strName);
        writer.WriteInt(probe.m_nChr);
        writer.WriteInt(probe.m_nPos);
        source.RowValues(i, row.data());
        int amp = 0;
        int del = 0;
        for (const float v : row) {
            if (v > 0.0f)
                ++amp;
            if (v < 0.0f)
                ++del;
            writer.WriteFloat(v);
        }
        if (penetrance) {
            writer.WriteInt(amp);
            writer.WriteInt(del);
        }
        writer.EndLine();
    }
    return writer.Finish();
}

SStepSource LevelSource(const CLevelTable& levels) {
    return {levels.Probes(), levels.SampleLevels(0), static_cast<size_t>(levels.m_nProbes)};
}

} // namespace

bool CProbeTable::WriteStepFile(const std::string& path, bool penetrance, int jobs) const {
    return WriteStepFileAt({*this}, path, penetrance, jobs);
}

bool CProbeTable::WriteStepFile(CTableWriter& writer, bool penetrance, int jobs,
                                size_t chunkRows) const {
    return WriteStepFileTo({*this}, writer, penetrance, jobs, chunkRows);
}

bool CProbeTable::WriteStepFileRowByRow(CTableWriter& writer, bool penetrance) const {
    return WriteStepFileRowByRowTo({*this}, writer, penetrance);
}

bool CLevelTable::WriteStepFile(const std::string& path, bool penetrance, int jobs) const {
    return WriteStepFileAt(LevelSource(*this), path, penetrance, jobs);
}

bool CLevelTable::WriteStepFile(CTableWriter& writer, bool penetrance, int jobs,
                                size_t chunkRows) const {
    return WriteStepFileTo(LevelSource(*this), writer, penetrance, jobs, chunkRows);
}

bool CLevelTable::WriteStepFileRowByRow(CTableWriter& writer, bool penetrance) const {
    return WriteStepFileRowByRowTo(LevelSource(*this), writer, penetrance);
}
