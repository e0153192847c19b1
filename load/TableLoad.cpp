#include "load/TableLoad.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <new>
#include <ostream>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>

#include <sys/mman.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <sys/stat.h>

#include "data/NumberFormat.h"
#include "engine/HugePages.h"
#include "load/BinCoverage.h"
#include "load/ChromosomeNames.h"
#include "load/ChunkedRead.h"
#include "load/DataLines.h"
#include "load/LineInput.h"
#include "load/NumberReading.h"
#include "load/RowReader.h"
#include "load/TableBuilder.h"
#include "load/TableReader.h"
#include "load/formats/ColumnRows.h"
#include "load/formats/FinalReport.h"

namespace {

// True when a file read as a Levelmap table is one that Levelmap wrote: a step
// file (named so, or with the #Amp and #Del columns at its end), an interval
// file (named so, or with its header), a summary or a markers file.
bool IsResultHeader(const CTableReader& reader, const std::string& path) {
    std::string name =
        path.substr(path.find_last_of('/') == std::string::npos ? 0 : path.find_last_of('/') + 1);
    for (const char* gz : {".gz", ".bgz"}) {
        const std::string suffix(gz);
        if (name.size() > suffix.size() &&
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
            name.erase(name.size() - suffix.size());
    }
    for (const char* result : {".step.txt", ".intrvl.txt"}) {
        const std::string suffix(result);
        if (name.size() > suffix.size() &&
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
            return true;
    }
    const int fields = reader.GetFieldCount();
    auto field = [&](int k) { return reader.FieldView(k); };
    if (fields >= 6 && field(fields - 2) == "#Amp" && field(fields - 1) == "#Del")
        return true;
    if (fields == 6 && field(0) == "Sample" && field(1) == "Chr" && field(2) == "Beg" &&
        field(3) == "End" && field(4) == "Probes" && field(5) == "Level")
        return true;
    if (fields >= 4 && field(0) == "Sample" && field(1) == "Name" && field(2) == "Noise" &&
        field(3) == "ScoreThreshold")
        return true;
    return fields >= 3 && field(0) == "Marker Name" && field(1) == "Chromosome" &&
           field(2) == "Marker Position";
}

// Why a path cannot be loaded as a file, found before opening it (so that
// opening a pipe does not wait for a writer); None when it may be opened.
ELoadError CheckInputKind(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return ELoadError::None; // opening it reports the failure
    if (S_ISDIR(st.st_mode))
        return ELoadError::Folder;
    if (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode))
        return ELoadError::Pipe;
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode))
        return ELoadError::Device;
    return ELoadError::None;
}

// Text in a wide encoding cannot be read as bytes: a UTF-16 or UTF-32
// byte-order mark at the start of the file, or a NUL byte in its first line.
ELoadError CheckEncoding(std::string_view first) {
    // A zip archive (xlsx and other workbooks) or an old binary workbook.
    if (first.starts_with("PK\x03\x04") || first.starts_with("\xD0\xCF\x11\xE0"))
        return ELoadError::Workbook;
    if (first.starts_with(std::string_view("\xFF\xFE\0\0", 4)) ||
        first.starts_with(std::string_view("\0\0\xFE\xFF", 4)))
        return ELoadError::Utf32;
    if (first.starts_with("\xFF\xFE") || first.starts_with("\xFE\xFF") ||
        first.find('\0') != std::string_view::npos)
        return ELoadError::Utf16;
    return ELoadError::None;
}

// A line that holds more than white space.
bool HasText(std::string_view line) {
    return std::any_of(line.begin(), line.end(), [](char c) {
        return !(c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r');
    });
}
} // namespace

