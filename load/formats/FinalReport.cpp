// Illumina GenomeStudio Final Reports. The file holds sections, each opened by
// a line "[Name]":
//   [Header]
//   GSGT Version     2.0.4
//   Num SNPs         654027
//   Num Samples      12
//   ...              (key and value, one pair a line)
//   [Data]
//   SNP Name  Sample ID  Chr  Position  ...  Log R Ratio  ...
//   rs1000    S1         1    10500     ...  0.0311       ...
// The [Data] section has a header line and one row per probe and sample,
// tab- or comma-separated as GenomeStudio was told to write them (its header
// line tells which). The rows come sample by sample: all of one sample's
// probes, then all of the next sample's, every sample listing the same
// probes in the same order. The first sample's rows give the probes (SNP
// Name as identifier and name, Chr, Position); every sample's Log R Ratio
// values become its column of the table. Other columns are ignored.
//
// While the file is read, each sample's values are kept in a column of their
// own, in blocks; the table is made once the file is read, its rows filled
// block by block and each block let go once copied, so that the values are
// held about once. A row of another sample is matched with the first
// sample's by its position in the sample's rows and checked by its SNP Name:
// rows that do not match, samples that come back after another sample's rows
// and samples with fewer or more rows stop the load with a message that says
// where.
#include "load/formats/FinalReport.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "load/ChromosomeNames.h"
#include "load/ChunkedFile.h"
#include "load/DataLines.h"
#include "load/LoadOptions.h"
#include "load/LoadReport.h"
#include "load/NumberReading.h"
#include "load/RowReader.h"
#include "load/TableBuilder.h"
#include "load/TableReader.h"
#include "load/formats/ColumnRows.h"
#include "load/formats/FormatLayouts.h"

namespace {

using format_layouts::SameName;

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Values per block of a sample's column: 256 KiB, which the allocator set up
// for large tables maps on its own and gives back to the system when freed.
constexpr size_t kColumnBlock = size_t{1} << 16;
// The most rows the [Header]'s "Num SNPs" may have room made for at once.
constexpr std::int64_t kMostReservedRows = std::int64_t{1} << 26;
// Marks a missing value in a column; a measured value is never NaN.
const float kMissing = std::numeric_limits<float>::quiet_NaN();

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r';
}

std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && IsSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsSpace(text.back()))
        text.remove_suffix(1);
    return text;
}

// The section name of a line "[Name]" (its first field, the other fields
// empty, as a spreadsheet saves it), without the brackets; empty when the
// line is no such line.
std::string_view SectionName(std::string_view line) {
    if (line.starts_with(kByteOrderMark))
        line.remove_prefix(kByteOrderMark.size());
    const size_t cut = line.find_first_of("\t,");
    std::string_view first = Trimmed(line.substr(0, cut));
    if (cut != std::string_view::npos &&
        line.find_first_not_of("\t, \r", cut) != std::string_view::npos)
        return {};
    if (first.size() < 3 || first.front() != '[' || first.back() != ']')
        return {};
    return first.substr(1, first.size() - 2);
}

bool HasText(std::string_view line) {
    return line.find_first_not_of(" \t\r\n\v\f") != std::string_view::npos;
}

std::string Quoted(std::string_view text) {
    return "\"" + std::string(text.substr(0, data_lines::kExampleLength)) + "\"";
}

// One sample's values: blocks of kColumnBlock, made as the values come; the
// last block of a column whose length is known (total, 0: not yet) only as
// long as it needs to be, so that a short table of many samples stays small.
class CValueColumn {
public:
    void Set(size_t k, float value, size_t total) {
        const size_t block = k / kColumnBlock;
        while (m_blocks.size() <= block) {
            const size_t start = m_blocks.size() * kColumnBlock;
            const size_t size =
                total > start ? std::min(kColumnBlock, total - start) : kColumnBlock;
            m_blocks.push_back(std::make_unique_for_overwrite<float[]>(size));
            std::fill_n(m_blocks.back().get(), size, kMissing);
        }
        m_blocks[block][k % kColumnBlock] = value;
    }
    // The value of probe k, kMissing when there is none.
    float Get(size_t k) const {
        const size_t block = k / kColumnBlock;
        return block < m_blocks.size() ? m_blocks[block][k % kColumnBlock] : kMissing;
    }
    void Release(size_t block) {
        if (block < m_blocks.size())
            m_blocks[block].reset();
    }

private:
    std::vector<std::unique_ptr<float[]>> m_blocks;
};

