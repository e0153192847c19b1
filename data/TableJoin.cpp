// Several input files loaded as one table: their rows joined by chromosome,
// start and end.
//
// Each file is loaded by itself. A row's key is its chromosome, start and
// end (the start again where the format has no ends) and how many rows of
// its file had that key before it, so that repeated rows pair up in order. The
// joined rows are the union of all files' rows: the first file's in its
// order, and each row that a later file adds placed after the row that comes
// before it in that file, moved on past rows that this file lacks and that lie
// before it on the same chromosome, or on the chromosome of that row when it
// is another. Files of the same bins thus join in their
// order, and sorted files of different bins merge into sorted rows. A row
// takes its identifier and name from the first file that has it; a sample's
// value is missing where its file lacks the row.
#include <algorithm>
#include <cstdint>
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

struct SRowKeyHash {
    size_t operator()(const SRowKey& k) const {
        std::uint64_t h = static_cast<std::uint32_t>(k.chr);
        h = h * 0x9E3779B97F4A7C15ULL + static_cast<std::uint32_t>(k.start);
        h = h * 0x9E3779B97F4A7C15ULL + static_cast<std::uint32_t>(k.end);
        h = h * 0x9E3779B97F4A7C15ULL + static_cast<std::uint32_t>(k.repeat);
        return static_cast<size_t>(h ^ (h >> 29));
    }
};

// The keys of a table's rows, in its order.
std::vector<SRowKey> RowKeys(const CProbeTable& t) {
    std::vector<SRowKey> keys(t.m_probes.size());
    std::unordered_map<SRowKey, std::int32_t, SRowKeyHash> seen;
    seen.reserve(t.m_probes.size());
    for (size_t i = 0; i < t.m_probes.size(); ++i) {
        const CProbe& p = *t.m_probes[i];
        SRowKey key{p.m_nChr, p.m_nPos, t.EndPosition(i), 0};
        key.repeat = seen[key]++;
        keys[i] = key;
    }
    return keys;
}

