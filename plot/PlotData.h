// A plain view of what the pictures show: probe positions, the chromosome
// runs laid out along one genome axis, each sample's measured values and
// levels, its noise estimate, the run settings and the penetrance counts.
// Made once from a level table (which holds the input table); the renderer
// reads nothing else. The values and levels are read where the tables keep
// them, not copied: the view keeps the tables alive.
#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "data/NumberFormat.h" // ChromosomeLabel
#include "data/ProbeTable.h"

class CLevelTable;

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

// One sample: its name and noise, and its measured values and levels, one
// per probe.
struct SPlotSample {
    std::string name;
    float noise = 0.0f;

    // The measured log ratio of probe i (a table index); NaN where missing.
    float Value(int i) const {
        const CProbe probe = (*probes)[static_cast<size_t>(i)];
        return probe.m_valid[column] != 0 ? probe.m_values[column]
                                          : std::numeric_limits<float>::quiet_NaN();
    }
    // The level of the segment that covers probe i.
    float Level(int i) const { return levels[static_cast<size_t>(i)]; }

    // Where they are read: the input table's probes and the sample's column,
    // and the sample's levels.
    const CProbeColumns* probes = nullptr;
    size_t column = 0;
    const float* levels = nullptr;
};

struct SPlotData {
    std::vector<std::int32_t> positions; // one per probe, in table order
    std::vector<SPlotRun> runs;          // non-empty runs in table order
    double genomeWidth = 0.0;            // sum of the runs' widths
    // The end of each probe's bin, where the table has ends (a sequencing
    // format); empty otherwise.
    std::vector<std::int32_t> ends;
    std::vector<SPlotSample> samples;
    // Samples with a gain and with a loss at probe i: the step file's #Amp
    // and #Del columns when it has them (read where the level table keeps
    // them), otherwise counted from the levels.
    int GainCount(int i) const;
    int LossCount(int i) const;
    bool countsFromFile = false;
    // The counts made from the levels (empty when they come from the file).
    std::vector<int> gainCount;
    std::vector<int> lossCount;
    // Base pairs per unit of the table's positions: 1 (bp), 1000 (kb) or 1e6
    // (Mb). The axes and the hover text show positions in base pairs.
    double bpPerUnit = 1.0;
    // The settings of the run that made the levels, when known.
    std::optional<float> threshold;
    std::optional<float> minDiff;
    // The tables the samples read, kept alive by the view.
    std::shared_ptr<const CLevelTable> source;

    int ProbeCount() const { return static_cast<int>(positions.size()); }
    int SampleCount() const { return static_cast<int>(samples.size()); }
    // Index of the run that holds probe, or -1.
    int RunOfProbe(int probe) const;
    // The ID and name of probe i, read where the input table keeps them.
    std::string ProbeId(int i) const;
    std::string ProbeName(int i) const;
    // The name the input gave chromosome (a run's number), for labels.
    std::string ChromosomeName(int chromosome) const;
    // The chromosome as a text says it: the input's name when that begins
    // with "chr" ("chr7", a dog's "chr23"), else word, a space and the name
    // ("Chr 7", "chromosome X" for a Levelmap table's numbers).
    std::string ChromosomeTitle(int chromosome, std::string_view word) const;
    // The chromosome drawn that text names, through the input's own names
    // (MatchChromosomeName): chr7, 7, X, chrX; a dog's chr23 is its 23rd
    // chromosome, not X. False when no run is on such a chromosome.
    bool FindChromosome(const std::string& text, int* chromosome) const;
};

// Builds the view of levels (the result of a run or a step file read back)
// and the input table it belongs to (levels->Probes(): values, names and
// noise). The penetrance counts are the step file's #Amp and #Del columns
// when it had them, otherwise counted from the levels. threshold and minDiff
// are shown in titles when given.
SPlotData MakePlotData(std::shared_ptr<const CLevelTable> levels,
                       std::optional<float> threshold = std::nullopt,
                       std::optional<float> minDiff = std::nullopt);

// Base pairs per unit of a table's positions, guessed from its numbers: a
// table over three chromosomes or more whose largest position stays below
// 300,000 is in kb (a human chromosome spans tens of millions of base pairs),
// below 300 in Mb; anything else is in bp.
double GuessPositionUnit(const CProbeTable& table);

// What the Find box found: a region, or the probes whose ID or name is the
// text (the name compared without regard to case), in table order.
struct SFindResult {
    bool found = false;
    int run = -1;    // the run shown
    double lo = 0.0; // the range shown there, in table positions
    double hi = 0.0;
    std::vector<int> marks; // the probes found (none for a region)
    std::string message;    // why nothing was found
};
// Looks text up in data: a region (chr7:55.0M-56.0M, chr7) zooms to it; a
// probe ID or a name zooms to the probes with it on the first run that has
// any, with room around them.
SFindResult FindInPlot(const SPlotData& data, const std::string& text);
