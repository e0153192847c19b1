#include "data/formats/ColumnRows.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>

#include "data/NumberReading.h"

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
                         layout.endColumn, layout.weightColumn});
    for (int column : layout.valueColumns)
        most = std::max(most, column);
    return most + 1;
}

// text with white space taken off both ends, in lower case, when it is short
// enough to be one of the words ReadBinValue knows.
bool IsMissingWord(std::string_view text) {
    size_t b = 0;
    size_t e = text.size();
    while (b < e && IsSpace(text[b]))
        ++b;
    while (e > b && IsSpace(text[e - 1]))
        --e;
    if (e - b > 9)
        return false;
    std::string word;
    for (size_t i = b; i < e; ++i)
        word += Lower(text[i]);
    if (!word.empty() && (word[0] == '-' || word[0] == '+'))
        word.erase(0, 1);
    return word == "na" || word == "nan" || word == "null" || word == "none" || word == "inf" ||
           word == "infinity";
}

// a + b, kept within the 32-bit range.
std::int32_t AddWithin(std::int32_t a, int b) {
    const std::int64_t sum = static_cast<std::int64_t>(a) + b;
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(
        sum, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

} // namespace

bool IsNumberedChromosome(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && IsSpace(text[i]))
        ++i;
    if (text.size() - i >= 3 && Lower(text[i]) == 'c' && Lower(text[i + 1]) == 'h' &&
        Lower(text[i + 2]) == 'r')
        i += 3;
    size_t end = text.size();
    while (end > i && IsSpace(text[end - 1]))
        --end;
    if (end == i)
        return false;
    if (end - i == 1 && (Lower(text[i]) == 'x' || Lower(text[i]) == 'y'))
        return true;
    bool nonZero = false;
    for (size_t k = i; k < end; ++k) {
        if (text[k] < '0' || text[k] > '9')
            return false;
        nonZero = nonZero || text[k] != '0';
    }
    return nonZero;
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
    : CRowReader(FieldsRead(layout), false, layout.endColumn >= 0), m_layout(layout) {}

bool CColumnRows::Keeps(const SRowFields& row, std::int64_t line,
                        data_lines::SLineNotes& notes) const {
    const std::string_view chr = Unquoted(row(m_layout.chrColumn));
    if (IsNumberedChromosome(chr)) [[likely]]
        return true;
    data_lines::Note(notes.otherContigs, line, chr);
    data_lines::AddContigName(notes.otherContigs, chr);
    return false;
}

std::int32_t CColumnRows::Read(CProbe& probe, const SRowFields& row, std::int64_t line,
                               CProbeTextStore& texts, data_lines::SLineNotes& notes) const {
    if (row.count < m_nFields) [[unlikely]]
        data_lines::Note(notes.shortLines, line, {});
    const std::string_view chr = Unquoted(row(m_layout.chrColumn));
    bool plain;
    probe.m_nChr = ReadChromosome(chr, &plain);
    const std::string_view startText = Unquoted(row(m_layout.startColumn));
    probe.m_nPos = AddWithin(ReadPosition(startText, &plain), m_layout.startShift);
    if (!plain) [[unlikely]]
        data_lines::Note(notes.positions, line, startText);
    std::int32_t end = probe.m_nPos;
    if (m_layout.endColumn >= 0) {
        const std::string_view endText = Unquoted(row(m_layout.endColumn));
        end = ReadPosition(endText, &plain);
        if (!plain) [[unlikely]]
            data_lines::Note(notes.positions, line, endText);
    }
    if (m_layout.idColumn >= 0) {
        probe.m_strID = texts.Add(Unquoted(row(m_layout.idColumn)));
    } else {
        // "CHROM:START-END", 1-based with the end included.
        std::string id;
        id.reserve(chr.size() + 24);
        id.append(chr);
        char number[12];
        id += ':';
        id.append(number,
                  static_cast<size_t>(
                      std::to_chars(number, number + sizeof number, probe.m_nPos).ptr - number));
        id += '-';
        id.append(number, static_cast<size_t>(
                              std::to_chars(number, number + sizeof number, end).ptr - number));
        probe.m_strID = texts.Add(id);
    }
    probe.m_strName =
        m_layout.nameColumn >= 0 ? texts.Add(Unquoted(row(m_layout.nameColumn))) : probe.m_strID;
    bool lowWeight = false;
    if (m_layout.weightColumn >= 0) {
        float weight = 0.0f;
        bool weightPlain;
        lowWeight = ReadBinValue(row(m_layout.weightColumn), &weight, &weightPlain) &&
                    weightPlain && weight == 0.0f;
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
        // cnvkit marks a bin it could not measure with a log2 ratio of -20 or
        // less, or gives it no weight.
        if (m_layout.lowCoverageMark && measured && (value <= -20.0f || lowWeight))
            measured = false;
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
    return end;
}
