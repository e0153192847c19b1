// Illumina GenomeStudio Final Reports: the long export, one row per probe and
// sample. Internal to the loader.
#pragma once

#include <cstdint>
#include <string_view>

class CProbeTable;
class CTableReader;
struct SLoadOptions;
struct SLoadReport;

// True when line, the first of a file, begins a Final Report: its first
// field is "[Header]" or "[Data]" (any letter case, a UTF-8 byte-order mark
// before it allowed).
bool IsFinalReportStart(std::string_view line);

// Reads the Final Report that reader is open on, at its first line, into
// table (new and empty), read as options say, as the samples' rows give it:
// each sample's Log R Ratio values become its column. fileSize: the file's
// size, for the progress. False, the table without probes, when the file
// cannot be read to its end (report.error tells why) or its sections or rows
// do not fit (ReportLayout, report.errorDetail saying what and where).
bool ReadFinalReport(CProbeTable& table, const SLoadOptions& options, SLoadReport& report,
                     CTableReader& reader, std::int64_t fileSize);
