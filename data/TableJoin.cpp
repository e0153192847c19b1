// Several input files loaded as one table: their rows joined by chromosome,
// start and end.
//
// Each file is loaded by itself, and let go once its rows are placed. A
// row's key is its chromosome, start and end (the start again where the
// format has no ends) and how many rows of its file had that key before it,
// so that repeated rows pair up in order. The joined rows are the union of
// all files' rows: the first file's in its order, and each row that a later
// file adds placed after the row that comes before it in that file, moved on
// past rows that this file lacks and that lie before it on the same
// chromosome, or on the chromosome of that row when it is another. Files of
// the same bins thus join in their order, and sorted files of different bins
// merge into sorted rows. A row takes its identifier and name from the first
// file that has it; a sample's value is missing where its file lacks the row.
//
// Memory: the union of the rows is held once (key, link, texts and a hash
// slot: about 60 bytes a row), and of each file only its values, a float
// each (NaN where missing) by union row, or with the row's number where the
// file has few of the rows. The joined table is then made and filled file by
// file, each file's values let go as they are copied: the peak is the
// joined table's 5 bytes per value and these 4, below the 9 bytes per value
// of a run.
#include <malloc.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <unordered_map>

#include <sys/stat.h>

#include "data/ProbeTable.h"
#include "data/TableBuilder.h"

namespace {

// Below this share of rows in every file, the join is worth a warning.
constexpr double kFewSharedRows = 0.9;

struct SRowKey {
    std::int32_t chr;
    std::int32_t start;
    std::int32_t end;
    std::int32_t repeat;
    bool operator==(const SRowKey&) const = default;
};

std::uint64_t KeyHash(const SRowKey& k) {
    std::uint64_t h = static_cast<std::uint32_t>(k.chr);
    h = h * 0x9E3779B97F4A7C15ULL + static_cast<std::uint32_t>(k.start);
    h = h * 0x9E3779B97F4A7C15ULL + static_cast<std::uint32_t>(k.end);
    h = h * 0x9E3779B97F4A7C15ULL + static_cast<std::uint32_t>(k.repeat);
    return h ^ (h >> 29);
}

// Comes a before b on one chromosome?
bool Before(const SRowKey& a, const SRowKey& b) {
    return a.start != b.start ? a.start < b.start : a.end < b.end;
}

constexpr std::uint32_t kNoRow = std::numeric_limits<std::uint32_t>::max();

// The union of the files' rows: their keys, the joined order as a linked
// list, their texts, and an open-addressing index of the keys.
class CRowUnion {
public:
    size_t Size() const { return m_keys.size(); }
    const SRowKey& Key(std::uint32_t u) const { return m_keys[u]; }

    // The row with this key, or kNoRow.
    std::uint32_t Find(const SRowKey& key) const {
        if (m_slots.empty())
            return kNoRow;
        const size_t mask = m_slots.size() - 1;
        for (size_t i = KeyHash(key) & mask;; i = (i + 1) & mask) {
            const std::uint32_t u = m_slots[i];
            if (u == kNoRow || m_keys[u] == key)
                return u;
        }
    }

    // A new row with this key (not yet in the union).
    std::uint32_t Add(const SRowKey& key) {
        if ((m_keys.size() + 1) * 2 > m_slots.size())
            Grow();
        const auto u = static_cast<std::uint32_t>(m_keys.size());
        m_keys.push_back(key);
        m_next.push_back(kNoRow);
        m_ids.emplace_back();
        m_names.emplace_back();
        Place(u);
        return u;
    }

    std::vector<std::uint32_t> m_next; // the next row in joined order
    std::uint32_t m_head = kNoRow;     // the first row
    std::vector<CProbeText> m_ids;
    std::vector<CProbeText> m_names;

private:
    void Place(std::uint32_t u) {
        const size_t mask = m_slots.size() - 1;
        size_t i = KeyHash(m_keys[u]) & mask;
        while (m_slots[i] != kNoRow)
            i = (i + 1) & mask;
        m_slots[i] = u;
    }
    void Grow() {
        m_slots.assign(std::max<size_t>(64, m_slots.size() * 2), kNoRow);
        for (std::uint32_t u = 0; u < m_keys.size(); ++u)
            Place(u);
    }

    std::vector<SRowKey> m_keys;
    std::vector<std::uint32_t> m_slots;
};

// One file's samples as the join keeps them until the joined table is made.
struct SFileValues {
    size_t samples = 0;
    // Its rows' union rows, in its order, where it has few of the union's
    // rows; empty where values are by union row.
    std::vector<std::uint32_t> rows;
    // Per sample: its values by union row (or by its own row, beside rows),
    // NaN where missing.
    std::vector<std::vector<float>> values;
};

} // namespace

