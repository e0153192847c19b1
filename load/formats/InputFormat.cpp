/*
 * Maps each EInputFormat to its command-line name, message title and bin flag through the kFormats
 * table, and parses those names back, including the "-csv" forms. It hands a header to the layout
 * function of a given format, and finds a file's format by trying those functions in a fixed
 * order, falling back to the Levelmap table. When nothing fits, it says which bin format the
 * header comes closest to and what that format lacks. It also holds the column-matching helpers
 * the per-format files share, header field splitting, and the path stems that name one-sample
 * files.
 */
#include "load/formats/InputFormat.h"

#include "load/TableReader.h"
#include "load/formats/FormatLayouts.h"

namespace {

// One row of kFormats; bins is what InputFormatHasBins returns.
struct SFormatInfo {
    EInputFormat format;
    const char* name;
    const char* title;
    bool bins;
};

// The order here is the order of AllInputFormats and InputFormatNames, so Auto must stay first.
constexpr SFormatInfo kFormats[] = {
    {EInputFormat::Auto, "auto", "any format", false},
    {EInputFormat::Levelmap, "levelmap", "Levelmap table", false},
    {EInputFormat::Cnvkit, "cnvkit", "cnvkit bin ratios", true},
    {EInputFormat::Gatk, "gatk", "GATK copy ratios", true},
    {EInputFormat::QdnaseqBins, "qdnaseq", "QDNAseq bins", true},
    {EInputFormat::QdnaseqIgv, "qdnaseq-igv", "QDNAseq bins, IGV", true},
    {EInputFormat::Ascat, "ascat", "ASCAT LogR table", false},
    {EInputFormat::IlluminaMatrix, "illumina", "Illumina matrix export", false},
    {EInputFormat::IlluminaReport, "illumina-report", "Illumina Final Report", false},
};

// The ending of the name of a format's comma-separated form.
constexpr std::string_view kCsvEnding = "-csv";

// Linear search; a format missing from kFormats falls back to the Auto row, so its name reads
// "auto".
const SFormatInfo& Info(EInputFormat format) {
    for (const SFormatInfo& info : kFormats)
        if (info.format == format)
            return info;
    return kFormats[0];
}

// ASCII letters only; any other byte, such as part of a UTF-8 character, must match exactly.
char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Letter case is ignored, so "S1.CNR.GZ" ends with ".gz".
bool EndsWith(std::string_view text, std::string_view end) {
    if (text.size() < end.size())
        return false;
    return format_layouts::SameName(text.substr(text.size() - end.size()), end);
}

} // namespace

const std::vector<EInputFormat>& AllInputFormats() {
    // Built once, on the first call, from the order of kFormats.
    static const std::vector<EInputFormat> all = [] {
        std::vector<EInputFormat> v;
        for (const SFormatInfo& info : kFormats)
            v.push_back(info.format);
        return v;
    }();
    return all;
}

const char* InputFormatName(EInputFormat format) {
    return Info(format).name;
}

bool ParseInputFormatName(std::string_view name, EInputFormat* format) {
    for (const SFormatInfo& info : kFormats) {
        // Exact match, letter case included: "CNVKIT" is not taken.
        if (name == info.name) {
            *format = info.format;
            return true;
        }
    }
    return false;
}

// Plain names are tried first. Otherwise "cnvkit-csv" loses its "-csv", "cnvkit" parses and has a
// CSV form, so the result is Cnvkit and ','. "qdnaseq-igv-csv" strips to a valid name that has no
// CSV form, so it gives false. "-csv" alone is rejected by the size test.
bool ParseInputFormatName(std::string_view name, EInputFormat* format, char* separator) {
    if (ParseInputFormatName(name, format)) {
        *separator = 0;
        return true;
    }
    if (name.size() <= kCsvEnding.size() || !name.ends_with(kCsvEnding))
        return false;
    EInputFormat plain;
    if (!ParseInputFormatName(name.substr(0, name.size() - kCsvEnding.size()), &plain) ||
        !InputFormatHasCsv(plain))
        return false;
    *format = plain;
    *separator = ',';
    return true;
}

std::vector<std::string> InputFormatNames() {
    std::vector<std::string> names;
    for (const SFormatInfo& info : kFormats)
        names.emplace_back(info.name);
    // The "-csv" names come after every plain name, in table order.
    for (const SFormatInfo& info : kFormats)
        if (InputFormatHasCsv(info.format))
            names.push_back(info.name + std::string(kCsvEnding));
    return names;
}

