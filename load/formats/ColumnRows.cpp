#include "load/formats/ColumnRows.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>

#include "load/NumberReading.h"
#include "load/formats/FormatLayouts.h"

namespace {

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The fields a layout reads: one past its last column.
int FieldsRead(const SInputLayout& layout) {
    int most = std::max({layout.idColumn, layout.nameColumn, layout.chrColumn, layout.startColumn,
                         layout.endColumn, layout.weightColumn, layout.depthColumn});
    for (int column : layout.valueColumns)
        most = std::max(most, column);
    return most + 1;
}

// True when text, without white space at its ends and a leading sign, is one
// of the words for a missing or infinite value, in any case.
bool IsMissingWord(std::string_view text) {
    size_t b = 0;
    size_t e = text.size();
    while (b < e && IsSpace(text[b]))
        ++b;
    while (e > b && IsSpace(text[e - 1]))
        --e;
    if (b < e && (text[b] == '-' || text[b] == '+'))
        ++b;
    const std::string_view word = text.substr(b, e - b);
    for (std::string_view known : {"na", "nan", "null", "none", "inf", "infinity"})
        if (format_layouts::SameName(word, known))
            return true;
    return false;
}

// A position: the plain digits of a whole number directly (most positions),
// anything else as ReadPosition reads it (*clamped: beyond the 32-bit range).
std::int32_t ReadBinPosition(std::string_view text, bool* plain, bool* clamped) {
    if (!text.empty() && text.size() <= 9) {
        std::uint32_t value = 0;
        const char* p = text.data();
        const char* const end = p + text.size();
        do {
            const auto d = static_cast<std::uint32_t>(*p - '0');
            if (d > 9)
                break;
            value = value * 10 + d;
        } while (++p != end);
        if (p == end) {
            *plain = true;
            *clamped = false;
            return static_cast<std::int32_t>(value);
        }
    }
    return ReadPosition(text, plain, clamped);
}

// The number of a depth or weight field; NaN when it is none.
float BinNumber(std::string_view text) {
    float number = 0.0f;
    bool plain;
    return ReadBinValue(text, &number, &plain) && plain ? number
                                                        : std::numeric_limits<float>::quiet_NaN();
}

// a + b, kept within the 32-bit range; *clamped is set when it was not.
std::int32_t AddWithin(std::int32_t a, int b, bool* clamped) {
    const std::int64_t sum = static_cast<std::int64_t>(a) + b;
    const std::int64_t kept = std::clamp<std::int64_t>(
        sum, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max());
    *clamped = *clamped || kept != sum;
    return static_cast<std::int32_t>(kept);
}

} // namespace

std::int32_t LoadingChromosomeNumber(std::string_view text, std::int32_t number) {
    if (number < 23 || number > 24)
        return number;
    // X and Y keep numbers of their own until the load knows whether the
    // input numbers a chromosome 23 or 24 too.
    size_t last = text.size();
    while (last > 0 && IsSpace(text[last - 1]))
        --last;
    const char c = last > 0 ? Lower(text[last - 1]) : '\0';
    return c == 'x' ? data_lines::kLoadingX : c == 'y' ? data_lines::kLoadingY : number;
}

bool IsMissingValueWord(std::string_view text) {
    return IsMissingWord(text);
}

bool ReadBinValue(std::string_view text, float* value, bool* plain) {
    const bool measured = ReadSampleValue(text, value, plain);
    if (measured && !*plain && IsMissingWord(text)) {
        *value = 0.0f;
        *plain = true;
        return false;
    }
    return measured;
}

CColumnRows::CColumnRows(const SInputLayout& layout)
    : CRowReader(FieldsRead(layout), true, layout.endColumn >= 0, layout.separator),
      m_layout(layout) {}

