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

#include "load/TableBuilder.h"
#include "load/TableLoad.h"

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
        m_madeIDs.push_back(false);
        Place(u);
        return u;
    }

    std::vector<std::uint32_t> m_next; // the next row in joined order
    std::uint32_t m_head = kNoRow;     // the first row
    // The rows' texts (in the join's text store); an ID the loader made
    // from the place, and a name that is that ID, are made again in the
    // joined table.
    std::vector<std::string_view> m_ids;
    std::vector<std::string_view> m_names;
    std::vector<bool> m_madeIDs;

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

// The join of several files, step by step: each file loaded and its rows
// placed in the union (LoadFile, PlaceRows, KeepValues), then the joined
// table made (MakeTable) and told of (NoteJoin).
class CTableJoin {
public:
    CTableJoin(const std::vector<std::string>& paths, const SLoadOptions& options,
               CProbeTable& table, SLoadReport& report)
        : m_paths(paths), m_options(options), m_table(table), m_report(report),
          m_files(paths.size()) {
        m_report = SLoadReport();
        m_report.askedFormat = options.format;
        m_report.inputFiles = static_cast<int>(paths.size());
        // Progress over all files: their bytes read so far of all their bytes.
        for (const std::string& path : paths) {
            struct stat st {};
            m_nAllBytes +=
                ::stat(path.c_str(), &st) == 0 ? static_cast<std::int64_t>(st.st_size) : 0;
        }
    }

    bool Join() {
        for (size_t f = 0; f < m_paths.size(); ++f) {
            auto t = std::make_unique<CProbeTable>();
            if (!LoadFile(f, *t))
                return false;
            PlaceRows(f, *t);
            KeepValues(f, *t);
        }
        std::vector<SRowKey>().swap(m_keys);
        std::vector<std::uint32_t>().swap(m_fileRows);
        std::vector<std::uint32_t>().swap(m_seenIn);
        m_report.error = ELoadError::None;
        m_table.m_nSamples = static_cast<int>(m_table.m_sampleNames.size());
        NoteSampleNames(m_table, m_report, 0, {}, true);
        MakeTable();
        NoteJoin();
        return true;
    }

private:
    // Loads file f into t and adds what its load found to the report; false
    // when it fails to load.
    bool LoadFile(size_t f, CProbeTable& t) {
        SLoadOptions fileOptions = m_options;
        fileOptions.onProgress = nullptr;
        if (m_options.onProgress)
            fileOptions.onProgress = [this](std::int64_t done, std::int64_t) {
                m_options.onProgress(m_nBytesBefore + done,
                                     std::max(m_nAllBytes, m_nBytesBefore + done));
            };
        SLoadReport fileReport;
        CTableLoad load(t, fileOptions, fileReport);
        if (!load.Load(m_paths[f])) {
            m_report.error = fileReport.error;
            m_report.errorLine = fileReport.errorLine;
            m_report.errorDetail = fileReport.errorDetail;
            m_report.errorFile = m_paths[f];
            m_report.warnings.clear();
            return false;
        }
        m_nBytesBefore += load.LoadSize();
        if (f == 0) {
            m_table.m_format = t.m_format;
            m_report.format = fileReport.format;
            m_report.separator = fileReport.separator;
            m_table.m_headerLines = t.m_headerLines;
        }
        // The first file that names a chromosome names it.
        m_table.m_chromosomeNames.insert(t.m_chromosomeNames.begin(), t.m_chromosomeNames.end());
        m_report.compressed = m_report.compressed || fileReport.compressed;
        m_report.shortLines += fileReport.shortLines;
        m_report.lowCoverage += fileReport.lowCoverage;
        m_report.chunkedLines += fileReport.chunkedLines;
        m_report.loadThreads = std::max(m_report.loadThreads, fileReport.loadThreads);
        m_bEnds = m_bEnds && !t.m_ends.empty();
        m_table.m_sampleNames.insert(m_table.m_sampleNames.end(), t.m_sampleNames.begin(),
                                     t.m_sampleNames.end());
        for (SLoadWarning& w : fileReport.warnings) {
            // Repeated names are looked for over all the files' samples, and
            // a table without probes is told of below.
            if (w.kind == ELoadWarning::DuplicateSampleName)
                continue;
            w.file = m_paths[f];
            m_report.warnings.push_back(std::move(w));
        }
        return true;
    }