bool InputFormatHasCsv(EInputFormat format) {
    return format != EInputFormat::Auto && format != EInputFormat::QdnaseqIgv &&
           format != EInputFormat::IlluminaReport;
}

// A tab wins even when commas are present, so a tab-separated header whose column names contain
// commas is not read as CSV.
char DetectSeparator(std::string_view line) {
    if (line.find('\t') != std::string_view::npos)
        return '\t';
    return line.find(',') != std::string_view::npos ? ',' : '\t';
}

const char* InputFormatTitle(EInputFormat format) {
    return Info(format).title;
}

bool InputFormatHasBins(EInputFormat format) {
    return Info(format).bins;
}

namespace format_layouts {

bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Lower(a[i]) != Lower(b[i]))
            return false;
    return true;
}

int FindColumn(const std::vector<std::string>& fields, std::string_view name) {
    for (size_t i = 0; i < fields.size(); ++i)
        if (SameName(fields[i], name))
            return static_cast<int>(i);
    return -1;
}

std::vector<int> FindColumns(const std::vector<std::string>& fields,
                             const std::vector<std::string>& names,
                             std::vector<std::string>* absent) {
    std::vector<int> columns;
    for (const std::string& name : names) {
        columns.push_back(FindColumn(fields, name));
        if (columns.back() < 0)
            absent->push_back(name);
    }
    return columns;
}

// {"log2","gene"} gives: the columns "log2" and "gene". {"a","b","c"} gives: the columns "a", "b"
// and "c".
std::string ColumnList(const std::vector<std::string>& names) {
    std::string text = names.size() == 1 ? "the column" : "the columns";
    for (size_t i = 0; i < names.size(); ++i)
        text += (i == 0 ? " \"" : i + 1 == names.size() ? " and \"" : ", \"") + names[i] + "\"";
    return text;
}

} // namespace format_layouts

// Auto, Levelmap and IlluminaReport have no header layout here, so asking for one returns false
// with that reason.
bool InputLayout(EInputFormat format, const SHeaderLines& header, SInputLayout* layout,
                 std::string* missing) {
    using namespace format_layouts;
    switch (format) {
    case EInputFormat::Cnvkit:
        return CnvkitLayout(header, layout, missing);
    case EInputFormat::Gatk:
        return GatkLayout(header, layout, missing);
    case EInputFormat::QdnaseqBins:
        return QdnaseqBinsLayout(header, layout, missing);
    case EInputFormat::QdnaseqIgv:
        return QdnaseqIgvLayout(header, layout, missing);
    case EInputFormat::Ascat:
        return AscatLayout(header, layout, missing);
    case EInputFormat::IlluminaMatrix:
        return IlluminaMatrixLayout(header, layout, missing);
    case EInputFormat::Auto:
    case EInputFormat::Levelmap:
    case EInputFormat::IlluminaReport:
        break;
    }
    *missing = "a layout of its own";
    return false;
}

bool IsPreambleLine(std::string_view line) {
    return !line.empty() && (line[0] == '@' || line[0] == '#');
}

// The first format whose layout succeeds wins; the layout and missing text built along the way are
// thrown away.
EInputFormat DetectInputFormat(const SHeaderLines& header) {
    // The formats whose column names are most particular come first: a
    // cnvkit header also begins like the IGV one.
    const EInputFormat order[] = {EInputFormat::Gatk,        EInputFormat::Cnvkit,
                                  EInputFormat::QdnaseqBins, EInputFormat::QdnaseqIgv,
                                  EInputFormat::Ascat,       EInputFormat::IlluminaMatrix};
    SInputLayout layout;
    std::string missing;
    for (EInputFormat format : order)
        if (InputLayout(format, header, &layout, &missing))
            return format;
    return EInputFormat::Levelmap;
}

