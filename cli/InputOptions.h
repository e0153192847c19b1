// The input options that levelmap-cli and levelmap-plot share: the input
// files, their format and the name of the outputs.
#pragma once

#include <string>
#include <vector>

#include "analysis/Outliers.h"
#include "analysis/OutputPaths.h"
#include "cli/OptionTable.h"
#include "load/LoadProbeTable.h"
#include "load/formats/InputFormat.h"

struct SInputOptions {
    // The input files in the order given; several are joined into one table.
    std::vector<std::string> files;
    EInputFormat format = EInputFormat::Auto;
    // The separator a "-csv" format name asks for (','); 0: the header
    // line tells.
    char separator = 0;
    // The STEM of the output files; empty: the first file's stem.
    std::string name;
    // The least read depth of a sequencing bin (--min-depth);
    // kRelativeMinDepth: none given, the loader's rule of thin bins applies.
    float minDepth = kRelativeMinDepth;
};

// Reads value as the format of option (a name InputFormatNames lists) into
// input's format and separator. False with *error set when it names none.
bool ParseInputFormatOption(const std::string& option, const std::string& value,
                            SInputOptions* input, std::string* error);

// Checks value as the output name of option: not empty, no '/', not "." or
// "..", no control character, not starting with '-', and short enough for
// the lock file's name. False with *error set otherwise (one message for
// every such fault).
bool ParseOutputNameOption(const std::string& option, const std::string& value, std::string* name,
                           std::string* error);

// What levelmap-cli and levelmap-plot read alike into *input: an operand
// (option nullptr) is an input file, formatOption's value (arg as given) the
// input format, --name's the outputs' name. *read tells whether the option
// was one of them; false with *error set when its value is refused.
bool ReadInputOption(const SOptionSpec* option, const std::string& arg, const std::string& value,
                     const char* formatOption, SInputOptions* input, bool* read,
                     std::string* error);

// value as a whole number of at least 1 into *to; false with *error set
// ("NAME: 'VALUE' is not a whole number of at least 1") otherwise.
bool ReadPositiveWhole(const std::string& name, const std::string& value, int* to,
                       std::string* error);

// The options of how the values are read that both programs take:
// --outliers, --outlier-neighbours, --outlier-limit, --outlier-pull (into
// *outliers) and --min-depth (into input). *read tells whether name was one
// of them; false with *error set when its value is refused.
bool ReadReadingOption(const std::string& name, const std::string& value,
                       SOutlierSettings* outliers, SInputOptions* input, bool* read,
                       std::string* error);

// Where the outputs of the input go: STEM is the name, or else the first
// file's stem (without ".gz" and its extension), in the first file's folder
// or in outputDir when it is given.
SOutputPaths InputOutputPaths(const SInputOptions& input, const std::string& outputDir);

// The help text's list of the input formats with one header each, every
// line indented and ended by a line feed.
std::string InputFormatsHelp();

// How the input files are loaded: their format, separator and least depth
// (the other load options as they come).
SLoadOptions LoadOptionsOf(const SInputOptions& input);

// Makes a missing folder, with the folders above it, for --output-dir and
// --log-dir. Empty when the folder is there afterwards; otherwise why it
// cannot be made.
std::string MakeFolder(const std::string& path);