    // Finds file f's rows in the union and places the rows new to it, each
    // after the row before it in the file.
    void PlaceRows(size_t f, const CProbeTable& t) {
        // The union rows this file has already; kNoRow for rows new to it.
        const auto fileNo = static_cast<std::uint32_t>(f);
        const size_t n = t.m_probes.size();
        m_fileRows.assign(n, kNoRow);
        m_keys.resize(n);
        for (size_t i = 0; i < n; ++i) {
            const CProbe& p = *t.m_probes[i];
            SRowKey key{p.m_nChr, p.m_nPos, t.EndPosition(i), 0};
            std::uint32_t u = m_rows.Find(key);
            // A key this file had before is its next repeat.
            while (u != kNoRow && m_seenIn[u] == fileNo) {
                ++key.repeat;
                u = m_rows.Find(key);
            }
            m_keys[i] = key;
            if (u != kNoRow) {
                m_seenIn[u] = fileNo;
                ++m_filesWith[u];
                m_fileRows[i] = u;
            }
        }
        // The new rows in place, each after the row before it in this file.
        std::uint32_t anchor = kNoRow; // the row the next new one goes after; kNoRow: the front
        for (size_t i = 0; i < n; ++i) {
            if (m_fileRows[i] != kNoRow) {
                anchor = m_fileRows[i];
                continue;
            }
            // (A key this file repeats and adds: its earlier rows are in the
            // union now.)
            SRowKey key = m_keys[i];
            while (m_rows.Find(key) != kNoRow)
                ++key.repeat;
            for (;;) {
                const std::uint32_t next = anchor == kNoRow ? m_rows.m_head : m_rows.m_next[anchor];
                if (next == kNoRow || m_seenIn[next] == fileNo)
                    break;
                // Past the rows before it on its chromosome, and past the rest
                // of the chromosome of the row it follows in its file.
                const SRowKey& other = m_rows.Key(next);
                const bool before = other.chr == key.chr
                                        ? Before(other, key)
                                        : anchor != kNoRow && other.chr == m_rows.Key(anchor).chr;
                if (!before)
                    break;
                anchor = next;
            }
            const std::uint32_t u = m_rows.Add(key);
            m_seenIn.push_back(fileNo);
            m_filesWith.push_back(1);
            const CProbe& from = *t.m_probes[i];
            m_rows.m_ids[u] = m_texts.Add(from.m_strID).View();
            m_rows.m_madeIDs[u] = from.m_strID.Made();
            m_rows.m_names[u] =
                from.m_strName.Made() ? m_rows.m_ids[u] : m_texts.Add(from.m_strName).View();
            std::uint32_t& link = anchor == kNoRow ? m_rows.m_head : m_rows.m_next[anchor];
            m_rows.m_next[u] = link;
            link = u;
            m_fileRows[i] = u;
            anchor = u;
        }
    }

    // Keeps file f's values until the joined table is made.
    void KeepValues(size_t f, const CProbeTable& t) {
        // This file's values: by union row where it has at least half of the
        // rows so far, else beside its rows' union rows.
        const size_t n = t.m_probes.size();
        SFileValues& mine = m_files[f];
        mine.samples = t.m_sampleNames.size();
        const bool byUnionRow = 2 * n >= m_rows.Size();
        if (!byUnionRow)
            mine.rows = m_fileRows;
        mine.values.resize(mine.samples);
        for (size_t s = 0; s < mine.samples; ++s) {
            std::vector<float>& v = mine.values[s];
            v.assign(byUnionRow ? m_rows.Size() : n, std::numeric_limits<float>::quiet_NaN());
            for (size_t i = 0; i < n; ++i) {
                const CProbe& p = *t.m_probes[i];
                if (p.m_valid[s] != 0)
                    v[byUnionRow ? m_fileRows[i] : i] = p.m_values[s];
            }
        }
    }

