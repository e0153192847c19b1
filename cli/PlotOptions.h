// Command-line options of levelmap-plot, and the names of the files it writes.
#pragma once

#include <optional>
#include <string>
#include <vector>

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
    std::string format = "png";       // png, svg or pdf
    int width = 0;                    // 0: the view's default
    int height = 0;
    std::optional<float> threshold; // shown in the titles when given
    std::optional<float> minDiff;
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

// A sample name made safe as part of a file name: every character other than
// a letter, digit, '.', '-', '+' or '_' becomes '_', and so does a leading '.'
// (with no '/' left, no name can reach another folder); an empty name
// becomes "_".
std::string SafeFileName(const std::string& name);
