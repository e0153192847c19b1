// What the Python module and the R package share between them: the run's
// parameters as their callers give them, the probe table made from their
// arrays (chromosome texts read as the loader reads them), the segments'
// columns they hand back, and a run that the caller's interpreter can
// interrupt. Neither language's headers are needed here; errors are thrown
// as std::invalid_argument, which both bindings turn into their own.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/CalculateRun.h"
#include "analysis/MemoryRun.h"
#include "analysis/OutputPaths.h"
#include "load/ProbeArrays.h"

class CProbeTable;
struct SLoadReport;

namespace binding {

// Which run parameter a value is for, and the name the caller knows it by
// ("min_diff" in Python, "min.diff" in R).
enum class EParameter { Threshold, MinDiff };

// Reads the text of a parameter as levelmap-cli reads its option into the
// settings; throws std::invalid_argument "NAME: why" when it is refused.
void SetParameter(EParameter which, const std::string& name, std::string_view text,
                  SRunSettings& settings);
// The same for a number given for it: read as the text typed for it on the
// command line (8.1 as "8.1").
void SetParameter(EParameter which, const std::string& name, double value, SRunSettings& settings);

// The chromosomes of a table made from arrays: either whole numbers (23
// and 24 for X and Y) or one text per probe ("7", "chr7", "X"), which the
// table reads as the loader reads its chromosome column, odd texts reported
// with the loader's warnings ("merged into that chromosome", "read as
// chromosome 0"). The first text of each chromosome is its name; with both
// given, the numbers are the chromosomes and the texts their names.
struct SChromosomes {
    const std::int32_t* numbers = nullptr;
    std::vector<std::string_view> texts;
};

// Makes a table of probes x samples values (strides in elements), the
// chromosomes and positions of the probes and, when given, their bins' ends.
// Throws std::invalid_argument when the sizes do not fit together.
template <typename T>
std::shared_ptr<CProbeTable>
MakeTable(const T* values, std::ptrdiff_t probeStride, std::ptrdiff_t sampleStride,
          std::int64_t probes, const SChromosomes& chromosomes, const std::int32_t* positions,
          const std::int32_t* ends, std::vector<std::string> sampleNames, SLoadReport* report);

// The segments of a kept run, column by column, in table order: the sample
// (0-based), the chromosome's number, the first probe's position and the
// last probe's end (its bin's end where the table has ends, as the SEG file
// gives it), the first and last probe (0-based table indices), the probes
// with a measured value, all probes, the level of the step function and the
// mean of the segment's measured values (NaN when it has none); and the
// chromosome's name as the input gave it (a number's as the SEG file spells
// it where the input gave no name).
struct SSegmentColumns {
    std::vector<std::int32_t> sample, chromosome, start, end, first, last, measured, probes;
    std::vector<double> level, mean;
    std::vector<std::string> chromosomeName;
};
SSegmentColumns SegmentColumns(const CProbeTable& table, const SKeptRun& kept);

// Copies the levels of a kept run that has them (kept sample by sample)
// into out: probe p of sample s to out[p * probeStride + s * sampleStride].
template <typename T>
void CopyLevels(const SKeptRun& kept, T* out, std::ptrdiff_t probeStride,
                std::ptrdiff_t sampleStride);

// The warnings of the table and of the run, in the order levelmap-cli
// prints them, without "Warning: ".
std::vector<std::string> RunWarnings(const SLoadReport& report, const SKeptRun& kept);

// Runs table on a thread of its own while the calling thread asks
// interrupted() about ten times a second; once it says yes, the run is
// stopped after the chromosome run in progress (ending Stopped, its files
// untouched) and *wasInterrupted is set. interrupted is called on the
// calling thread only and not again once it said yes. An exception of the
// run passes to the caller.
SKeptRun RunInterruptibly(std::shared_ptr<const CProbeTable> table, const SRunSettings& settings,
                          int jobs, const SOutputPaths& paths, const std::string& inputFile,
                          const std::function<bool()>& interrupted, bool* wasInterrupted);

} // namespace binding
