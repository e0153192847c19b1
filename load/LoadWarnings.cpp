/*
 * Turns the facts a load records in an SLoadReport into text for the user. LoadErrorReason words a
 * failure: the report overload handles the errors whose wording needs errorDetail or askedFormat
 * and leaves the rest to the overload that sees only the error and errorLine. LoadFailureMessage
 * puts the reason under a fixed first line with the failing file. LoadWarningTexts sorts the
 * warning records by kind and words each through Word, which builds its sentences from the small
 * phrase helpers in the anonymous namespace. LoadedText builds the status line of a load that
 * succeeded.
 */
#include "load/LoadWarnings.h"

#include <algorithm>
#include <cstdio>

#include "data/ProbeTable.h"
#include "load/formats/InputFormat.h"

// Shared so that front ends can recognise this warning by its text; Word returns it unchanged for
// NoProbes.
const char* const kNoProbesText = "the table has no probes";

namespace {

std::string Number(std::int64_t n) {
    return std::to_string(n);
}

// A field text in double quotes; control bytes show as '?', so that a stray
// byte cannot disturb the terminal or the message box.
std::string Quoted(const std::string& text) {
    // Bytes below 0x20 and DEL become '?', while bytes from 0x80 up pass through, so UTF-8 names
    // stay readable: "a\tb" gives "a?b" in quotes.
    std::string out = "\"";
    for (const char c : text)
        out += static_cast<unsigned char>(c) < 0x20 || c == 0x7f ? '?' : c;
    out += '"';
    return out;
}

// "1 sample value is" or "3 sample values are".
std::string Counted(std::int64_t n, const char* one, const char* many) {
    // Only a count of exactly 1 takes the singular; 0 takes the plural, as in "0 sample values
    // are".
    return Number(n) + " " + (n == 1 ? one : many);
}

// "on line N", or "in row N" for a table made from arrays.
std::string Place(const SLoadWarning& w) {
    return (w.row ? "in row " : "on line ") + Number(w.line);
}

// Always starts with a space so callers can append it directly; the sample is named only when the
// record has a column, which only value warnings set.
std::string Where(const SLoadWarning& w) {
    std::string where = " " + Place(w);
    if (!w.column.empty())
        where += " in sample " + Quoted(w.column);
    return where;
}

std::string OtherContigsText(const SLoadWarning& w) {
    std::string names;
    // Joins the quoted names with ", " and marks with "and others" that the loader kept only the
    // first few.
    for (size_t i = 0; i < w.names.size(); ++i)
        names += (i == 0 ? "" : ", ") + Quoted(w.names[i]);
    if (w.moreNames)
        names += " and others";
    return Counted(w.count, "row on another contig than the numbered chromosomes, X and Y was",
                   "rows on other contigs than the numbered chromosomes, X and Y were") +
           " left out (" + names + "), the first on line " + Number(w.line);
}

std::string FewSharedBinsText(const SLoadWarning& w) {
    // count holds the bins missing from some file, so the shared bins are the rest: total 1000 and
    // count 150 give 850 shared, "85.0 %".
    const std::int64_t shared = w.total - w.count;
    // A total of 0 gives 0.0 instead of dividing by zero.
    const double percent =
        w.total > 0 ? 100.0 * static_cast<double>(shared) / static_cast<double>(w.total) : 0.0;
    char share[32];
    // One decimal place; 32 bytes hold any percentage that can arise here.
    std::snprintf(share, sizeof share, "%.1f", percent);
    return "Only " + Number(shared) + " of the " + Number(w.total) + " bins (" + share +
           " %) are in every file; the files were joined over all " + Number(w.total) +
           " bins, and a bin missing from a file is missing in that file's samples";
}

// "3 THINGS ARE/WERE ... then, the first "TEXT" on line L (in sample S)".
std::string CountedFirst(const SLoadWarning& w, const char* one, const char* many,
                         const char* then) {
    return Counted(w.count, one, many) + then + ", the first " + Quoted(w.text) + Where(w);
}

// Numbers clamped to the 32-bit range.
std::string OutOfRange(const SLoadWarning& w, const char* one, const char* many) {
    // The range text is placed between the caller's phrase and "was" or "were": "position lies
    // outside -2147483648 to 2147483647 and was read as the nearer end".
    const std::string range = " outside -2147483648 to 2147483647 and ";
    // The temporary strings whose c_str() is passed live until the whole return expression ends,
    // so they are still valid while CountedFirst copies them.
    return CountedFirst(w, (one + range + "was").c_str(), (many + range + "were").c_str(),
                        " read as the nearer end");
}

// (Long: one case per kind of warning, each a sentence.)
std::string Word(const SLoadWarning& w) {
    // One sentence per warning kind. The cases may share phrase helpers, but each picks its own
    // fields from the record, since a field's meaning depends on the kind (line is a data row for
    // the bin kinds).
    switch (w.kind) {
    case ELoadWarning::ShortLines:
        return Number(w.count) +
               " data lines have fewer fields than the header; their missing fields were read as "
               "empty (the first is line " +
               Number(w.line) + ")";
    case ELoadWarning::ValueNotNumber:
        return Counted(w.count, "sample value is not a plain number and was",
                       "sample values are not plain numbers and were") +
               " read as 0.0 or cut at trailing text, the first " + Quoted(w.text) + Where(w) +
               (w.decimalComma ? " (a decimal comma is not read: 0,5 reads as 0.0)" : "");
    case ELoadWarning::HugeValue:
        return Counted(w.count, "sample value exceeds", "sample values exceed") +
               " 1e12 in magnitude, which swamps the sums of a chromosome run (beyond 3.4e38 "
               "a value is read as missing), the first " +
               Quoted(w.text) + Where(w);
    case ELoadWarning::ChromosomeNotNumber:
        return Counted(w.count, "chromosome text is not a number and was",
                       "chromosome texts are not numbers and were") +
               " read as chromosome 0, the first " + Quoted(w.text) + Where(w);
    case ELoadWarning::PositionNotNumber:
        return Counted(w.count, "position is not a plain number and was",
                       "positions are not plain numbers and were") +
               " read as 0 or cut at trailing text, the first " + Quoted(w.text) + Where(w);
    case ELoadWarning::PositionsDown:
        return Counted(w.count, "position goes", "positions go") +
               " down within a chromosome run, the first " + Place(w) + " (chromosome " +
               Number(w.chromosome) + ", position " + w.text + " after " + Number(w.previous) + ")";
    case ELoadWarning::DataAfterEnd:
        // For this kind, line is the ending line itself and count the non-empty lines skipped
        // after it.
        return "Line " + Number(w.line) +
               " is empty or has an empty first field and ends the data; " +
               Counted(w.count, "non-empty line after it was", "non-empty lines after it were") +
               " not read";
    case ELoadWarning::StrayQuote:
        return Counted(w.count, "line holds a double quote that it does not",
                       "lines hold a double quote that they do not") +
               " close; they were cut at every tab, the quote read as a plain character, the "
               "first on line " +
               Number(w.line) + " in field " + Number(w.field) + ": " + Quoted(w.text);
    case ELoadWarning::ChromosomeText:
        return CountedFirst(w, "chromosome text has text after its number and was",
                            "chromosome texts have text after their number and were",
                            " merged into that chromosome");
    case ELoadWarning::ChromosomeRange:
        return OutOfRange(w, "chromosome number lies", "chromosome numbers lie");
    case ELoadWarning::PositionRange:
        return OutOfRange(w, "position lies", "positions lie");
    case ELoadWarning::EmptySampleName:
        return Counted(w.count, "sample has an empty name", "samples have an empty name") +
               " in the header, the first in column " + Number(w.field) +
               " (a tab at the end of the header adds one)";
    case ELoadWarning::DuplicateSampleName:
        return Counted(w.count, "sample has the name of an earlier sample",
                       "samples have the name of an earlier sample") +
               ", which makes SEG rows and picture names ambiguous, the first " + Quoted(w.text) +
               (w.sampleNumbers ? " in samples " : " in columns ") + Number(w.previous) + " and " +
               Number(w.field);
    case ELoadWarning::NameBreaks:
        return Counted(w.count, "name holds", "names hold") +
               " a tab or a line end, which the output files cannot hold; each was replaced by "
               "a space, the first " +
               Quoted(w.text) + " (" + w.column + ")";
    case ELoadWarning::ChromosomeBack:
        return Counted(w.count, "stretch of rows continues a chromosome",
                       "stretches of rows continue chromosomes") +
               " met before another one, the first at data row " + Number(w.line) +
               " (chromosome " + Number(w.chromosome) + ", " + Quoted(w.text) +
               "); each stretch is segmented on its own, so the SEG rows of such a chromosome "
               "may overlap";
    case ELoadWarning::BinsOverlap:
        return Counted(w.count, "bin begins", "bins begin") +
               " inside the bin before it, the first at data row " + Number(w.line) +
               " (chromosome " + Number(w.chromosome) + ", " + Quoted(w.text) +
               " after a bin ending at " + Number(w.previous) +
               "); SEG rows that meet at such a bin overlap";
    case ELoadWarning::EndBeforeStart:
        return Counted(w.count, "bin ends", "bins end") +
               " before it starts, the first at data row " + Number(w.line) + " (" +
               Quoted(w.text) + ")";
    case ELoadWarning::NoProbes:
        return kNoProbesText;
    case ELoadWarning::OtherContigs:
        return OtherContigsText(w);
    case ELoadWarning::FewSharedBins:
        return FewSharedBinsText(w);
    }
    // Reached only for a kind value outside the enumerators.
    return {};
}

} // namespace

