// levelmap-cli --each: many tables in one process, each with its own outputs.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

struct SCliOptions;

// The tables of --each operands: each operand a table, except that
// operands joined by a lone "+" are one table of several files
// (a.cnr + b.cnr). False with *error set for a "+" at either end or beside
// another "+".
bool SplitEachGroups(const std::vector<std::string>& operands,
                     std::vector<std::vector<std::string>>* groups, std::string* error);

// Runs every table of options.inputs.files (split by SplitEachGroups) as
// levelmap-cli runs one, up to options.jobs tables at a time (the threads
// shared among them), and carries on past a table that fails. Each table's
// messages and summary are printed as one block in the order of the tables
// (or its messages go to its log with options.logDir). Returns kExitDone
// when every table's files were written, kExitFailed when any table failed
// (a last line counts and names them), kExitUsage when the tables are not
// usable together (two of them would write the same files).
int RunEach(const SCliOptions& options, std::FILE* out, std::FILE* err);