namespace {
// Sets the separator of a Levelmap table, whose header line the reader holds:
// the one asked for (0: the header line tells), and the header cut again
// with it.
void UseSeparator(CTableReader& reader, char asked, SInputLayout* layout) {
    layout->separator = asked != 0 ? asked : DetectSeparator(reader.m_strLine);
    if (reader.m_strDelimiters.size() == 1 && reader.m_strDelimiters[0] == layout->separator)
        return;
    reader.m_strDelimiters.assign(1, layout->separator);
    reader.SplitLine(reader.m_strLine);
}

// Why the reader stopped reading; for bytes after a gzip member that begin
// none, their offset goes to *offset.
ELoadError ReadFailure(const CTableReader& reader, std::int64_t* offset) {
    if (reader.m_file.Damaged() && reader.m_file.DamageOffset() >= 0) {
        *offset = reader.m_file.DamageOffset();
        return ELoadError::NotGzipMember;
    }
    return reader.m_file.TooLong()   ? ELoadError::LineTooLong
           : reader.m_file.Damaged() ? ELoadError::Damaged
           : reader.ReadFailed()     ? ELoadError::ReadError
                                     : ELoadError::Empty;
}
} // namespace

namespace {
// OpenTableFile; with mark, the lines read from the file's start are kept
// until the reader's DropMark, for a Rewind.
ELoadError OpenTable(CTableReader& reader, const std::string& path, std::int64_t* errorLine,
                     bool mark) {
    *errorLine = 0;
    const ELoadError kind = CheckInputKind(path);
    if (kind != ELoadError::None)
        return kind;
    if (!(mark ? reader.OpenMarked(path) : reader.Open(path))) {
        const ELoadError error =
            !reader.m_file.IsOpen() ? ELoadError::CannotOpen : ReadFailure(reader, errorLine);
        if (error == ELoadError::LineTooLong)
            *errorLine = 1;
        return error;
    }
    // Decompressed bytes that begin with the gzip mark again.
    const ELoadError encoding =
        reader.m_file.Compressed() && IsGzipMagic(reader.m_strLine.data(), reader.m_strLine.size())
            ? ELoadError::GzipTwice
            : CheckEncoding(reader.m_strLine);
    if (encoding != ELoadError::None)
        reader.Close();
    return encoding;
}
} // namespace

ELoadError OpenTableFile(CTableReader& reader, const std::string& path, std::int64_t* errorLine) {
    return OpenTable(reader, path, errorLine, false);
}

bool CTableLoad::Load(const std::string& path) {
    // The table is new; the report starts afresh.
    m_report = SLoadReport();
    m_report.askedFormat = m_options.format;
    m_report.inputFiles = 1;
    CTableReader reader("\t");
    reader.m_file.m_nMaxLine = m_options.maxLineLength;
    if (!OpenInput(reader, path))
        return false;
    m_report.compressed = reader.m_file.Compressed();
    m_nLoadSize = reader.m_file.FileSize();
    // The format: the one asked for, or the one the first lines show.
    SInputLayout layout;
    std::int64_t headerLine = 1;
    if (!ReadLayout(reader, path, &layout, &headerLine)) {
        reader.Close();
        return false;
    }
    m_table.m_format = layout.format;
    m_report.format = layout.format;
    m_report.separator = layout.separator;
    if (layout.format == EInputFormat::IlluminaReport) {
        const bool ok = ReadFinalReport(m_table, m_options, m_report, reader, m_nLoadSize);
        reader.Close();
        if (ok) {
            NoteNameBreaks(m_table, m_report);
            NoteProbeOrder(m_table, m_report);
        }
        return ok;
    }
    if (layout.format != EInputFormat::Levelmap) {
        m_table.m_nProbes = 0;
        m_table.m_sampleNames = layout.sampleNames;
        m_table.m_nSamples = static_cast<int>(m_table.m_sampleNames.size());
        layout.minDepth = m_options.minDepth;
        const CColumnRows rows(layout);
        const bool ok = ReadData(reader, rows, headerLine);
        reader.Close();
        if (ok) {
            if (layout.lowCoverageMark && layout.depthColumn >= 0 && m_options.minDepth < 0.0f)
                m_report.lowCoverage += DropThinBins(m_table);
            NoteLoaded(headerLine, layout.valueColumns);
        }
        return ok;
    }
    m_table.m_nProbes = 0;
    if (IsResultHeader(reader, path)) {
        // Levelmap's own output read as its input would load levels (and
        // the #Amp and #Del counts) as samples.
        reader.Close();
        m_report.error = ELoadError::ResultFile;
        return false;
    }
    m_table.m_nSamples = reader.GetFieldCount() - 4;
    if (m_table.m_nSamples < 1) {
        // A table separated by semicolons, as some spreadsheets save one,
        // is told apart so that the message can say what to save instead.
        if (reader.GetFieldCount() == 1 && reader.m_strLine.find(';') != std::string::npos)
            m_report.errorDetail = "semicolons";
        reader.Close();
        m_report.error = ELoadError::ShortHeader;
        return false;
    }
    m_table.m_sampleNames.resize(static_cast<size_t>(m_table.m_nSamples));
    for (int s = 0; s < m_table.m_nSamples; ++s)
        m_table.m_sampleNames[static_cast<size_t>(s)] = reader.GetField(4 + s);

    const CLevelmapRows rows(m_table.m_sampleNames, m_report.separator);
    const bool ok = ReadData(reader, rows, 1);
    reader.Close();
    if (ok)
        NoteLoaded(1, {});
    return ok;
}