bool CProbeTable::Load(const std::vector<std::string>& paths) {
    if (paths.size() == 1)
        return Load(paths.front());
    m_warnings.clear();
    m_strErrorFile.clear();
    // Progress over all files: their bytes read so far of all their bytes.
    std::int64_t allBytes = 0;
    for (const std::string& path : paths) {
        struct stat st {};
        allBytes += ::stat(path.c_str(), &st) == 0 ? static_cast<std::int64_t>(st.st_size) : 0;
    }
    std::int64_t bytesBefore = 0;
    m_nInputFiles = static_cast<int>(paths.size());
    m_bCompressed = false;
    m_nShortLines = 0;
    m_nLowCoverage = 0;
    m_nChunkedLines = 0;
    m_nLoadThreads = 0;
    bool ends = true;
    m_sampleNames.clear();
    m_chromosomeNames.clear();

    CRowUnion rows;
    CProbeTextStore texts;
    std::vector<SFileValues> files(paths.size());
    std::vector<std::uint32_t> seenIn;    // the last file that has each union row
    std::vector<std::uint32_t> filesWith; // how many files have each union row
    std::vector<std::uint32_t> fileRows;  // the union row of each row of a file
    std::vector<SRowKey> keys;
    for (size_t f = 0; f < paths.size(); ++f) {
        auto t = std::make_unique<CProbeTable>();
        t->m_loadFormat = m_loadFormat;
        t->m_loadSeparator = m_loadSeparator;
        t->m_fMinDepth = m_fMinDepth;
        t->m_nLoadJobs = m_nLoadJobs;
        t->m_nLoadChunkBytes = m_nLoadChunkBytes;
        t->m_nMaxLineLength = m_nMaxLineLength;
        if (m_onLoadProgress)
            t->m_onLoadProgress = [this, bytesBefore, allBytes](std::int64_t done, std::int64_t) {
                m_onLoadProgress(bytesBefore + done, std::max(allBytes, bytesBefore + done));
            };
        if (!t->Load(paths[f])) {
            m_loadError = t->m_loadError;
            m_nErrorLine = t->m_nErrorLine;
            m_strErrorDetail = t->m_strErrorDetail;
            m_strErrorFile = paths[f];
            m_sampleNames.clear();
            m_warnings.clear();
            return false;
        }
        bytesBefore += t->m_nLoadSize;
        t->m_onLoadProgress = nullptr;
        if (f == 0) {
            m_format = t->m_format;
            m_separator = t->m_separator;
            m_headerLines = t->m_headerLines;
        }
        // The first file that names a chromosome names it.
        m_chromosomeNames.insert(t->m_chromosomeNames.begin(), t->m_chromosomeNames.end());
        m_bCompressed = m_bCompressed || t->m_bCompressed;
        m_nShortLines += t->m_nShortLines;
        m_nLowCoverage += t->m_nLowCoverage;
        m_nChunkedLines += t->m_nChunkedLines;
        m_nLoadThreads = std::max(m_nLoadThreads, t->m_nLoadThreads);
        ends = ends && !t->m_ends.empty();
        m_sampleNames.insert(m_sampleNames.end(), t->m_sampleNames.begin(), t->m_sampleNames.end());
        for (SLoadWarning& w : t->m_warnings) {
            // Repeated names are looked for over all the files' samples, and
            // a table without probes is told of below.
            if (w.kind == ELoadWarning::DuplicateSampleName)
                continue;
            w.file = paths[f];
            m_warnings.push_back(std::move(w));
        }

        // The union rows this file has already; kNoRow for rows new to it.
        const auto fileNo = static_cast<std::uint32_t>(f);
        const size_t n = t->m_probes.size();
        fileRows.assign(n, kNoRow);
        keys.resize(n);
        for (size_t i = 0; i < n; ++i) {
            const CProbe& p = *t->m_probes[i];
            SRowKey key{p.m_nChr, p.m_nPos, t->EndPosition(i), 0};
            std::uint32_t u = rows.Find(key);
            // A key this file had before is its next repeat.
            while (u != kNoRow && seenIn[u] == fileNo) {
                ++key.repeat;
                u = rows.Find(key);
            }
            keys[i] = key;
            if (u != kNoRow) {
                seenIn[u] = fileNo;
                ++filesWith[u];
                fileRows[i] = u;
            }
        }
        // The new rows in place, each after the row before it in this file.
        std::uint32_t anchor = kNoRow; // the row the next new one goes after; kNoRow: the front
        for (size_t i = 0; i < n; ++i) {
            if (fileRows[i] != kNoRow) {
                anchor = fileRows[i];
                continue;
            }
            // (A key this file repeats and adds: its earlier rows are in the
            // union now.)
            SRowKey key = keys[i];
            while (rows.Find(key) != kNoRow)
                ++key.repeat;
            for (;;) {
                const std::uint32_t next = anchor == kNoRow ? rows.m_head : rows.m_next[anchor];
                if (next == kNoRow || seenIn[next] == fileNo)
                    break;
                // Past the rows before it on its chromosome, and past the rest
                // of the chromosome of the row it follows in its file.
                const SRowKey& other = rows.Key(next);
                const bool before = other.chr == key.chr
                                        ? Before(other, key)
                                        : anchor != kNoRow && other.chr == rows.Key(anchor).chr;
                if (!before)
                    break;
                anchor = next;
            }
            const std::uint32_t u = rows.Add(key);
            seenIn.push_back(fileNo);
            filesWith.push_back(1);
            const CProbe& from = *t->m_probes[i];
            rows.m_ids[u] = texts.Add(from.m_strID);
            rows.m_names[u] = texts.Add(from.m_strName);
            std::uint32_t& link = anchor == kNoRow ? rows.m_head : rows.m_next[anchor];
            rows.m_next[u] = link;
            link = u;
            fileRows[i] = u;
            anchor = u;
        }

        // This file's values: by union row where it has at least half of the
        // rows so far, else beside its rows' union rows.
        SFileValues& mine = files[f];
        mine.samples = t->m_sampleNames.size();
        const bool byUnionRow = 2 * n >= rows.Size();
        if (!byUnionRow)
            mine.rows = fileRows;
        mine.values.resize(mine.samples);
        for (size_t s = 0; s < mine.samples; ++s) {
            std::vector<float>& v = mine.values[s];
            v.assign(byUnionRow ? rows.Size() : n, std::numeric_limits<float>::quiet_NaN());
            for (size_t i = 0; i < n; ++i) {
                const CProbe& p = *t->m_probes[i];
                if (p.m_valid[s] != 0)
                    v[byUnionRow ? fileRows[i] : i] = p.m_values[s];
            }
        }
    }
    std::vector<SRowKey>().swap(keys);
    std::vector<std::uint32_t>().swap(fileRows);
    std::vector<std::uint32_t>().swap(seenIn);
    m_loadError = ELoadError::None;
    m_nSamples = static_cast<int>(m_sampleNames.size());
    NoteSampleNames(*this, 0, {}, true);

    // The joined rows in their order, their values missing; then each
    // file's values copied in and let go.
    CProbeTableBuilder builder(*this, ends);
    builder.Texts().Adopt(texts);
    builder.Reserve(rows.Size());
    std::vector<CProbe*> probeOf(rows.Size());
    std::int64_t shared = 0;
    for (std::uint32_t u = rows.m_head; u != kNoRow; u = rows.m_next[u]) {
        CProbe& probe = builder.Append();
        const SRowKey& key = rows.Key(u);
        probe.m_strID = rows.m_ids[u];
        probe.m_strName = rows.m_names[u];
        probe.m_nChr = key.chr;
        probe.m_nPos = key.start;
        builder.AddEnd(key.end);
        probeOf[u] = &probe;
        shared += filesWith[u] == paths.size() ? 1 : 0;
    }
    const auto total = static_cast<std::int64_t>(rows.Size());
    rows = CRowUnion();
    std::vector<std::uint32_t>().swap(filesWith);
    size_t sample = 0;
    for (SFileValues& file : files) {
        for (size_t s = 0; s < file.samples; ++s, ++sample) {
            std::vector<float>& v = file.values[s];
            for (size_t i = 0; i < v.size(); ++i) {
                if (std::isnan(v[i]))
                    continue;
                CProbe& probe = *probeOf[file.rows.empty() ? i : file.rows[i]];
                probe.m_values[sample] = v[i];
                probe.m_valid[sample] = 1;
            }
            std::vector<float>().swap(v);
        }
        file = SFileValues();
    }
    // The files' values were many small blocks below the joined table's
    // rows: freed, they stay in the process unless handed back, and the
    // run's levels would then come on top of them.
    ::malloc_trim(0);
    builder.Finish();
    if (m_nProbes == 0) {
        // None of the files has a probe: the joined table says so once.
        std::erase_if(m_warnings,
                      [](const SLoadWarning& w) { return w.kind == ELoadWarning::NoProbes; });
        SLoadWarning none;
        none.kind = ELoadWarning::NoProbes;
        none.count = 1;
        m_warnings.push_back(std::move(none));
        return true;
    }
    if (static_cast<double>(shared) < kFewSharedRows * static_cast<double>(total)) {
        SLoadWarning w;
        w.kind = ELoadWarning::FewSharedBins;
        w.count = total - shared;
        w.total = total;
        m_warnings.push_back(std::move(w));
    }
    return true;
}
