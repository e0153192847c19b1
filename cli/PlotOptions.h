// Command-line options of levelmap-plot, and the names of the files it writes.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "analysis/Outliers.h"
#include "cli/InputOptions.h"

struct SPlotOptions {
    // The input files (joined as levelmap-cli joins them), their format and
    // the name of the run's outputs; input is the first file.
    SInputOptions inputs;
    std::string input;
    std::string stepFile;             // empty: STEM.step.txt beside the input
    std::string outputDir;            // empty: beside the input
    std::string view = "genome";      // genome, chromosome, penetrance or heatmap
    std::vector<std::string> samples; // empty: every sample
    int chromosome = 0;               // 0: every chromosome (chromosome view)
    std::string chromosomeText;       // --chromosome as given (read through the table's names)
    std::string region;               // --region as given; empty: none
    std::string units = "auto";       // positions in bp, kb or Mb; auto: guessed
    bool viewGiven = false;           // --view was given
    std::string format = "png";       // png, svg or pdf
    int width = 0;                    // 0: the view's default
    int height = 0;
    std::optional<float> threshold; // shown in the titles when given
    std::optional<float> minDiff;
    // The run's outlier settings, taken as levelmap-cli takes them so that
    // one list of options serves both programs; the pictures show the values
    // as loaded, so they change nothing drawn.
    SOutlierSettings outliers;
    bool quiet = false;
    bool help = false;
    bool version = false;
};

// Parses the arguments after the program name. False with *error set to a
// message for the user when they are not usable (a usage error).
bool ParsePlotOptions(const std::vector<std::string>& args, SPlotOptions* options,
                      std::string* error);

// The text that --help prints.
std::string PlotUsage();

// A sample name made safe as part of a file name: letters of any alphabet
// (the name read as UTF-8) and digits are kept whole, and so are '.', '-',
// '+' and '_'; every other character becomes one '_' (a byte that is not
// UTF-8 one '_' each), and so does a leading '.' (with no '/' left, no name
// can reach another folder); an empty name becomes "_".
std::string SafeFileName(const std::string& name);

// part made to take at most maxBytes bytes: when longer, it is cut at a
// character boundary and ended by '~' and 8 hex digits of a hash of whole
// (the sample's full name), so that long names with the same start stay
// apart. A maxBytes below that length still gives '~' and the digits.
std::string ShortenFileNamePart(const std::string& part, size_t maxBytes, const std::string& whole);

// The file-name parts of the samples named names, in table order: the
// SafeFileName of each, shortened to maxBytes. A part that comes out like an
// earlier sample's gets "_N" added, N the sample's column number (1 for the
// first sample column), again if still taken.
std::vector<std::string> SampleFileNameParts(const std::vector<std::string>& names,
                                             size_t maxBytes);