// (Long: the per-row reader, inlined into the line loops; one function
// keeps the row's fields in registers.)
bool CColumnRows::Read(const CProbe& probe, const SRowFields& row, std::int64_t line,
                       CProbeColumns& texts, data_lines::SLineNotes& notes,
                       std::int32_t* endPosition) const {
    const std::string_view chr = Unquoted(row(m_layout.chrColumn));
    probe.m_nChr = NumberedChromosome(chr);
    if (probe.m_nChr == 0) [[unlikely]] {
        // Another contig: left out, and noted.
        data_lines::Note(notes.otherContigs, line, chr);
        data_lines::AddContigName(notes.otherContigs, chr);
        return false;
    }
    if (probe.m_nChr >= 23 && probe.m_nChr <= 24) [[unlikely]]
        probe.m_nChr = LoadingChromosomeNumber(chr, probe.m_nChr);
    if (probe.m_nChr != notes.lastChromosome) [[unlikely]]
        data_lines::NoteChromosomeText(notes, probe.m_nChr, chr);
    if (row.count < m_nFields) [[unlikely]]
        data_lines::Note(notes.shortLines, line, {});
    bool plain;
    bool clamped;
    const std::string_view startText = Unquoted(row(m_layout.startColumn));
    const std::int32_t start = ReadBinPosition(startText, &plain, &clamped);
    probe.m_nPos = AddWithin(start, m_layout.startShift, &clamped);
    if (!plain || clamped) [[unlikely]] {
        if (!plain)
            data_lines::Note(notes.positions, line, startText);
        if (clamped)
            data_lines::Note(notes.positionRange, line, startText);
    }
    std::int32_t end = probe.m_nPos;
    if (m_layout.endColumn >= 0) {
        const std::string_view endText = Unquoted(row(m_layout.endColumn));
        end = ReadBinPosition(endText, &plain, &clamped);
        if (!plain || clamped) [[unlikely]] {
            if (!plain)
                data_lines::Note(notes.positions, line, endText);
            if (clamped)
                data_lines::Note(notes.positionRange, line, endText);
        }
    }
    // A format without an ID column: the ID is "CHROM:START-END" of the
    // bin's place (1-based, the end included), kept as the place and made
    // when it is read, or kept as text where the place cannot be kept.
    std::string madeText;
    std::string_view id;
    bool made = false;
    if (m_layout.idColumn >= 0) {
        id = Unquoted(row(m_layout.idColumn));
    } else if (texts.SetMadeTexts(chr, end,
                                  m_layout.nameColumn >= 0 ? Unquoted(row(m_layout.nameColumn))
                                                           : std::string_view(),
                                  m_layout.nameColumn < 0)) {
        made = true;
    } else [[unlikely]] {
        madeText.resize(chr.size() + 24);
        const char* const after = SpellPlaceID(madeText.data(), chr, probe.m_nPos, end);
        id = std::string_view(madeText.data(), static_cast<size_t>(after - madeText.data()));
    }
    if (!made)
        texts.SetTexts(id, m_layout.nameColumn >= 0 ? Unquoted(row(m_layout.nameColumn)) : id);
    // A weight of 0 (cnvkit's mark of a bin it could not weigh), a depth of
    // 0 or one below the load's minimum: a bin too thinly covered to give a
    // ratio. A field that is no number leaves the bin as it is.
    bool lowWeight = false;
    if (m_layout.weightColumn >= 0) {
        const float weight = BinNumber(Unquoted(row(m_layout.weightColumn)));
        lowWeight = weight == 0.0f;
        notes.weights.push_back(weight);
    }
    if (m_layout.depthColumn >= 0) {
        const float depth = BinNumber(Unquoted(row(m_layout.depthColumn)));
        lowWeight = lowWeight || depth == 0.0f || depth < m_layout.minDepth;
        notes.depths.push_back(depth);
    }
    const size_t samples = m_layout.valueColumns.size();
    for (size_t s = 0; s < samples; ++s) {
        const std::string_view text = Unquoted(row(m_layout.valueColumns[s]));
        float value = 0.0f;
        bool measured = ReadBinValue(text, &value, &plain);
        // A number beyond the float range is read as missing; it is counted
        // with the huge values too.
        const bool beyondFloat =
            !measured && plain && !text.empty() && text[0] != 'N' && !IsMissingWord(text);
        // A bin without coverage: marked by its log2 ratio, its weight or its
        // depth.
        if (m_layout.lowCoverageMark && measured && (value <= kNoCoverageLog2 || lowWeight))
            [[unlikely]] {
            measured = false;
            ++notes.lowCoverage;
        }
        probe.m_valid[s] = measured ? 1 : 0;
        probe.m_values[s] = measured ? value : 0.0f;
        if (!plain) [[unlikely]] {
            data_lines::Note(notes.values, line, text, &m_layout.sampleNames[s]);
            notes.values.decimalComma = notes.values.decimalComma || text.find(',') != text.npos;
        }
        if (std::fabs(static_cast<double>(value)) > data_lines::kHugeValue || beyondFloat)
            [[unlikely]]
            data_lines::Note(notes.huge, line, text, &m_layout.sampleNames[s]);
    }
    *endPosition = end;
    return true;
}