std::string LoadErrorReason(const SLoadReport& report) {
    // These four errors need errorDetail or the asked format, which the error-only overload cannot
    // see.
    if (report.error == ELoadError::NotTheFormat)
        return "the file is not read as " + std::string(InputFormatTitle(report.askedFormat)) +
               ": its header lacks " + report.errorDetail;
    if (report.error == ELoadError::OnlyPreamble)
        return "the file holds only \"" + report.errorDetail + "\" lines and no column header" +
               (report.errorDetail == "@" ? " (a GATK file has its header after them)" : "");
    if (report.error == ELoadError::BinHeader)
        return "the header looks like " + report.errorDetail +
               ", and no format reads it (a Levelmap table it is not either)";
    if (report.error == ELoadError::ReportLayout)
        return report.errorDetail;
    if (report.error == ELoadError::ShortHeader)
        // What the user can export instead.
        return LoadErrorReason(report.error, report.errorLine) +
               (report.errorDetail == "semicolons"
                    ? " (its fields are separated by semicolons); save it tab- or "
                      "comma-separated"
                    : "; save a table with the columns pID, Name, Chr, Pos and one per sample "
                      "(tab- or comma-separated), or an Illumina Final Report or Full Data "
                      "Table, a cnvkit .cnr, GATK copy-ratio, QDNAseq or ASCAT LogR file");
    return LoadErrorReason(report.error, report.errorLine);
}

