// The Calculate run as the Python and R bindings drive it: on a table in
// memory, its messages gathered instead of shown, its results kept.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "analysis/CalculateRun.h"
#include "analysis/OutputPaths.h"

class CLevelTable;
class CProbeTable;

// What one run left: how it ended, what it said and what it found.
struct SKeptRun {
    ERunOutcome outcome = ERunOutcome::Failed;
    // The run's warnings in the order they came ("Sample 1 (S): the noise
    // estimate is 0; ..."), without a "Warning: " prefix.
    std::vector<std::string> warnings;
    // The error of a failed run ("Could not open output file\nPATH: reason").
    std::string error;
    // The result table: the level of every probe in every sample, as the step
    // file gives it, sample by sample; it shares the table's probe columns.
    std::unique_ptr<CLevelTable> levels;
    // Every segment of the step function, in table order, and the noise
    // estimate of every sample.
    std::vector<SRunSegment> segments;
    std::vector<float> noise;
};

// Runs table with settings on jobs threads (0: one per core). With empty
// paths nothing is written; otherwise the files of paths are written as
// levelmap-cli writes them, inputFile (when known) being the file the table
// was loaded from. Safe to call without the interpreter's lock: it calls back
// into nothing but itself. When *stop (if given) becomes true, from any
// thread, the run stops after the chromosome run in progress and ends
// Stopped, its files untouched.
SKeptRun RunAndKeep(std::shared_ptr<const CProbeTable> table, const SRunSettings& settings,
                    int jobs, const SOutputPaths& paths = {}, const std::string& inputFile = {},
                    const std::atomic<bool>* stop = nullptr);
