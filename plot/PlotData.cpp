#include "plot/PlotData.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "data/LevelTable.h"
#include "data/ProbeTable.h"

namespace {

// A run narrower than this share of the genome axis is widened to it, so that
// a run of one probe (or of probes at one position) still shows.
constexpr double kMinRunShare = 0.002;

} // namespace

std::string SPlotData::ChromosomeName(int chromosome) const {
    return source != nullptr ? source->Probes().ChromosomeName(chromosome)
                             : ChromosomeLabel(chromosome);
}

int SPlotData::RunOfProbe(int probe) const {
    // Runs are in table order and do not overlap.
    auto it = std::upper_bound(runs.begin(), runs.end(), probe,
                               [](int p, const SPlotRun& run) { return p < run.first; });
    if (it == runs.begin())
        return -1;
    --it;
    return probe <= it->last ? static_cast<int>(it - runs.begin()) : -1;
}

int SPlotData::GainCount(int i) const {
    return countsFromFile ? source->m_gainCounts[static_cast<size_t>(i)]
                          : gainCount[static_cast<size_t>(i)];
}

int SPlotData::LossCount(int i) const {
    return countsFromFile ? source->m_lossCounts[static_cast<size_t>(i)]
                          : lossCount[static_cast<size_t>(i)];
}

SPlotData MakePlotData(std::shared_ptr<const CLevelTable> levels, std::optional<float> threshold,
                       std::optional<float> minDiff) {
    SPlotData plot;
    plot.threshold = threshold;
    plot.minDiff = minDiff;
    if (!levels)
        return plot;
    const CProbeTable& data = levels->Probes();
    const int probes = levels->m_nProbes;
    plot.positions.resize(static_cast<size_t>(probes));
    for (int i = 0; i < probes; ++i)
        plot.positions[static_cast<size_t>(i)] = data.m_probes[static_cast<size_t>(i)]->m_nPos;
    if (!data.m_ends.empty())
        plot.ends.assign(data.m_ends.begin(), data.m_ends.end());

    for (const SChromosomeRun& run : ChromosomeRuns(data)) {
        if (run.last < run.first)
            continue;
        SPlotRun r;
        r.first = run.first;
        r.last = run.last;
        r.chromosome = run.chromosome;
        const auto [lo, hi] = std::minmax_element(plot.positions.begin() + run.first,
                                                  plot.positions.begin() + run.last + 1);
        r.minPos = *lo;
        r.maxPos = *hi;
        if (!plot.ends.empty())
            r.maxPos = std::max<std::int64_t>(
                r.maxPos,
                *std::max_element(plot.ends.begin() + run.first, plot.ends.begin() + run.last + 1));
        r.xWidth = static_cast<double>(std::max<std::int64_t>(r.maxPos - r.minPos, 1));
        plot.runs.push_back(r);
    }
    double total = 0.0;
    for (const SPlotRun& r : plot.runs)
        total += r.xWidth;
    const double minWidth = total * kMinRunShare;
    double x = 0.0;
    for (SPlotRun& r : plot.runs) {
        r.xWidth = std::max(r.xWidth, minWidth);
        r.xStart = x;
        x += r.xWidth;
    }
    plot.genomeWidth = x;

    plot.countsFromFile = levels->HasCounts();
    if (!plot.countsFromFile) {
        plot.gainCount.assign(static_cast<size_t>(probes), 0);
        plot.lossCount.assign(static_cast<size_t>(probes), 0);
    }
    plot.samples.resize(static_cast<size_t>(levels->m_nSamples));
    for (int s = 0; s < levels->m_nSamples; ++s) {
        SPlotSample& sample = plot.samples[static_cast<size_t>(s)];
        sample.name = data.m_sampleNames[static_cast<size_t>(s)];
        sample.noise = data.EstimateNoise(s);
        sample.probes = data.m_probes.data();
        sample.column = static_cast<size_t>(s);
        sample.levels = levels->SampleLevels(s);
        if (plot.countsFromFile)
            continue;
        for (int i = 0; i < probes; ++i) {
            const float level = sample.levels[i];
            if (level > 0.0f)
                ++plot.gainCount[static_cast<size_t>(i)];
            else if (level < 0.0f)
                ++plot.lossCount[static_cast<size_t>(i)];
        }
    }
    plot.source = std::move(levels);
    return plot;
}