namespace {

bool IsNameBreak(char c) {
    return c == '\t' || c == '\n' || c == '\r';
}

// Replaces each tab, CR and LF of text (held by the table, never shared yet)
// by a space; true when there was one.
bool ReplaceNameBreaks(char* text, size_t size) {
    bool any = false;
    for (size_t i = 0; i < size; ++i)
        any |= IsNameBreak(text[i]);
    if (any)
        std::replace_if(text, text + size, IsNameBreak, ' ');
    return any;
}

} // namespace

void NoteNameBreaks(CProbeTable& table, SLoadReport& report) {
    SLoadWarning w = data_lines::NoWarning(ELoadWarning::NameBreaks);
    auto note = [&](std::string_view text, const char* what) {
        if (w.count++ == 0) {
            w.text = std::string(text.substr(0, data_lines::kExampleLength));
            w.column = what;
        }
    };
    for (std::string& name : table.m_sampleNames) {
        if (std::none_of(name.begin(), name.end(), IsNameBreak)) [[likely]]
            continue;
        note(name, "a sample name");
        ReplaceNameBreaks(name.data(), name.size());
    }
    // The probe texts: the bytes of the table's own text arena (a name that
    // is its identifier is one text, and neighbours with the same texts
    // share their bytes), noted row by row first and replaced after.
    auto has = [](std::string_view text) {
        bool any = false;
        for (const char c : text)
            any |= IsNameBreak(c);
        return any;
    };
    bool any = false;
    const CProbeColumns& rows = table.m_probes;
    for (size_t p = 0; p < rows.size(); ++p) {
        const CProbeText idText = rows.ID(p);
        const CProbeText nameText = rows.Name(p);
        const std::string_view id = idText.View();
        const std::string_view name = nameText.View();
        if (has(id)) [[unlikely]] {
            note(id, "a probe identifier");
            any = true;
        }
        if (name.data() != id.data() && !nameText.Made() && has(name)) [[unlikely]] {
            note(name, "a probe name");
            any = true;
        }
    }
    // (An identifier made from the place has none: its chromosome text
    // holds no tab, CR or LF.)
    for (size_t p = 0; any && p < rows.size(); ++p) {
        for (const CProbeText& text : {rows.ID(p), rows.Name(p)}) {
            if (text.Made())
                continue;
            const std::string_view bytes = text.View();
            ReplaceNameBreaks(const_cast<char*>(bytes.data()), bytes.size());
        }
    }
    if (w.count > 0)
        report.warnings.push_back(std::move(w));
}