// Covers every ELoadError; errorLine is read only by LineTooLong and NotGzipMember.
std::string LoadErrorReason(ELoadError error, std::int64_t errorLine) {
    switch (error) {
    case ELoadError::None:
        return {};
    case ELoadError::CannotOpen:
        return "the file cannot be opened";
    case ELoadError::Empty:
        return "the file is empty";
    case ELoadError::ShortHeader:
        return "the header has fewer than 5 fields";
    case ELoadError::ReadError:
        return "the file could not be read to its end";
    case ELoadError::Folder:
        return "the file is a folder";
    case ELoadError::Pipe:
        return "the file is a pipe or socket, not a regular file; save the data to a file first";
    case ELoadError::Device:
        return "the file is a device, not a regular file";
    case ELoadError::Utf16:
        return "the file is UTF-16 text; save it as plain text";
    case ELoadError::Utf32:
        return "the file is UTF-32 text; save it as plain text";
    case ELoadError::LineTooLong:
        // The 256 MiB is fixed text, the default of SLoadOptions::maxLineLength.
        return "line " + Number(errorLine) + " is longer than 256 MiB";
    case ELoadError::Damaged:
        return "the gzip-compressed data are damaged or cut short";
    case ELoadError::NotTheFormat:
        // Worded by LoadErrorReason(table), which knows the format and the
        // columns.
        return "the file is not read as the format asked for";
    case ELoadError::NotGzipMember:
        // Here errorLine carries a byte offset in the file, not a line number.
        return "the gzip-compressed data are damaged: byte " + Number(errorLine) +
               " follows a gzip member but begins none (a damaged member), so the rest of "
               "the file cannot be read";
    case ELoadError::GzipTwice:
        return "the file is gzip-compressed twice; decompress it once first";
    case ELoadError::OnlyPreamble:
        return "the file holds only header lines that begin with \"@\" or \"#\"";
    case ELoadError::BinHeader:
        return "the header looks like that of a bin file, and no format reads it";
    case ELoadError::GatkSegments:
        return "the file holds GATK segments (MEAN_LOG2_COPY_RATIO), not copy ratios per "
               "interval; give the denoised copy ratios (.denoisedCR.tsv) instead";
    case ELoadError::Workbook:
        return "the file is a spreadsheet workbook or zip archive, not text; save the sheet as "
               "tab- or comma-separated text";
    case ELoadError::ReportLayout:
        // Worded by LoadErrorReason(table), which knows what does not fit.
        return "the Illumina Final Report's sections or rows do not fit together";
    case ELoadError::ResultFile:
        return "this is a Levelmap result file; open its input table";
    }
    return {};
}