EResemblance ResembledInputFormat(const SHeaderLines& header, std::string* detail) {
    using format_layouts::FindColumn;
    auto has = [&](std::initializer_list<std::string_view> names) {
        for (std::string_view name : names)
            if (FindColumn(header.fields, name) >= 0)
                return true;
        return false;
    };
    // A GATK segment header is recognised before the bin test, since it also names CONTIG.
    if (has({"MEAN_LOG2_COPY_RATIO"}) && has({"CONTIG"}))
        return EResemblance::GatkSegments;
    // Each group counts at most once; "log2" and "LOG2_COPY_RATIO" together still add only 1.
    const int binNames = (has({"start"}) ? 1 : 0) + (has({"end"}) ? 1 : 0) +
                         (has({"log2", "LOG2_COPY_RATIO"}) ? 1 : 0);
    if (!has({"chromosome", "chrom", "contig"}) || binNames < 2)
        return EResemblance::None;
    // The bin format with the most of its columns present; the first of
    // them on a tie.
    struct SBinFormat {
        EInputFormat format;
        std::vector<std::string> columns;
    };
    // A worked case: for the header chromosome, start, end, gene, cnvkit finds 4 of its 5 columns,
    // GATK 2, and both QDNAseq forms 3. cnvkit wins, and the detail ends with: lacks the column
    // "log2".
    const SBinFormat formats[] = {
        {EInputFormat::Cnvkit, {"chromosome", "start", "end", "gene", "log2"}},
        {EInputFormat::Gatk, {"CONTIG", "START", "END", "LOG2_COPY_RATIO"}},
        {EInputFormat::QdnaseqBins, {"feature", "chromosome", "start", "end"}},
        {EInputFormat::QdnaseqIgv, {"chromosome", "start", "end", "feature"}},
    };
    const SBinFormat* best = nullptr;
    std::vector<std::string> bestAbsent;
    size_t bestFound = 0;
    for (const SBinFormat& f : formats) {
        std::vector<std::string> absent;
        format_layouts::FindColumns(header.fields, f.columns, &absent);
        const size_t found = f.columns.size() - absent.size();
        // Strict > keeps the earlier format on a tie; the null test makes sure the first format is
        // taken even when it matches no column.
        if (best == nullptr || found > bestFound) {
            best = &f;
            bestFound = found;
            bestAbsent = std::move(absent);
        }
    }
    std::string why;
    // Every named column was found, so the format's own layout function supplies the reason
    // through why, for example the fixed column order QDNAseq needs.
    if (bestAbsent.empty()) {
        // Every column is there, but not where the format has it.
        SInputLayout layout;
        InputLayout(best->format, header, &layout, &why);
    } else {
        why = format_layouts::ColumnList(bestAbsent);
    }
    *detail = "that of " + std::string(InputFormatTitle(best->format)) + " but lacks " + why;
    return EResemblance::BinFormat;
}

std::vector<std::string> SplitHeaderFields(std::string_view line) {
    // The data lines' own rule: a double-quoted field is one field, tabs
    // inside it included.
    CTableReader reader("\t");
    reader.SplitLine(line);
    std::vector<std::string> fields;
    fields.reserve(static_cast<size_t>(reader.GetFieldCount()));
    for (int i = 0; i < reader.GetFieldCount(); ++i)
        fields.emplace_back(Unquoted(reader.FieldView(i)));
    return fields;
}

// A tab goes through the one-argument overload; any other separator gets a reader built with that
// character.
std::vector<std::string> SplitHeaderFields(std::string_view line, char separator) {
    if (separator == '\t')
        return SplitHeaderFields(line);
    CTableReader reader(std::string(1, separator));
    reader.SplitLine(line);
    std::vector<std::string> fields;
    for (int i = 0; i < reader.GetFieldCount(); ++i)
        fields.emplace_back(Unquoted(reader.FieldView(i)));
    return fields;
}

// "a/S1.cnr.gz": nameStart is 2, and ".gz" is cut because the file name is longer than 3, giving
// "a/S1.cnr". The last dot is at 4, which is at least 2, so the result is "a/S1". Only '/'
// separates folders.
std::string PathStem(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    std::string stem = path;
    // At most one compressed ending is removed. A file named just ".gz" keeps it because of the
    // length test.
    for (const char* compressed : {".gz", ".bgz"})
        if (EndsWith(std::string_view(stem).substr(nameStart), compressed) &&
            stem.size() - nameStart > std::string_view(compressed).size()) {
            stem.resize(stem.size() - std::string_view(compressed).size());
            break;
        }
    const size_t dot = stem.rfind('.');
    // A dot before nameStart belongs to a folder: "a.b/c" stays whole.
    return dot == std::string::npos || dot < nameStart ? stem : stem.substr(0, dot);
}

// Takes whatever follows the last '/' of the stem, so a stem without a folder is returned
// unchanged.
std::string FileStem(const std::string& path) {
    const std::string stem = PathStem(path);
    const size_t slash = stem.find_last_of('/');
    return slash == std::string::npos ? stem : stem.substr(slash + 1);
}