void NoteProbeOrder(const CProbeTable& table, SLoadReport& report) {
    SLoadWarning back = data_lines::NoWarning(ELoadWarning::ChromosomeBack);
    SLoadWarning overlap = data_lines::NoWarning(ELoadWarning::BinsOverlap);
    SLoadWarning reversed = data_lines::NoWarning(ELoadWarning::EndBeforeStart);
    std::unordered_set<std::int32_t> ended; // chromosomes whose stretch has ended
    const bool ends = !table.m_ends.empty();
    const size_t count = table.m_probes.size();
    for (size_t p = 0; p < count; ++p) {
        const CProbe& probe = *table.m_probes[p];
        const auto row = static_cast<std::int64_t>(p) + 1;
        if (ends && table.m_ends[p] < probe.m_nPos && reversed.count++ == 0) {
            reversed.line = row;
            reversed.text = std::string(probe.m_strID.View().substr(0, data_lines::kExampleLength));
        }
        if (p == 0)
            continue;
        const CProbe& previous = *table.m_probes[p - 1];
        if (previous.m_nChr != probe.m_nChr) {
            ended.insert(previous.m_nChr);
            if (ended.count(probe.m_nChr) > 0 && back.count++ == 0) {
                back.line = row;
                back.chromosome = probe.m_nChr;
                back.text = std::string(probe.m_strID.View().substr(0, data_lines::kExampleLength));
            }
            continue;
        }
        // A start inside the bin before (a start below the one before is
        // told of as a position going down).
        const std::int32_t previousEnd =
            table.m_ends.empty() ? previous.m_nPos : table.m_ends[p - 1];
        if (ends && probe.m_nPos >= previous.m_nPos && probe.m_nPos <= previousEnd &&
            previousEnd >= previous.m_nPos && overlap.count++ == 0) {
            overlap.line = row;
            overlap.chromosome = probe.m_nChr;
            overlap.previous = previousEnd;
            overlap.text = std::string(probe.m_strID.View().substr(0, data_lines::kExampleLength));
        }
    }
    for (SLoadWarning* w : {&back, &overlap, &reversed})
        if (w->count > 0)
            report.warnings.push_back(std::move(*w));
}

void CTableLoad::NoteLoaded(std::int64_t headerLine, const std::vector<int>& sampleColumns) {
    NoteNameBreaks(m_table, m_report);
    NoteProbeOrder(m_table, m_report);
    NoteSampleNames(m_table, m_report, headerLine, sampleColumns, false);
    if (m_table.m_nProbes == 0) {
        SLoadWarning none = data_lines::NoWarning(ELoadWarning::NoProbes);
        none.count = 1;
        m_report.warnings.push_back(std::move(none));
    }
}

void NoteSampleNames(const CProbeTable& table, SLoadReport& report, std::int64_t headerLine,
                     const std::vector<int>& sampleColumns, bool joined) {
    SLoadWarning empty = data_lines::NoWarning(ELoadWarning::EmptySampleName);
    SLoadWarning twice = data_lines::NoWarning(ELoadWarning::DuplicateSampleName);
    std::unordered_map<std::string_view, size_t> firstColumn;
    for (size_t s = 0; s < table.m_sampleNames.size(); ++s) {
        const std::string& name = table.m_sampleNames[s];
        const size_t column = joined                     ? s + 1
                              : s < sampleColumns.size() ? static_cast<size_t>(sampleColumns[s]) + 1
                                                         : 5 + s;
        if (name.empty()) {
            // The files of a joined table have told of theirs.
            if (joined)
                continue;
            if (empty.count++ == 0) {
                empty.line = headerLine;
                empty.field = static_cast<std::int64_t>(column);
            }
            continue;
        }
        const auto [at, added] = firstColumn.emplace(name, column);
        if (!added && twice.count++ == 0) {
            twice.line = headerLine;
            twice.sampleNumbers = joined;
            twice.field = static_cast<std::int64_t>(column);
            twice.previous = static_cast<std::int64_t>(at->second);
            twice.text = name.substr(0, data_lines::kExampleLength);
        }
    }
    for (SLoadWarning* w : {&empty, &twice})
        if (w->count > 0)
            report.warnings.push_back(std::move(*w));
}

bool CTableLoad::OpenInput(CTableReader& reader, const std::string& path) {
    m_report.error = OpenTable(reader, path, &m_report.errorLine, true);
    return m_report.error == ELoadError::None;
}

bool CTableLoad::ReadLayout(CTableReader& reader, const std::string& path, SInputLayout* layout,
                            std::int64_t* headerLine) {
    const bool told = TellLayout(reader, path, layout, headerLine);
    // The first lines are read; the data need not be kept.
    reader.m_file.DropMark();
    return told;
}

