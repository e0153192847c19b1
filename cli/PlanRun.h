// levelmap-cli --plan: what a run would load, and the memory and time it
// would take, without running it.
#pragma once

#include <cstdio>

struct SCliOptions;

// Prints a header line and one line per table of the options' inputs (every
// file joined into one table, or with --each each table of its own): the
// outputs' stem, the format, the bins and samples the loader would find
// (rows counted, or estimated in a large file from its first 256 KiB), the
// peak memory (MiB) and the CPU time (seconds, one thread) the run would
// take, and the files, tab-separated. Returns kExitDone, kExitFailed when a
// file cannot be read as a table (its error printed, the others still
// planned) or kExitUsage.
int RunPlan(const SCliOptions& options, std::FILE* out, std::FILE* err);