// Why the reader stopped reading.
ELoadError ReadFailure(const CTableReader& reader) {
    return reader.m_file.TooLong()   ? ELoadError::LineTooLong
           : reader.m_file.Damaged() ? ELoadError::Damaged
                                     : ELoadError::ReadError;
}

class CFinalReportReader {
public:
    CFinalReportReader(CProbeTable& table, const SLoadOptions& options, SLoadReport& report,
                       CTableReader& reader, std::int64_t fileSize)
        : m_table(table), m_options(options), m_report(report), m_reader(reader),
          m_builder(table, false), m_nFileSize(fileSize) {}

    bool Read() {
        if (!ReadSections() || !ReadDataHeader() || !ReadRows())
            return Fail();
        MakeTable();
        return true;
    }

private:
    // Reads the next line into m_reader's line (not split); false at the end
    // of the file or on a read error (m_bReadFailed).
    bool NextLine() {
        if (!m_reader.m_file.ReadLine(m_reader.m_strLine)) {
            m_bReadFailed = m_reader.m_file.Failed();
            return false;
        }
        ++m_nLine;
        return true;
    }

    bool Layout(std::string detail) {
        m_report.error = ELoadError::ReportLayout;
        m_report.errorDetail = std::move(detail);
        return false;
    }

    bool ReadFailed() {
        m_report.error = ReadFailure(m_reader);
        // Bytes after a gzip member that begin none: where they are.
        if (m_reader.m_file.DamageOffset() >= 0) {
            m_report.error = ELoadError::NotGzipMember;
            m_report.errorLine = m_reader.m_file.DamageOffset();
            return false;
        }
        if (m_report.error == ELoadError::LineTooLong)
            m_report.errorLine = m_nLine + 1;
        return false;
    }

    bool Fail() {
        m_builder.Discard();
        m_table.m_sampleNames.clear();
        m_table.m_nSamples = 0;
        m_report.shortLines = 0;
        return false;
    }

    // The sections before [Data]: [Header] with its key and value lines, and
    // any other section, whose lines are passed over.
    bool ReadSections() {
        std::string section(SectionName(m_reader.m_strLine));
        const std::int64_t firstLine = m_nLine;
        while (!SameName(section, "Data")) {
            if (!NextLine()) {
                if (m_bReadFailed)
                    return ReadFailed();
                return Layout("the Final Report has no [Data] section after its [" + section +
                              "] section on line " + std::to_string(firstLine) +
                              "; export the report again with its data");
            }
            const std::string_view line = m_reader.m_strLine;
            if (const std::string_view name = SectionName(line); !name.empty()) {
                section = name;
                continue;
            }
            // A line of the [Header] section is a key and its value; a line
            // without a separator there is data that lacks its [Data] line.
            // "Num SNPs" tells how many rows each sample has: room is made
            // for the probes at once.
            const size_t cut = line.find_first_of("\t,");
            if (SameName(section, "Header") && cut != std::string_view::npos &&
                SameName(Trimmed(line.substr(0, cut)), "Num SNPs"))
                Reserve(ReadInteger(line.substr(cut + 1)));
            if (SameName(section, "Header") && HasText(line) && cut == std::string_view::npos)
                return Layout("line " + std::to_string(m_nLine) +
                              " of the Final Report's [Header] section is no key and value (" +
                              Quoted(line) + "); its data must follow a line \"[Data]\"");
        }
        return true;
    }

    // Room for rows probes of the first sample, within reason: the count
    // is the file's word.
    void Reserve(std::int64_t rows) {
        if (rows <= 0)
            return;
        const std::int64_t most = m_nFileSize > 0 ? m_nFileSize / 8 + 1 : kMostReservedRows;
        const auto n = static_cast<size_t>(std::min({rows, most, kMostReservedRows}));
        m_names.reserve(n);
        m_kept.reserve(n);
        m_chr.reserve(n);
        m_pos.reserve(n);
    }