std::string LoadFailureMessage(const SLoadReport& report, const std::string& path) {
    const std::string reason = LoadErrorReason(report);
    // A load of several files names the one that failed.
    const std::string& file = report.errorFile.empty() ? path : report.errorFile;
    // An empty reason (error None) leaves only the first line.
    return reason.empty() ? "Data not loaded" : "Data not loaded\n" + file + ": " + reason;
}

std::vector<std::string> LoadWarningTexts(const SLoadReport& report) {
    std::vector<const SLoadWarning*> order;
    // Records with a count of 0 are skipped, so a record the loader created but never counted
    // produces no text.
    for (const SLoadWarning& w : report.warnings)
        if (w.count > 0)
            order.push_back(&w);
    // Sorts by the enum's order, which is the worded order; stable_sort keeps records of one kind
    // from several joined files in their recorded order.
    std::stable_sort(order.begin(), order.end(), [](const SLoadWarning* a, const SLoadWarning* b) {
        return static_cast<int>(a->kind) < static_cast<int>(b->kind);
    });
    std::vector<std::string> texts;
    for (const SLoadWarning* w : order)
        texts.push_back(w->file.empty() ? Word(*w) : w->file + ": " + Word(*w));
    return texts;
}

namespace {

// n with a comma between each group of three digits ("206,391").
std::string Grouped(std::int64_t n) {
    // Inserts commas from the right in steps of three: "1234567" becomes "1234,567" and then
    // "1,234,567"; "206391" gets one comma at 3 and the loop stops at i == 3.
    std::string digits = Number(n < 0 ? -n : n);
    for (size_t i = digits.size(); i > 3; i -= 3)
        digits.insert(i - 3, ",");
    return (n < 0 ? "-" : "") + digits;
}

} // namespace

std::string LoadedText(const CProbeTable& table, const SLoadReport& report) {
    // The short, ungrouped form is kept only for a single uncompressed Levelmap table not read as
    // comma-separated; any other load gets the long form naming the format.
    if (report.format == EInputFormat::Levelmap && !report.compressed && report.inputFiles <= 1 &&
        report.separator != ',')
        return "Data loaded: " + Number(table.m_nProbes) + " probes, " + Number(table.m_nSamples) +
               " samples";
    std::string text = "Loaded " + Grouped(table.m_nProbes) +
                       (InputFormatHasBins(report.format) ? " bins" : " probes") + " of " +
                       Grouped(table.m_nSamples) + (table.m_nSamples == 1 ? " sample" : " samples");
    // The file count appears only for a join; a single file is left unnamed.
    if (report.inputFiles > 1)
        text += " from " + Number(report.inputFiles) + " files";
    text += " (" + std::string(InputFormatTitle(report.format));
    if (report.separator == ',')
        text += ", comma-separated";
    if (report.compressed)
        text += ", gzip";
    text += ")";
    // The values left out for lack of coverage are a note of the load, not
    // a warning: the formats mark such bins on purpose.
    if (report.lowCoverage > 0)
        text += "; " + Grouped(report.lowCoverage) +
                (report.lowCoverage == 1 ? " value" : " values") +
                " of bins without coverage read as missing";
    return text;
}
