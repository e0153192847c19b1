// The input formats Levelmap reads, their names, and how a file's first lines
// tell which one it is. Each format other than the Levelmap table is a header
// recognised by its column names and a layout saying which columns give a
// probe's identifier, name, chromosome, start, end and sample values.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "data/TableFormat.h"
#include "load/LoadOptions.h"

// Every format a user may name, Auto first.
const std::vector<EInputFormat>& AllInputFormats();
// The name --format takes ("auto", "levelmap", "cnvkit", "gatk", "qdnaseq",
// "qdnaseq-igv", "ascat", "illumina", "illumina-report").
const char* InputFormatName(EInputFormat format);
// The format of a name as InputFormatName gives it; false when there is none.
bool ParseInputFormatName(std::string_view name, EInputFormat* format);
// The same, also taking the name of a format's comma-separated form, its name
// and "-csv" ("levelmap-csv", "cnvkit-csv", ...): *separator is then ',';
// for the plain names 0 (the header line tells).
bool ParseInputFormatName(std::string_view name, EInputFormat* format, char* separator);
// Every name ParseInputFormatName takes, the plain ones first.
std::vector<std::string> InputFormatNames();
// True when the format's rows may be comma-separated: every format read by
// columns (not the IGV output, whose layout is tab-separated by definition,
// and not the Final Report, whose own lines tell).
bool InputFormatHasCsv(EInputFormat format);
// The separator a header line shows: a tab when it holds one, otherwise a
// comma when it holds one, otherwise a tab.
char DetectSeparator(std::string_view line);
// How messages call the format ("QDNAseq bins", "cnvkit bin ratios", ...).
const char* InputFormatTitle(EInputFormat format);
// True when the format's rows are sequencing bins rather than array probes.
bool InputFormatHasBins(EInputFormat format);

// What a file's first lines hold: the lines before the header that its
// format sets apart (SAM-style "@" lines, IGV "#" lines), the header's
// fields with any double quotes around them taken off, and the file's stem
// (its name without folder, ".gz" and last extension), which names the
// sample of a one-sample format that does not name it itself.
struct SHeaderLines {
    // What cuts the fields of the header and the lines before it.
    char separator = '\t';
    std::vector<std::string> preamble;
    std::vector<std::string> fields;
    std::string stem;
};

// How the data lines of a format other than the Levelmap table become rows.
// Columns are 0-based field indices of a data line; -1 where there is none.
struct SInputLayout {
    EInputFormat format = EInputFormat::Levelmap;
    // What cuts the fields: a tab, or a comma for a comma-separated file
    // (double quotes then join fields, as in the Levelmap table).
    char separator = '\t';
    std::vector<std::string> sampleNames;
    int idColumn = -1;   // none: the identifier is "CHROM:START-END"
    int nameColumn = -1; // none: the name is the identifier
    int chrColumn = -1;
    int startColumn = -1;
    int endColumn = -1; // none: the format gives no ends
    // Added to the start to make it 1-based: 1 where the format counts
    // from 0 (cnvkit, IGV without "coords=1").
    int startShift = 0;
    std::vector<int> valueColumns; // one per sample
    // The sequencing formats: a log2 ratio at or below kNoCoverageLog2 marks
    // a bin without coverage (cnvkit writes -20 for one; normalisation moves
    // it by a few tenths), and a bin whose weight column holds 0, or whose
    // depth column holds 0 or less than minDepth, was not measured either.
    // Such values are read as missing and counted. The depth and weight of
    // every row are kept for the table (CProbeTable::m_binDepths).
    bool lowCoverageMark = false;
    int weightColumn = -1;
    int depthColumn = -1;
    float minDepth = 0.0f;
};


// The log2 ratio at or below which a sequencing bin counts as one without
// coverage: no copy number gives a ratio near it.
inline constexpr float kNoCoverageLog2 = -15.0f;

// The layout of header for format (not Auto or Levelmap). False when the
// header does not have the format's columns; *missing then says what it
// lacks ("the columns log2 and gene").
bool InputLayout(EInputFormat format, const SHeaderLines& header, SInputLayout* layout,
                 std::string* missing);

// True when line is one of the lines some formats put before their header:
// SAM-style "@" lines (GATK) and IGV "#" lines (QDNAseq). A file whose first
// line is one has its header further down.
bool IsPreambleLine(std::string_view line);

// The format that header shows, trying every other format in turn; the
// Levelmap table when none fits.
EInputFormat DetectInputFormat(const SHeaderLines& header);

// What a header that no format reads looks like.
enum class EResemblance {
    None,         // nothing in particular: a Levelmap table
    BinFormat,    // the header of a bin format, short of some column
    GatkSegments, // a GATK segment file (MEAN_LOG2_COPY_RATIO)
};
// Whether header, which no format reads, is that of a bin file: it names a
// chromosome or contig column and two of start, end and a log2 column (any
// letter case). For BinFormat, *detail names the format it resembles most
// and the columns it lacks ("that of cnvkit bin ratios but lacks the column
// \"log2\"").
EResemblance ResembledInputFormat(const SHeaderLines& header, std::string* detail);

// The fields of a line cut at its tabs, a double-quoted field kept whole (as
// the line reader cuts data lines), with the pair of double quotes around a
// field taken off.
std::vector<std::string> SplitHeaderFields(std::string_view line);
// The same for any separator; double quotes join the pieces of a field that
// holds the separator, as in the data lines.
std::vector<std::string> SplitHeaderFields(std::string_view line, char separator);
// A field without the pair of double quotes around it, if it has one.
inline std::string_view Unquoted(std::string_view field) {
    if (field.size() >= 2 && field.front() == '"' && field.back() == '"') [[unlikely]]
        return field.substr(1, field.size() - 2);
    return field;
}
// path without a ".gz" or ".bgz" ending of its file name and then without
// the last extension of the file name ("a/S1.cnr.gz" gives "a/S1",
// "a.b/c" gives "a.b/c"); a folder's '.' never counts.
std::string PathStem(const std::string& path);
// The file name part of PathStem ("a/S1.cnr.gz" gives "S1").
std::string FileStem(const std::string& path);