// (Long: one decision in order, the asked format, the preamble, the header
// and what it resembles; each early return is a reason a load fails.)
bool CTableLoad::TellLayout(CTableReader& reader, const std::string& path, SInputLayout* layout,
                            std::int64_t* headerLine) {
    *headerLine = 1;
    // An Illumina Final Report tells itself by its first line; its reader
    // takes the file from there.
    const bool report = IsFinalReportStart(reader.m_strLine);
    if (m_options.format == EInputFormat::IlluminaReport ||
        (m_options.format == EInputFormat::Auto && report)) {
        if (!report) {
            m_report.errorDetail = "a first line \"[Header]\" or \"[Data]\"";
            m_report.error = ELoadError::NotTheFormat;
            return false;
        }
        layout->format = EInputFormat::IlluminaReport;
        return true;
    }
    if (m_options.format == EInputFormat::Levelmap) {
        layout->format = EInputFormat::Levelmap;
        UseSeparator(reader, m_options.separator, layout);
        return true;
    }
    // SAM-style "@" lines and IGV "#" lines come before some formats'
    // header.
    SHeaderLines header;
    header.stem = FileStem(path);
    std::string line = reader.m_strLine;
    bool haveHeader = true;
    while (IsPreambleLine(line)) {
        header.preamble.push_back(line);
        if (!reader.m_file.ReadLine(line)) {
            if (reader.m_file.Failed()) {
                m_report.error = ReadFailure(reader, &m_report.errorLine);
                if (m_report.error == ELoadError::LineTooLong)
                    m_report.errorLine = static_cast<std::int64_t>(header.preamble.size()) + 1;
                return false;
            }
            haveHeader = false;
            break;
        }
    }
    const char separator = m_options.separator != 0 ? m_options.separator : DetectSeparator(line);
    header.separator = separator;
    if (haveHeader)
        header.fields = SplitHeaderFields(line, separator);
    *headerLine = static_cast<std::int64_t>(header.preamble.size()) + 1;
    for (const std::string& l : header.preamble)
        if (l.starts_with('@'))
            m_table.m_headerLines.push_back(l);
    if (m_options.format != EInputFormat::Auto) {
        if (!haveHeader || !InputLayout(m_options.format, header, layout, &m_report.errorDetail)) {
            if (!haveHeader)
                m_report.errorDetail = "a header line after its \"" +
                                       header.preamble.front().substr(0, 1) + "\" lines";
            m_report.error = ELoadError::NotTheFormat;
            return false;
        }
        layout->separator = separator;
        reader.m_strDelimiters.assign(1, separator);
        return true;
    }
    if (!haveHeader) {
        // Nothing but "@" or "#" lines (a GATK file's SAM header alone).
        m_report.errorDetail = header.preamble.front().substr(0, 1);
        m_report.error = ELoadError::OnlyPreamble;
        return false;
    }
    const EInputFormat format = DetectInputFormat(header);
    if (format != EInputFormat::Levelmap) {
        std::string missing;
        if (!InputLayout(format, header, layout, &missing))
            return false;
        layout->separator = separator;
        reader.m_strDelimiters.assign(1, separator);
        return true;
    }
    // A header of a bin file that no format reads is not taken for a
    // Levelmap table (its chromosomes would come from the wrong column).
    switch (ResembledInputFormat(header, &m_report.errorDetail)) {
    case EResemblance::None:
        break;
    case EResemblance::GatkSegments:
        m_report.error = ELoadError::GatkSegments;
        return false;
    case EResemblance::BinFormat:
        m_report.error = ELoadError::BinHeader;
        return false;
    }
    layout->format = EInputFormat::Levelmap;
    *headerLine = 1;
    m_table.m_headerLines.clear();
    // A Levelmap table whose first line looked like such a line: read again
    // from its start, kept since the file was opened.
    if (!header.preamble.empty() && !reader.Rewind()) {
        m_report.error = ReadFailure(reader, &m_report.errorLine);
        return false;
    }
    UseSeparator(reader, m_options.separator, layout);
    return true;
}

