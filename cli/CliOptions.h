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
    // --each: every operand, or every group of operands joined by "+", is a
    // table of its own with its own outputs (see cli/EachRun.h).
    bool each = false;
    std::string logDir; // --log-dir: each table's messages into DIR/STEM.log
    bool plan = false;  // --plan: print what the run would load and take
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
