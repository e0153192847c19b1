// Reading a step-function file back as the levels of an input table, for
// drawing results that an earlier run wrote.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

class CLevelTable;
class CProbeTable;

// How a step file is read, and how it was.
struct SStepFileReading {
    // Threads that read a large file in chunks: 0 one per core, 1 the line
    // reader alone. More than the cores are not used unless chunkBytes is set.
    int jobs = 0;
    // Bytes per chunk, 0 for the built-in size; tests set a few bytes so that
    // small files are read in chunks too.
    size_t chunkBytes = 0;
    // Set by LoadStepFile: the data lines were read in chunks.
    bool chunked = false;
};

// Reads the step file at stepPath as the levels of input (the table it was
// made from), checking that it belongs to it: the same sample names in the
// same order (the step file may add the "#Amp" and "#Del" columns, which are
// kept as the counts), the same probes (ID, name, chromosome, position) in
// the same order, and a level in every column: a missing value ("NA",
// empty) or a text that is not a number is refused. Only the levels are
// kept: the probe columns are input's, shared, so the levels cost 4 bytes
// per value and input is all the memory besides. On success *levels holds them. False
// with *error set to a message that names the file and what differs (or why
// it cannot be read, worded as for an input table). reading: how to read
// (null: the defaults); the result does not depend on it.
bool LoadStepFile(const std::string& stepPath, std::shared_ptr<const CProbeTable> input,
                  std::unique_ptr<CLevelTable>* levels, std::string* error,
                  SStepFileReading* reading = nullptr);