    // The header line of the [Data] section and its columns.
    bool ReadDataHeader() {
        const std::int64_t dataLine = m_nLine;
        do {
            if (!NextLine()) {
                if (m_bReadFailed)
                    return ReadFailed();
                return Layout("the Final Report's [Data] section on line " +
                              std::to_string(dataLine) + " has no header line");
            }
        } while (!HasText(m_reader.m_strLine));
        m_nHeaderLine = m_nLine;
        m_cSeparator = DetectSeparator(m_reader.m_strLine);
        m_report.separator = m_cSeparator;
        const std::vector<std::string> fields = SplitHeaderFields(m_reader.m_strLine, m_cSeparator);
        std::vector<std::string> absent;
        m_nSnpColumn = format_layouts::FindColumn(fields, "SNP Name");
        m_nSampleColumn = format_layouts::FindColumn(fields, "Sample ID");
        if (m_nSampleColumn < 0)
            m_nSampleColumn = format_layouts::FindColumn(fields, "Sample Name");
        m_nChrColumn = format_layouts::FindColumn(fields, "Chr");
        m_nPosColumn = format_layouts::FindColumn(fields, "Position");
        m_nValueColumn = format_layouts::FindColumn(fields, "Log R Ratio");
        const std::pair<int, const char*> wanted[] = {{m_nSnpColumn, "SNP Name"},
                                                      {m_nSampleColumn, "Sample ID"},
                                                      {m_nChrColumn, "Chr"},
                                                      {m_nPosColumn, "Position"},
                                                      {m_nValueColumn, "Log R Ratio"}};
        for (const auto& [column, name] : wanted)
            if (column < 0)
                absent.emplace_back(name);
        if (!absent.empty())
            return Layout("the header of the Final Report's [Data] section (line " +
                          std::to_string(m_nLine) + ") lacks " +
                          format_layouts::ColumnList(absent) +
                          "; export the report again with the columns SNP Name, Sample ID, "
                          "Chr, Position and Log R Ratio");
        m_nFields = 1 + std::max({m_nSnpColumn, m_nSampleColumn, m_nChrColumn, m_nPosColumn,
                                  m_nValueColumn});
        m_reader.m_strDelimiters.assign(1, m_cSeparator);
        return true;
    }

    // The value text of the current line for sample s, as the other formats
    // read it and noted when odd; kMissing when missing.
    float ReadValue(std::string_view text, size_t s) {
        text = Unquoted(text);
        float value = 0.0f;
        bool plain;
        const bool measured = ReadBinValue(text, &value, &plain);
        data_lines::SLineNotes& n = m_notes;
        if (!plain) [[unlikely]] {
            data_lines::Note(n.values, m_nLine, text, &m_table.m_sampleNames[s]);
            n.values.decimalComma = n.values.decimalComma || text.find(',') != text.npos;
        }
        if (std::fabs(static_cast<double>(value)) > data_lines::kHugeValue ||
            (!measured && plain && !text.empty() && text[0] != 'N' && !IsMissingValueWord(text)))
            [[unlikely]]
            data_lines::Note(n.huge, m_nLine, text, &m_table.m_sampleNames[s]);
        return measured ? value : kMissing;
    }

    // The row of a probe of the first sample: its SNP Name, chromosome and
    // position.
    void AddFirstSampleRow(std::string_view snp, std::string_view value) {
        const std::string_view id = m_builder.Texts().Add(snp).View();
        m_names.push_back(id);
        const std::string_view chr = Unquoted(m_row(m_nChrColumn));
        const std::int32_t number = LoadingChromosomeNumber(chr, NumberedChromosome(chr));
        if (number == 0) [[unlikely]] {
            data_lines::Note(m_notes.otherContigs, m_nLine, chr);
            data_lines::AddContigName(m_notes.otherContigs, chr);
            m_kept.push_back(-1);
            return;
        }
        if (number != m_notes.lastChromosome) [[unlikely]]
            data_lines::NoteChromosomeText(m_notes, number, chr);
        const std::string_view posText = Unquoted(m_row(m_nPosColumn));
        bool plain;
        bool clamped;
        data_lines::SProbePlace probe;
        probe.chr = number;
        probe.pos = ReadPosition(posText, &plain, &clamped);
        if (!plain)
            data_lines::Note(m_notes.positions, m_nLine, posText);
        if (clamped)
            data_lines::Note(m_notes.positionRange, m_nLine, posText);
        if (!m_chr.empty())
            data_lines::NotePositionDown(m_notes, m_nLine, {m_chr.back(), m_pos.back()}, probe);
        const size_t k = m_chr.size();
        m_kept.push_back(static_cast<std::int32_t>(k));
        m_chr.push_back(probe.chr);
        m_pos.push_back(probe.pos);
        m_columns[0].Set(k, ReadValue(value, 0), 0);
    }

    // Ends the rows of the current sample, which must hold every probe of
    // the first sample.
    bool EndSample() {
        const size_t s = m_table.m_sampleNames.size() - 1;
        if (s == 0) {
            m_nProbeRows = m_nRow;
            return true;
        }
        if (m_nRow == m_nProbeRows)
            return true;
        return Layout("sample " + Quoted(m_table.m_sampleNames[s]) + " ends on line " +
                      std::to_string(m_nLastRowLine) + " after " + std::to_string(m_nRow) +
                      " of the " + std::to_string(m_nProbeRows) + " probes of the first sample, " +
                      Quoted(m_table.m_sampleNames[0]) + ": it lacks " + Quoted(m_names[m_nRow]) +
                      "; every sample must list the same probes");
    }

