// Loading a step-function file back as the levels of an input table, for
// drawing results that an earlier run wrote.
#pragma once

#include <memory>
#include <string>

class CProbeTable;

// Loads the step file at stepPath as a table of levels for input (the table
// it was made from) and checks that it belongs to it: the same sample names
// in the same order (the step file may add the "#Amp" and "#Del" columns),
// the same probes (ID, name, chromosome, position) in the same order, and a
// level in every sample column: a missing value ("NA", empty) or a text that
// is not a number is refused. On success *levels holds the loaded table
// (with the two count columns when the file has them). False with *error set
// to a message that names the file and what differs.
bool LoadStepFile(const std::string& stepPath, const CProbeTable& input,
                  std::unique_ptr<CProbeTable>* levels, std::string* error);

// The check alone, for a levels table already in memory; name is how messages
// call it (usually its path).
bool CheckLevelsMatch(const CProbeTable& input, const CProbeTable& levels, const std::string& name,
                      std::string* error);

// True when levels carries the "#Amp" and "#Del" columns after the samples of input.
bool HasCountColumns(const CProbeTable& input, const CProbeTable& levels);
