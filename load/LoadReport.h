// What a load found, as records: why it failed, each kind of odd input with
// its count and first place, and what it read. LoadWarnings.h words them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "data/TableFormat.h"

// Why a load failed.
enum class ELoadError {
    None,
    CannotOpen,    // the file does not exist or cannot be read
    Empty,         // the file holds no line
    ShortHeader,   // the header has fewer than 5 fields
    ReadError,     // reading stopped on an error before the end of the file
    Folder,        // the path names a folder
    Pipe,          // the path names a pipe (FIFO) or a socket
    Device,        // the path names a device
    Utf16,         // the file is UTF-16 text (a byte-order mark, or NUL bytes)
    Utf32,         // the file begins with a UTF-32 byte-order mark
    LineTooLong,   // a line is longer than the reader takes (errorLine tells which)
    Damaged,       // the gzip-compressed data are damaged or cut short
    NotTheFormat,  // the header lacks the columns of the format asked for (errorDetail)
    Workbook,      // the file is a spreadsheet workbook (xlsx, xls) or another zip archive
    ReportLayout,  // an Illumina Final Report's sections or rows do not fit (errorDetail)
    NotGzipMember, // bytes after a gzip member begin no member (errorLine: their offset)
    GzipTwice,     // the decompressed bytes are gzip-compressed again
    OnlyPreamble,  // the file holds only "@" or "#" lines, no header (errorDetail: the mark)
    BinHeader,     // a bin file's header that no format accepts (errorDetail: which and why)
    GatkSegments,  // a GATK segment file, not copy ratios per interval
    ResultFile,    // a file Levelmap wrote (a step, interval, summary or markers file)
};

// The kinds of odd input a load reports, in the order they are worded.
enum class ELoadWarning {
    ShortLines,          // data lines with fewer fields than the header
    ValueNotNumber,      // sample values read as 0.0 or cut at trailing text
    HugeValue,           // sample values beyond 1e12 in magnitude
    ChromosomeNotNumber, // chromosome texts that read as 0 without being 0
    PositionNotNumber,   // positions that are not plain numbers
    PositionsDown,       // positions that go down within a chromosome run
    DataAfterEnd,        // non-empty lines after the end-of-data line
    StrayQuote,          // lines with a double quote they do not close, cut at every tab
    ChromosomeText,      // chromosome texts with text after the number, read as that number
    ChromosomeRange,     // chromosome numbers beyond the 32-bit range, clamped
    PositionRange,       // positions beyond the 32-bit range, clamped
    EmptySampleName,     // header fields of samples that are empty
    DuplicateSampleName, // sample names that occur more than once
    OtherContigs,        // rows on contigs other than numbered chromosomes, X and Y, left out
    FewSharedBins,       // files joined into one table share less than 90 % of their bins
    NameBreaks,          // names holding a tab or a line end, replaced by spaces
    ChromosomeBack,      // chromosomes that come back after another one
    BinsOverlap,         // bins that begin inside the bin before them
    EndBeforeStart,      // bins whose end lies before their start
    NoProbes,            // the table has a header but no probe line
};

// The text of the NoProbes warning.
extern const char* const kNoProbesText;

// One kind of odd input: how often it occurred and its first occurrence.
struct SLoadWarning {
    ELoadWarning kind = ELoadWarning::ShortLines;
    // How many fields or lines; for DataAfterEnd the non-empty lines not read.
    std::int64_t count = 0;
    // The 1-based line number of the first occurrence; for DataAfterEnd the
    // end-of-data line.
    std::int64_t line = 0;
    // The sample name of the first occurrence (values only).
    std::string column;
    // The field text of the first occurrence (cut to a readable length).
    std::string text;
    // PositionsDown: the chromosome of the first occurrence and the position
    // before it.
    std::int64_t chromosome = 0;
    std::int64_t previous = 0;
    // ValueNotNumber: some such value holds a comma.
    bool decimalComma = false;
    // OtherContigs: the contigs' names in the order met, the first few, and
    // whether there were more.
    std::vector<std::string> names;
    bool moreNames = false;
    // FewSharedBins: the bins of all files (count: those missing from some
    // file).
    std::int64_t total = 0;
    // A warning of one of several files joined into one table: its path.
    std::string file;
    // StrayQuote, EmptySampleName, DuplicateSampleName: the 1-based field of
    // the first occurrence (for a duplicate, its second column; previous
    // then holds the first).
    std::int64_t field = 0;
    // DuplicateSampleName of a table joined from several files: field and
    // previous are the samples' numbers in the joined table, not columns.
    bool sampleNumbers = false;
    // line is the 1-based row of arrays the table was made from, not a line
    // of a file.
    bool row = false;
};

// What a load found: why it failed, the odd input of a load that did not,
// and what it read.
struct SLoadReport {
    ELoadError error = ELoadError::None;
    // The line a failed load stopped at (LineTooLong), 0 otherwise.
    std::int64_t errorLine = 0;
    // The file a failed load of several failed on (empty otherwise), and
    // what the reason needs besides error (the columns a format's header
    // lacks).
    std::string errorFile;
    std::string errorDetail;
    // The format the load was asked for (Auto: the first lines told).
    EInputFormat askedFormat = EInputFormat::Auto;
    // The format read (that of the first file when several were joined),
    // the separator of the file read ('\t' or ','), whether a file was
    // gzip-compressed, and how many files.
    EInputFormat format = EInputFormat::Levelmap;
    char separator = '\t';
    bool compressed = false;
    int inputFiles = 0;
    // Data lines with fewer fields than the header, whose absent fields were
    // read as empty.
    int shortLines = 0;
    // The sample values read as missing because their bin had no coverage
    // (see SInputLayout::lowCoverageMark), summed over the files.
    std::int64_t lowCoverage = 0;
    // How many lines after the header were read in chunks on several
    // threads (the rest were read line by line), and the threads that read
    // chunks (0: none).
    std::int64_t chunkedLines = 0;
    int loadThreads = 0;
    // The odd input, one record per kind that occurred (worded by
    // LoadWarningTexts).
    std::vector<SLoadWarning> warnings;
};
