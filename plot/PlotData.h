// A plain view of what the pictures show: probe positions, the chromosome
// runs laid out along one genome axis, each sample's measured values and
// levels, its noise estimate, the run settings and the penetrance counts.
// Made once from a probe table and its levels table; the renderer reads
// nothing else.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "data/TextFile.h" // ChromosomeLabel

class CProbeTable;

// One chromosome run (a stretch of consecutive probes on one chromosome) and
// its place on the genome axis.
struct SPlotRun {
    int first = 0;           // table index of its first probe
    int last = 0;            // table index of its last probe (inclusive)
    int chromosome = 0;      // as the table numbers it; 23 is X and 24 is Y
    std::int64_t minPos = 0; // smallest position of its probes, largest position or bin end
    std::int64_t maxPos = 0;
    double xStart = 0.0; // where the run begins on the genome axis
    double xWidth = 1.0; // its width there: its span of positions (at least a sliver)
};

// One sample: its name, noise, measured values and levels, one per probe.
struct SPlotSample {
    std::string name;
    float noise = 0.0f;
    std::vector<float> values; // measured log ratio; NaN where missing
    std::vector<float> levels; // level of the segment that covers the probe
};

struct SPlotData {
    std::vector<std::int64_t> positions; // one per probe, in table order
    std::vector<SPlotRun> runs;          // non-empty runs in table order
    double genomeWidth = 0.0;            // sum of the runs' widths
    // The end of each probe's bin, where the table has ends (a sequencing
    // format); empty otherwise.
    std::vector<std::int64_t> ends;
    std::vector<SPlotSample> samples;
    // Samples with a gain and with a loss at each probe: the step file's
    // #Amp and #Del columns when it has them, otherwise counted from levels.
    std::vector<int> gainCount;
    std::vector<int> lossCount;
    bool countsFromFile = false;
    // The settings of the run that made the levels, when known.
    std::optional<float> threshold;
    std::optional<float> minDiff;

    int ProbeCount() const { return static_cast<int>(positions.size()); }
    int SampleCount() const { return static_cast<int>(samples.size()); }
    // Index of the run that holds probe, or -1.
    int RunOfProbe(int probe) const;
};

// Builds the view of data (the input table, for values, names and noise) and
// levels (the table of levels: the result of a run or a loaded step file,
// probe for probe and sample for sample like data; it may carry two more
// columns named "#Amp" and "#Del", which then give the penetrance counts).
// The caller has checked that the two tables match (see LoadStepFile); when
// their probe or sample counts differ the view holds nothing to draw.
// threshold and minDiff are shown in titles when given.
SPlotData MakePlotData(const CProbeTable& data, const CProbeTable& levels,
                       std::optional<float> threshold = std::nullopt,
                       std::optional<float> minDiff = std::nullopt);