    // (Long: the data section read line by line, with its end-of-data line
    // and progress reports in the same loop.)
    bool ReadRows() {
        constexpr std::int64_t kProgressStep = std::int64_t{1} << 20;
        std::int64_t told = m_reader.m_file.Tell();
        std::vector<std::string_view> fields(static_cast<size_t>(m_nFields));
        std::unordered_set<std::string> seen;
        bool ended = false;
        for (;;) {
            if (m_options.onProgress && m_reader.m_file.Tell() - told >= kProgressStep)
                [[unlikely]] {
                told = m_reader.m_file.Tell();
                const std::int64_t at = m_reader.m_file.FileProgress();
                m_options.onProgress(at, std::max(at, m_nFileSize));
            }
            if (!NextLine()) {
                if (m_bReadFailed)
                    return ReadFailed();
                break;
            }
            const std::string_view line = m_reader.m_strLine;
            if (line.find('"') != std::string_view::npos) [[unlikely]] {
                m_reader.SplitLine(line);
                if (const int open = m_reader.OpenQuoteField(); open >= 0)
                    data_lines::NoteStrayQuote(m_notes, m_nLine, open, m_reader.FieldView(open));
                m_row = {m_reader.m_fields.data(), m_reader.GetFieldCount()};
            } else {
                m_row = {fields.data(), chunked_file::SplitPlainLine(line, fields.data(), m_nFields,
                                                                     m_cSeparator)};
            }
            if (m_row(0).empty()) {
                ended = true; // end-of-data line
                break;
            }
            if (m_row.count < m_nFields) [[unlikely]]
                data_lines::Note(m_notes.shortLines, m_nLine, {});
            const std::string_view sample = Unquoted(m_row(m_nSampleColumn));
            const std::string_view snp = Unquoted(m_row(m_nSnpColumn));
            if (sample.empty())
                return Layout("line " + std::to_string(m_nLine) + " has no Sample ID");
            if (m_table.m_sampleNames.empty() || sample != m_table.m_sampleNames.back()) {
                if (!m_table.m_sampleNames.empty() && !EndSample())
                    return false;
                if (!seen.emplace(sample).second)
                    return Layout("line " + std::to_string(m_nLine) + ": sample " + Quoted(sample) +
                                  " comes back after the rows of sample " +
                                  Quoted(m_table.m_sampleNames.back()) +
                                  "; a Final Report must list each sample's rows together");
                m_table.m_sampleNames.emplace_back(sample);
                m_columns.emplace_back();
                m_nRow = 0;
            }
            const size_t s = m_table.m_sampleNames.size() - 1;
            const std::string_view value = m_row(m_nValueColumn);
            if (s == 0) {
                AddFirstSampleRow(snp, value);
            } else {
                if (m_nRow >= m_nProbeRows)
                    return Layout("line " + std::to_string(m_nLine) + ": sample " + Quoted(sample) +
                                  " has more rows than the " + std::to_string(m_nProbeRows) +
                                  " probes of the first sample, " +
                                  Quoted(m_table.m_sampleNames[0]) + " (" + Quoted(snp) +
                                  "); every sample must list the same probes");
                if (m_names[m_nRow] != snp)
                    return Layout("line " + std::to_string(m_nLine) + ": sample " + Quoted(sample) +
                                  " has probe " + Quoted(snp) + " where the first sample, " +
                                  Quoted(m_table.m_sampleNames[0]) + ", has " +
                                  Quoted(m_names[m_nRow]) + " (line " +
                                  std::to_string(m_nHeaderLine + 1 + m_nRow) +
                                  "); every sample must list the same probes in the same order");
                if (const std::int32_t k = m_kept[m_nRow]; k >= 0)
                    m_columns[s].Set(static_cast<size_t>(k), ReadValue(value, s), m_chr.size());
            }
            ++m_nRow;
            m_nLastRowLine = m_nLine;
        }
        if (m_table.m_sampleNames.empty())
            return Layout(
                "the Final Report's [Data] section has no rows after its header on line " +
                std::to_string(m_nHeaderLine));
        if (!EndSample())
            return false;
        if (ended) {
            // The lines after the end are not read, but the user hears of them.
            m_after.line = m_nLine;
            while (NextLine())
                if (HasText(m_reader.m_strLine))
                    ++m_after.count;
            if (m_bReadFailed)
                return ReadFailed();
        }
        return true;
    }