// Comes a before b on one chromosome?
bool Before(const SRowKey& a, const SRowKey& b) {
    return a.start != b.start ? a.start < b.start : a.end < b.end;
}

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
    std::vector<std::unique_ptr<CProbeTable>> tables;
    for (const std::string& path : paths) {
        auto t = std::make_unique<CProbeTable>();
        t->m_loadFormat = m_loadFormat;
        t->m_loadSeparator = m_loadSeparator;
        t->m_nLoadJobs = m_nLoadJobs;
        t->m_nLoadChunkBytes = m_nLoadChunkBytes;
        t->m_nMaxLineLength = m_nMaxLineLength;
        t->m_fMinDepth = m_fMinDepth;
        if (m_onLoadProgress)
            t->m_onLoadProgress = [this, bytesBefore, allBytes](std::int64_t done, std::int64_t) {
                m_onLoadProgress(bytesBefore + done, std::max(allBytes, bytesBefore + done));
            };
        if (!t->Load(path)) {
            m_loadError = t->m_loadError;
            m_nErrorLine = t->m_nErrorLine;
            m_strErrorDetail = t->m_strErrorDetail;
            m_strErrorFile = path;
            return false;
        }
        bytesBefore += t->m_nLoadSize;
        t->m_onLoadProgress = nullptr;
        tables.push_back(std::move(t));
    }
    m_loadError = ELoadError::None;
    m_format = tables.front()->m_format;
    m_separator = tables.front()->m_separator;
    m_nInputFiles = static_cast<int>(tables.size());
    m_bCompressed = false;
    m_nShortLines = 0;
    m_nLowCoverage = 0;
    m_nChunkedLines = 0;
    m_nLoadThreads = 0;
    bool ends = true;
    m_sampleNames.clear();
    m_chromosomeNames.clear();
    m_headerLines = tables.front()->m_headerLines;
    for (size_t f = 0; f < tables.size(); ++f) {
        CProbeTable& t = *tables[f];
        // The first file that names a chromosome names it.
        m_chromosomeNames.insert(t.m_chromosomeNames.begin(), t.m_chromosomeNames.end());
        m_bCompressed = m_bCompressed || t.m_bCompressed;
        m_nShortLines += t.m_nShortLines;
        m_nLowCoverage += t.m_nLowCoverage;
        m_nChunkedLines += t.m_nChunkedLines;
        m_nLoadThreads = std::max(m_nLoadThreads, t.m_nLoadThreads);
        ends = ends && !t.m_ends.empty();
        m_sampleNames.insert(m_sampleNames.end(), t.m_sampleNames.begin(), t.m_sampleNames.end());
        for (SLoadWarning& w : t.m_warnings) {
            // Repeated names are looked for over all the files' samples, and
            // a table without probes is told of below.
            if (w.kind == ELoadWarning::DuplicateSampleName)
                continue;
            w.file = paths[f];
            m_warnings.push_back(std::move(w));
        }
    }
    m_nSamples = static_cast<int>(m_sampleNames.size());
    NoteSampleNames(*this, 0, {}, true);

    // The union of the rows, as a list linked in joined order.
    struct SUnionRow {
        SRowKey key;
        std::int64_t next; // -1: the last
    };
    std::vector<SUnionRow> rows;
    std::int64_t head = -1;
    std::unordered_map<SRowKey, std::int64_t, SRowKeyHash> index;
    // at[f][u]: the row of file f that union row u is, -1 where f lacks it.
    std::vector<std::vector<std::int32_t>> at(tables.size());
    for (size_t f = 0; f < tables.size(); ++f) {
        const std::vector<SRowKey> keys = RowKeys(*tables[f]);
        std::vector<std::int32_t>& mine = at[f];
        mine.assign(rows.size(), -1);
        // The rows of earlier files that this file has too.
        for (size_t i = 0; i < keys.size(); ++i)
            if (const auto it = index.find(keys[i]); it != index.end())
                mine[static_cast<size_t>(it->second)] = static_cast<std::int32_t>(i);
        std::int64_t anchor = -1; // the row the next new one goes after; -1: the front
        for (size_t i = 0; i < keys.size(); ++i) {
            if (const auto it = index.find(keys[i]); it != index.end()) {
                anchor = it->second;
                continue;
            }
            const std::int64_t u = static_cast<std::int64_t>(rows.size());
            for (;;) {
                const std::int64_t next =
                    anchor < 0 ? head : rows[static_cast<size_t>(anchor)].next;
                if (next < 0 || next >= static_cast<std::int64_t>(mine.size()) ||
                    mine[static_cast<size_t>(next)] >= 0)
                    break;
                // Past the rows before it on its chromosome, and past the rest
                // of the chromosome of the row it follows in its file.
                const SRowKey& other = rows[static_cast<size_t>(next)].key;
                const bool before =
                    other.chr == keys[i].chr
                        ? Before(other, keys[i])
                        : anchor >= 0 && other.chr == rows[static_cast<size_t>(anchor)].key.chr;
                if (!before)
                    break;
                anchor = next;
            }
            const std::int64_t after = anchor < 0 ? head : rows[static_cast<size_t>(anchor)].next;
            rows.push_back({keys[i], after});
            (anchor < 0 ? head : rows[static_cast<size_t>(anchor)].next) = u;
            index.emplace(keys[i], u);
            anchor = u;
        }
        mine.resize(rows.size(), -1);
        for (size_t i = 0; i < keys.size(); ++i)
            mine[static_cast<size_t>(index[keys[i]])] = static_cast<std::int32_t>(i);
    }

    CProbeTableBuilder builder(*this, ends);
    std::int64_t shared = 0;
    for (std::int64_t u = head; u >= 0; u = rows[static_cast<size_t>(u)].next) {
        const size_t ui = static_cast<size_t>(u);
        CProbe& probe = builder.Append();
        bool first = true;
        bool everywhere = true;
        size_t sample = 0;
        for (size_t f = 0; f < tables.size(); ++f) {
            const CProbeTable& t = *tables[f];
            const size_t samples = t.m_sampleNames.size();
            const std::int32_t i = ui < at[f].size() ? at[f][ui] : -1;
            if (i < 0) {
                everywhere = false;
                sample += samples;
                continue;
            }
            const CProbe& from = *t.m_probes[static_cast<size_t>(i)];
            if (first) {
                probe.m_strID = builder.Texts().Add(from.m_strID);
                probe.m_strName = builder.Texts().Add(from.m_strName);
                probe.m_nChr = from.m_nChr;
                probe.m_nPos = from.m_nPos;
                builder.AddEnd(t.EndPosition(static_cast<size_t>(i)));
                first = false;
            }
            for (size_t s = 0; s < samples; ++s, ++sample) {
                probe.m_values[sample] = from.m_values[s];
                probe.m_valid[sample] = from.m_valid[s];
            }
        }
        shared += everywhere ? 1 : 0;
    }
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
    const auto total = static_cast<std::int64_t>(rows.size());
    if (static_cast<double>(shared) < kFewSharedRows * static_cast<double>(total)) {
        SLoadWarning w;
        w.kind = ELoadWarning::FewSharedBins;
        w.count = total - shared;
        w.total = total;
        m_warnings.push_back(std::move(w));
    }
    return true;
}