namespace {

// Reads data lines line by line through rows, up to the end of the file or
// the end-of-data line. Everything it calls that can be is inlined: a row
// costs a few hundred instructions, and the calls would add a tenth.
// Rows read line by line between two looks at how much room the whole table
// will take, and the bytes of the file they must have taken before it is
// estimated from them (a compressed file tells its bytes in steps).
constexpr size_t kRowsPerEstimate = size_t{1} << 14;
constexpr std::int64_t kBytesToEstimate = std::int64_t{1} << 20;

// Once the rows read line by line since firstRows (at firstAt bytes of the
// file) have taken enough of the file, room for the whole table in the probe
// list and the ends, estimated from their bytes, so that the lists are not
// copied as they grow. Returns the row count of the next look (none once the
// room is made).
size_t ReserveForTheRest(const CLineInput& file, CProbeTableBuilder& builder, std::int64_t firstAt,
                         size_t firstRows) {
    const size_t rows = builder.Probes().size();
    const std::int64_t at = file.FileProgress();
    const std::int64_t size = file.FileSize();
    if (size <= at)
        return std::numeric_limits<size_t>::max();
    if (at - firstAt < kBytesToEstimate)
        return rows + kRowsPerEstimate;
    const double perByte =
        static_cast<double>(rows - firstRows) / static_cast<double>(at - firstAt);
    builder.Reserve(rows + static_cast<size_t>(perByte * static_cast<double>(size - at) * 33 / 32));
    return std::numeric_limits<size_t>::max();
}

template <typename Rows>
[[gnu::flatten]] void ReadLines(CTableReader& reader, const Rows& rows, CProbeTableBuilder& builder,
                                SDataState& state,
                                const std::function<void(std::int64_t)>& progress) {
    using Traits = SRowTraits<Rows>;
    const bool quotesJoin = Traits::QuotesJoin(rows);
    // Formats whose quotes do not join fields cut every line at its tabs.
    std::string text;
    std::vector<std::string_view> fields(static_cast<size_t>(rows.m_nFields));
    // About every megabyte read, the progress is told.
    constexpr std::int64_t kProgressStep = std::int64_t{1} << 20;
    std::int64_t told = reader.m_file.Tell();
    const std::int64_t firstAt = reader.m_file.FileProgress();
    const size_t firstRows = builder.Probes().size();
    size_t estimateAt = firstRows + kRowsPerEstimate;
    while (!state.ended) {
        if (progress && reader.m_file.Tell() - told >= kProgressStep) [[unlikely]] {
            told = reader.m_file.Tell();
            progress(reader.m_file.FileProgress());
        }
        SRowFields row{};
        if (quotesJoin) {
            if (!reader.ReadLine())
                break;
            row = {reader.m_fields.data(), reader.GetFieldCount()};
        } else {
            if (!reader.m_file.ReadLine(text))
                break;
            row = {fields.data(), chunked_file::SplitPlainLine(text, fields.data(), rows.m_nFields,
                                                               rows.m_cSeparator)};
        }
        ++state.line;
        if (row(0).empty()) {
            state.ended = true; // end-of-data line
            break;
        }
        if (quotesJoin) {
            if (const int open = reader.OpenQuoteField(); open >= 0) [[unlikely]]
                data_lines::NoteStrayQuote(state.notes, state.line, open, reader.FieldView(open));
        }
        const CProbe probe = builder.Append();
        std::int32_t end;
        if (!Traits::Read(rows, probe, row, state.line, builder.Rows(), state.notes, &end)) {
            builder.DropLast(); // a row the format leaves out
            continue;
        }
        if (Traits::Ends(rows))
            builder.AddEnd(end);
        if (state.previous)
            data_lines::NotePositionDown(state.notes, state.line, *state.previous,
                                         data_lines::PlaceOf(probe));
        state.previous = data_lines::PlaceOf(probe);
        if (builder.Probes().size() == estimateAt) [[unlikely]]
            estimateAt = ReserveForTheRest(reader.m_file, builder, firstAt, firstRows);
    }
}

} // namespace

