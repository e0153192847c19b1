// What a load of the input table tells the user: why it failed, and what in
// a loaded file was odd. The loader records facts (kinds, counts, first
// places); the functions here word them, so that every front end says the
// same thing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "load/LoadReport.h"

class CProbeTable;

// Why the table's load failed, as a reason for the user ("the file is a
// folder", "the file is UTF-16 text; save it as plain text", ...); empty when
// the load did not fail.
std::string LoadErrorReason(const SLoadReport& report);
// The same for a load error of any table file; errorLine: the line a
// LineTooLong stopped at.
std::string LoadErrorReason(ELoadError error, std::int64_t errorLine);

// The message of a failed load of path: "Data not loaded", and on a second
// line "PATH: reason" when the reason is known (PATH the file that failed
// when several were loaded).
std::string LoadFailureMessage(const SLoadReport& report, const std::string& path);

// The load's warnings, each worded as one sentence for the user, in a fixed
// order and without a "Warning: " prefix; empty when nothing was odd.
std::vector<std::string> LoadWarningTexts(const SLoadReport& report);

// What the load gave, for the status line: "Data loaded: 1200 probes, 4
// samples" for one plain Levelmap table; otherwise the counts with
// thousands marked and the format named, "Loaded 206,391 bins of 12 samples
// (QDNAseq bins)", with ", gzip" for a compressed file and "from 3 files"
// for a join.
std::string LoadedText(const CProbeTable& table, const SLoadReport& report);
