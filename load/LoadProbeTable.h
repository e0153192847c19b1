// The one way into a probe table from input files: LoadProbeTable reads one
// file, or joins several, into a new table and reports what it found.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "data/ProbeTable.h"
#include "load/LoadOptions.h"
#include "load/LoadReport.h"
#include "load/LoadWarnings.h"
#include "load/formats/InputFormat.h"

class CTableReader;

// Loads the input files at paths into a new table: one file (a Levelmap
// table or one of the other formats, plain or gzip-compressed, read as
// options say), or several whose rows are joined by chromosome, start and
// end over the union of all rows (see TableJoin.cpp), the samples following
// in the order of the files. Empty when a file cannot be opened, is no
// regular file, holds no line, is UTF-16 or UTF-32 text, has a header of
// fewer than 5 fields (a Levelmap table) or not the columns of its format,
// has a line longer than options.maxLineLength, or cannot be read to its end;
// report->error then tells why (and report->errorFile which file, with
// several). Odd input that loads is recorded in report->warnings.
std::optional<CProbeTable> LoadProbeTable(const std::vector<std::string>& paths,
                                          const SLoadOptions& options, SLoadReport* report);

// What LoadProbeTable would find in the file at path, told without loading
// it: its format, its samples, and its data rows, counted up to kSurveyBytes
// of the file and estimated from the share of the file read beyond that.
struct STableSurvey {
    EInputFormat format = EInputFormat::Levelmap;
    std::int64_t rows = 0;
    int samples = 0;
    bool estimated = false;       // rows estimated, not counted
    std::int64_t fileBytes = 0;   // the file's size
    std::int64_t longestLine = 0; // of the lines read
};
inline constexpr std::int64_t kSurveyBytes = std::int64_t{256} << 10;
// False, with report->error set as a load sets it, where the load would fail
// on the file's first lines.
bool SurveyTable(const std::string& path, const SLoadOptions& options, STableSurvey* survey,
                 SLoadReport* report);

// Opens the table file at path with reader (whose line limit the caller
// set) as a load does: None when it is open on the header line (read and
// split, the data lines next); otherwise why not (a folder, pipe or device,
// a file that cannot be opened, is empty, is UTF-16 or UTF-32 text, or whose
// header line cannot be read; *errorLine is 1 when that line is too long, 0
// otherwise). The header's field count is left to the caller.
ELoadError OpenTableFile(CTableReader& reader, const std::string& path, std::int64_t* errorLine);
