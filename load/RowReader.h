// How the data lines of an input format become probes: the one interface
// through which the line-by-line load and the chunked load on several threads
// read every format, so that both read each line the same way. Internal to
// the loader.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "load/ChunkedFile.h"
#include "load/DataLines.h"

// The fields of one data line: field(i) is field i, the empty text at and
// past count.
struct SRowFields {
    const std::string_view* fields;
    int count;
    std::string_view operator()(int i) const {
        return i < count ? fields[static_cast<size_t>(i)] : std::string_view();
    }
};

// One input format's reading of data lines. A reader is used by several
// threads at once, so its reading changes nothing in it.
class CRowReader {
public:
    // fields: the fields of a line the reading looks at (the rest are not cut
    // out); quotesJoin: double quotes join fields as the line reader's
    // SplitLine does, so a line with a double quote must be read by it;
    // ends: rows have end positions; separator: what cuts the fields (a tab,
    // or a comma for a comma-separated file).
    CRowReader(int fields, bool quotesJoin, bool ends, char separator = '\t')
        : m_nFields(fields), m_bQuotesJoin(quotesJoin), m_bEnds(ends), m_cSeparator(separator) {}
    virtual ~CRowReader() = default;
    CRowReader(const CRowReader&) = delete;
    CRowReader& operator=(const CRowReader&) = delete;

    const int m_nFields;
    const bool m_bQuotesJoin;
    const bool m_bEnds;
    const char m_cSeparator;

    // Fills probe, whose arrays have room for every sample, from data line
    // number line; its texts go to texts and odd input to notes, its end
    // position to *end (its position when rows have no ends). False when the
    // format leaves the row out (noted in notes): probe is then not used.
    virtual bool Read(const CProbe& probe, const SRowFields& row, std::int64_t line,
                      CProbeColumns& texts, data_lines::SLineNotes& notes,
                      std::int32_t* end) const = 0;
};

// The Levelmap table's data lines: pID, Name, Chr, Pos, one value per sample.
// Final, so that loops that know they read this format call it directly and
// inline its reading.
class CLevelmapRows final : public CRowReader {
public:
    explicit CLevelmapRows(const std::vector<std::string>& sampleNames, char separator = '\t')
        : CRowReader(static_cast<int>(sampleNames.size()) + 4, true, false, separator),
          m_sampleNames(sampleNames) {}

    bool Read(const CProbe& probe, const SRowFields& row, std::int64_t line, CProbeColumns& texts,
              data_lines::SLineNotes& notes, std::int32_t* end) const override {
        data_lines::ReadProbeLine(probe, row, row.count, line, m_sampleNames, texts, notes);
        *end = probe.m_nPos;
        return true;
    }

private:
    const std::vector<std::string>& m_sampleNames;
};

// What a loop over lines knows of its row reader's type at compile time: the
// Levelmap table's reader joins quoted fields, keeps every row and has no
// ends.
template <typename Rows> struct SRowTraits {
    static constexpr bool kLevelmap = std::is_same_v<Rows, CLevelmapRows>;
    static bool QuotesJoin(const Rows& rows) { return kLevelmap || rows.m_bQuotesJoin; }
    static bool Ends(const Rows& rows) { return !kLevelmap && rows.m_bEnds; }
    // rows.Read, and whether the row was kept.
    static bool Read(const Rows& rows, const CProbe& probe, const SRowFields& row,
                     std::int64_t line, CProbeColumns& texts, data_lines::SLineNotes& notes,
                     std::int32_t* end) {
        return rows.Read(probe, row, line, texts, notes, end) || kLevelmap;
    }
};

// Calls read with rows as its own type where it is the Levelmap table's
// reader (the loops over lines then inline its reading) and as a CRowReader
// otherwise.
template <typename F> void WithRowType(const CRowReader& rows, F read) {
    if (const auto* levelmap = dynamic_cast<const CLevelmapRows*>(&rows))
        read(*levelmap);
    else
        read(rows);
}