// The data lines: one probe each, up to the end of the file or the
// end-of-data line. A large file is read on several threads as far as that
// can be done; the rest line by line here.
bool CTableLoad::ReadData(CTableReader& reader, const CRowReader& rows, std::int64_t headerLine) {
    CProbeTableBuilder builder(m_table, rows.m_bEnds);
    SDataState state;
    state.line = headerLine;
    // The reader still holds the header when it is the file's first line
    // (no "@" or "#" lines before it).
    if (rows.m_bQuotesJoin && headerLine == 1) {
        if (const int open = reader.OpenQuoteField(); open >= 0)
            data_lines::NoteStrayQuote(state.notes, headerLine, open, reader.FieldView(open));
    }
    std::function<void(std::int64_t)> progress;
    if (m_options.onProgress)
        progress = [this](std::int64_t at) { m_options.onProgress(at, std::max(at, m_nLoadSize)); };
    m_report.loadThreads =
        ReadDataInChunks(reader, rows, builder, state,
                         {m_options.jobs, m_options.chunkBytes, m_options.maxLineLength, progress});
    m_report.chunkedLines = state.line - headerLine;
    WithRowType(rows, [&](const auto& r) { ReadLines(reader, r, builder, state, progress); });
    if (reader.ReadFailed()) {
        // A partly read table is never reported as loaded.
        m_report.shortLines = 0;
        m_report.error = ReadFailure(reader, &m_report.errorLine);
        if (m_report.error == ELoadError::LineTooLong)
            m_report.errorLine = state.line + 1;
        builder.Discard();
        return false;
    }
    SLoadWarning after = data_lines::NoWarning(ELoadWarning::DataAfterEnd);
    if (state.ended) {
        // The lines after the end are not read, but the user hears of them.
        after.line = state.line;
        std::string rest;
        // Telling progress as the data lines do: the rest may be long (a
        // file of gigabytes after a short table).
        constexpr std::int64_t kSkipProgressStep = std::int64_t{1} << 20;
        std::int64_t told = reader.m_file.Tell();
        while (reader.m_file.ReadLine(rest)) {
            if (HasText(rest))
                ++after.count;
            if (progress && reader.m_file.Tell() - told >= kSkipProgressStep) [[unlikely]] {
                told = reader.m_file.Tell();
                progress(reader.m_file.FileProgress());
            }
        }
        // Damaged compressed data after the end still make the file one
        // that cannot be read whole (a line too long there only ends the
        // count).
        if (reader.m_file.Damaged()) {
            m_report.shortLines = 0;
            m_report.error = ReadFailure(reader, &m_report.errorLine);
            builder.Discard();
            return false;
        }
    }
    if (m_options.onProgress) {
        const std::int64_t end = reader.m_file.FileProgress();
        m_options.onProgress(end, std::max(end, m_nLoadSize));
    }
    builder.Finish();
    data_lines::SLineNotes& n = state.notes;
    NameChromosomes(m_table, n);
    m_report.shortLines = static_cast<int>(n.shortLines.count);
    m_report.lowCoverage = n.lowCoverage;
    // Depths and weights come with every row kept, or not at all.
    if (n.depths.size() == m_table.m_probes.size())
        m_table.m_binDepths = std::move(n.depths);
    if (n.weights.size() == m_table.m_probes.size())
        m_table.m_binWeights = std::move(n.weights);
    for (SLoadWarning* w :
         {&n.shortLines, &n.values, &n.huge, &n.chromosomes, &n.positions, &n.down, &after,
          &n.strayQuotes, &n.chromosomeText, &n.chromosomeRange, &n.positionRange, &n.otherContigs})
        if (w->count > 0)
            m_report.warnings.push_back(std::move(*w));
    return true;
}

std::optional<CProbeTable> LoadProbeTable(const std::vector<std::string>& paths,
                                          const SLoadOptions& options, SLoadReport* report) {
    CProbeTable table;
    const bool loaded = paths.size() == 1 ? CTableLoad(table, options, *report).Load(paths.front())
                                          : JoinTables(paths, options, table, *report);
    if (!loaded)
        return std::nullopt;
    return table;
}