    // The table from the first sample's probes and every sample's column,
    // block by block, each block let go once its rows are made.
    void MakeTable() {
        CProbeTable& t = m_table;
        t.m_nSamples = static_cast<int>(t.m_sampleNames.size());
        const size_t samples = t.m_sampleNames.size();
        const size_t count = m_chr.size();
        m_builder.Reserve(count);
        // The kept probes' identifiers, in order.
        std::vector<std::string_view> ids;
        ids.reserve(count);
        for (size_t r = 0; r < m_names.size(); ++r)
            if (m_kept[r] >= 0)
                ids.push_back(m_names[r]);
        std::vector<std::string_view>().swap(m_names);
        std::vector<std::int32_t>().swap(m_kept);
        for (size_t first = 0; first < count; first += kColumnBlock) {
            const size_t last = std::min(count, first + kColumnBlock);
            for (size_t k = first; k < last; ++k) {
                const CProbe probe = m_builder.Append();
                m_builder.Rows().SetTexts(ids[k], ids[k]);
                probe.m_nChr = m_chr[k];
                probe.m_nPos = m_pos[k];
            }
            for (size_t s = 0; s < samples; ++s) {
                for (size_t k = first; k < last; ++k) {
                    const float v = m_columns[s].Get(k);
                    const CProbe probe = t.m_probes[k];
                    const bool measured = !std::isnan(v);
                    probe.m_valid[s] = measured ? 1 : 0;
                    probe.m_values[s] = measured ? v : 0.0f;
                }
                m_columns[s].Release(first / kColumnBlock);
            }
        }
        m_builder.Finish();
        if (m_options.onProgress) {
            const std::int64_t end = m_reader.m_file.FileProgress();
            m_options.onProgress(end, std::max(end, m_nFileSize));
        }
    }

public:
    // The odd input and the chromosome texts of the rows read.
    data_lines::SLineNotes& Notes() { return m_notes; }

    // Adds the warnings of the rows read to the table.
    void AddWarnings() {
        data_lines::SLineNotes& n = m_notes;
        m_report.shortLines = static_cast<int>(n.shortLines.count);
        for (SLoadWarning* w : {&n.shortLines, &n.values, &n.huge, &n.positions, &n.down, &m_after,
                                &n.strayQuotes, &n.positionRange, &n.otherContigs})
            if (w->count > 0)
                m_report.warnings.push_back(std::move(*w));
        if (m_table.m_nProbes == 0) {
            SLoadWarning none = data_lines::NoWarning(ELoadWarning::NoProbes);
            none.count = 1;
            m_report.warnings.push_back(std::move(none));
        }
    }

private:
    CProbeTable& m_table;
    const SLoadOptions& m_options;
    SLoadReport& m_report;
    CTableReader& m_reader;
    CProbeTableBuilder m_builder;
    std::int64_t m_nFileSize;
    std::int64_t m_nLine = 1;
    std::int64_t m_nHeaderLine = 0;
    bool m_bReadFailed = false;
    char m_cSeparator = '\t';
    int m_nFields = 0;
    int m_nSnpColumn = -1;
    int m_nSampleColumn = -1;
    int m_nChrColumn = -1;
    int m_nPosColumn = -1;
    int m_nValueColumn = -1;
    SRowFields m_row{};
    // The first sample's rows: each SNP Name, and the probe it gives (-1: a
    // row on another contig, left out); the kept probes' chromosomes and
    // positions.
    std::vector<std::string_view> m_names;
    std::vector<std::int32_t> m_kept;
    std::vector<std::int32_t> m_chr;
    std::vector<std::int32_t> m_pos;
    size_t m_nProbeRows = 0;
    // The current sample's rows so far, and the line of its last.
    size_t m_nRow = 0;
    std::int64_t m_nLastRowLine = 0;
    std::vector<CValueColumn> m_columns;
    data_lines::SLineNotes m_notes;
    SLoadWarning m_after = data_lines::NoWarning(ELoadWarning::DataAfterEnd);
};

} // namespace

bool IsFinalReportStart(std::string_view line) {
    const std::string_view name = SectionName(line);
    return SameName(name, "Header") || SameName(name, "Data");
}

bool ReadFinalReport(CProbeTable& table, const SLoadOptions& options, SLoadReport& report,
                     CTableReader& reader, std::int64_t fileSize) {
    table.m_nProbes = 0;
    table.m_nSamples = 0;
    table.m_sampleNames.clear();
    CFinalReportReader rows(table, options, report, reader, fileSize);
    if (!rows.Read())
        return false;
    // The chromosomes' numbers and names, as the other formats give them.
    NameChromosomes(table, rows.Notes());
    rows.AddWarnings();
    return true;
}
