#include "plot/PlotData.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "analysis/StepFile.h"
#include "data/ProbeTable.h"

namespace {

// A run narrower than this share of the genome axis is widened to it, so that
// a run of one probe (or of probes at one position) still shows.
constexpr double kMinRunShare = 0.002;

} // namespace

int SPlotData::RunOfProbe(int probe) const {
    // Runs are in table order and do not overlap.
    auto it = std::upper_bound(runs.begin(), runs.end(), probe,
                               [](int p, const SPlotRun& run) { return p < run.first; });
    if (it == runs.begin())
        return -1;
    --it;
    return probe <= it->last ? static_cast<int>(it - runs.begin()) : -1;
}

SPlotData MakePlotData(const CProbeTable& data, const CProbeTable& levels,
                       std::optional<float> threshold, std::optional<float> minDiff) {
    SPlotData plot;
    plot.threshold = threshold;
    plot.minDiff = minDiff;
    // Tables that do not match probe for probe and sample for sample give
    // nothing to draw rather than a wrong picture.
    if (levels.m_nProbes != data.m_nProbes || levels.m_nSamples < data.m_nSamples)
        return plot;
    const int probes = data.m_nProbes;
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
            r.maxPos = std::max(r.maxPos, *std::max_element(plot.ends.begin() + run.first,
                                                            plot.ends.begin() + run.last + 1));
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

    const float nan = std::numeric_limits<float>::quiet_NaN();
    const bool countColumns = HasCountColumns(data, levels);
    plot.countsFromFile = countColumns;
    plot.gainCount.assign(static_cast<size_t>(probes), 0);
    plot.lossCount.assign(static_cast<size_t>(probes), 0);
    plot.samples.resize(static_cast<size_t>(data.m_nSamples));
    for (int s = 0; s < data.m_nSamples; ++s) {
        SPlotSample& sample = plot.samples[static_cast<size_t>(s)];
        sample.name = data.m_sampleNames[static_cast<size_t>(s)];
        sample.noise = data.EstimateNoise(s);
        sample.values.resize(static_cast<size_t>(probes));
        sample.levels.resize(static_cast<size_t>(probes));
        for (int i = 0; i < probes; ++i) {
            const CProbe& probe = *data.m_probes[static_cast<size_t>(i)];
            const size_t si = static_cast<size_t>(s);
            sample.values[static_cast<size_t>(i)] = probe.m_valid[si] ? probe.m_values[si] : nan;
            const float level = levels.m_probes[static_cast<size_t>(i)]->m_values[si];
            sample.levels[static_cast<size_t>(i)] = level;
            if (!countColumns) {
                if (level > 0.0f)
                    ++plot.gainCount[static_cast<size_t>(i)];
                else if (level < 0.0f)
                    ++plot.lossCount[static_cast<size_t>(i)];
            }
        }
    }
    if (countColumns) {
        const size_t amp = static_cast<size_t>(data.m_nSamples);
        for (int i = 0; i < probes; ++i) {
            const CProbe& probe = *levels.m_probes[static_cast<size_t>(i)];
            plot.gainCount[static_cast<size_t>(i)] = static_cast<int>(probe.m_values[amp]);
            plot.lossCount[static_cast<size_t>(i)] = static_cast<int>(probe.m_values[amp + 1]);
        }
    }
    return plot;
}
