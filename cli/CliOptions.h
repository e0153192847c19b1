// Command-line options of levelmap-cli.
#pragma once

#include <string>
#include <vector>

#include "analysis/CalculateRun.h"
#include "cli/InputOptions.h"

struct SCliOptions {
    SRunSettings settings;
    // The input files, their format and the outputs' name; input is the
    // first file.
    SInputOptions inputs;
    std::string input;
    std::string outputDir; // empty: beside the input
    int jobs = 0;          // 0: one per core
    bool quiet = false;
    bool timings = false; // print phase times and peak memory at the end
    bool help = false;
    bool version = false;
};

// Parses the arguments after the program name. False with *error set to a
// message for the user when they are not usable (a usage error).
bool ParseCliOptions(const std::vector<std::string>& args, SCliOptions* options,
                     std::string* error);

// The text that --help prints.
std::string CliUsage();
