#include "data/LoadWarnings.h"

#include <algorithm>

#include "data/ProbeTable.h"

const char* const kNoProbesText = "the table has no probes";

namespace {

std::string Number(std::int64_t n) {
    return std::to_string(n);
}

// A field text in double quotes; control bytes show as '?', so that a stray
// byte cannot disturb the terminal or the message box.
std::string Quoted(const std::string& text) {
    std::string out = "\"";
    for (const char c : text)
        out += static_cast<unsigned char>(c) < 0x20 || c == 0x7f ? '?' : c;
    out += '"';
    return out;
}

// "1 sample value is" or "3 sample values are".
std::string Counted(std::int64_t n, const char* one, const char* many) {
    return Number(n) + " " + (n == 1 ? one : many);
}

// "on line N", or "in row N" for a table made from arrays.
std::string Place(const SLoadWarning& w) {
    return (w.row ? "in row " : "on line ") + Number(w.line);
}

std::string Where(const SLoadWarning& w) {
    std::string where = " " + Place(w);
    if (!w.column.empty())
        where += " in sample " + Quoted(w.column);
    return where;
}

// "3 THINGS ARE/WERE ... then, the first "TEXT" on line L (in sample S)".
std::string CountedFirst(const SLoadWarning& w, const char* one, const char* many,
                         const char* then) {
    return Counted(w.count, one, many) + then + ", the first " + Quoted(w.text) + Where(w);
}

// Numbers clamped to the 32-bit range.
std::string OutOfRange(const SLoadWarning& w, const char* one, const char* many) {
    const std::string range = " outside -2147483648 to 2147483647 and ";
    return CountedFirst(w, (one + range + "was").c_str(), (many + range + "were").c_str(),
                        " read as the nearer end");
}

std::string Word(const SLoadWarning& w) {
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
               " in columns " + Number(w.previous) + " and " + Number(w.field);
    case ELoadWarning::NoProbes:
        return kNoProbesText;
    }
    return {};
}

} // namespace

std::string LoadErrorReason(const CProbeTable& table) {
    return LoadErrorReason(table.m_loadError, table.m_nErrorLine);
}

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
        return "line " + Number(errorLine) + " is longer than 256 MiB";
    }
    return {};
}

std::string LoadFailureMessage(const CProbeTable& table, const std::string& path) {
    const std::string reason = LoadErrorReason(table);
    return reason.empty() ? "Data not loaded" : "Data not loaded\n" + path + ": " + reason;
}

std::vector<std::string> LoadWarningTexts(const CProbeTable& table) {
    std::vector<const SLoadWarning*> order;
    for (const SLoadWarning& w : table.m_warnings)
        if (w.count > 0)
            order.push_back(&w);
    std::stable_sort(order.begin(), order.end(), [](const SLoadWarning* a, const SLoadWarning* b) {
        return static_cast<int>(a->kind) < static_cast<int>(b->kind);
    });
    std::vector<std::string> texts;
    for (const SLoadWarning* w : order)
        texts.push_back(Word(*w));
    return texts;
}