    // The joined table: the union's rows in their order, their values
    // missing; then each file's values copied in and let go.
    void MakeTable() {
        CProbeTableBuilder builder(m_table, m_bEnds);
        builder.Texts().Adopt(m_texts);
        builder.Reserve(m_rows.Size());
        std::vector<std::uint32_t> probeOf(m_rows.Size());
        m_nShared = 0;
        for (std::uint32_t u = m_rows.m_head; u != kNoRow; u = m_rows.m_next[u]) {
            probeOf[u] = static_cast<std::uint32_t>(builder.Probes().size());
            const CProbe probe = builder.Append();
            const SRowKey& key = m_rows.Key(u);
            const std::string_view id = m_rows.m_ids[u];
            const std::string_view name = m_rows.m_names[u];
            const bool nameIsID = name.data() == id.data() && name.size() == id.size();
            // "CHROM:START-END": the chromosome text before the last ':'.
            if (!m_rows.m_madeIDs[u] ||
                !builder.Rows().SetMadeTexts(id.substr(0, id.rfind(':')), key.end,
                                             nameIsID ? std::string_view() : name, nameIsID))
                builder.Rows().SetTexts(id, name);
            probe.m_nChr = key.chr;
            probe.m_nPos = key.start;
            builder.AddEnd(key.end);
            m_nShared += m_filesWith[u] == m_paths.size() ? 1 : 0;
        }
        m_nTotal = static_cast<std::int64_t>(m_rows.Size());
        m_rows = CRowUnion();
        std::vector<std::uint32_t>().swap(m_filesWith);
        size_t sample = 0;
        for (SFileValues& file : m_files) {
            for (size_t s = 0; s < file.samples; ++s, ++sample) {
                std::vector<float>& v = file.values[s];
                for (size_t i = 0; i < v.size(); ++i) {
                    if (std::isnan(v[i]))
                        continue;
                    const CProbe probe =
                        m_table.m_probes[probeOf[file.rows.empty() ? i : file.rows[i]]];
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
    }

    // The warnings of the joined table: none of the files with a probe, or
    // few bins shared by all.
    void NoteJoin() {
        if (m_table.m_nProbes == 0) {
            // None of the files has a probe: the joined table says so once.
            std::erase_if(m_report.warnings,
                          [](const SLoadWarning& w) { return w.kind == ELoadWarning::NoProbes; });
            SLoadWarning none;
            none.kind = ELoadWarning::NoProbes;
            none.count = 1;
            m_report.warnings.push_back(std::move(none));
            return;
        }
        if (static_cast<double>(m_nShared) < kFewSharedRows * static_cast<double>(m_nTotal)) {
            SLoadWarning w;
            w.kind = ELoadWarning::FewSharedBins;
            w.count = m_nTotal - m_nShared;
            w.total = m_nTotal;
            m_report.warnings.push_back(std::move(w));
        }
    }

private:
    const std::vector<std::string>& m_paths;
    const SLoadOptions& m_options;
    CProbeTable& m_table;
    SLoadReport& m_report;
    std::int64_t m_nAllBytes = 0;
    std::int64_t m_nBytesBefore = 0;
    // Every file has ends (else the joined table has none).
    bool m_bEnds = true;
    CRowUnion m_rows;
    CProbeTextStore m_texts;
    std::vector<SFileValues> m_files;
    std::vector<std::uint32_t> m_seenIn;    // the last file that has each union row
    std::vector<std::uint32_t> m_filesWith; // how many files have each union row
    std::vector<std::uint32_t> m_fileRows;  // the union row of each row of a file
    std::vector<SRowKey> m_keys;
    // The union's rows that every file has, and all of them.
    std::int64_t m_nShared = 0;
    std::int64_t m_nTotal = 0;
};

} // namespace

bool JoinTables(const std::vector<std::string>& paths, const SLoadOptions& options,
                CProbeTable& table, SLoadReport& report) {
    return CTableJoin(paths, options, table, report).Join();
}
