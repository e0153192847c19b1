#include "plot/PlotData.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>
#include <utility>

#include "analysis/GenomeRegion.h"
#include "analysis/Noise.h"
#include "analysis/TextMatch.h"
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

std::string SPlotData::ChromosomeTitle(int chromosome, std::string_view word) const {
    const std::string name = ChromosomeName(chromosome);
    if (StartsWithIgnoringCase(name, "chr"))
        return name;
    return std::string(word) + " " + name;
}

bool SPlotData::FindChromosome(const std::string& text, int* chromosome) const {
    std::vector<std::pair<int, std::string>> named;
    for (const SPlotRun& run : runs)
        if (named.empty() || std::none_of(named.begin(), named.end(),
                                          [&](const auto& n) { return n.first == run.chromosome; }))
            named.emplace_back(run.chromosome, ChromosomeName(run.chromosome));
    return MatchChromosomeName(named, text, chromosome);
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
        sample.noise = EstimateNoise(data, s);
        sample.probes = &data.m_probes;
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

std::string SPlotData::ProbeId(int i) const {
    return std::string(source->Probes().m_probes[static_cast<size_t>(i)]->m_strID.View());
}

std::string SPlotData::ProbeName(int i) const {
    return std::string(source->Probes().m_probes[static_cast<size_t>(i)]->m_strName.View());
}

double GuessPositionUnit(const CProbeTable& table) {
    std::int64_t largest = 0;
    int chromosomes = 0;
    int last = std::numeric_limits<int>::min();
    std::vector<bool> seen;
    for (const CProbe probe : table.m_probes) {
        largest = std::max<std::int64_t>(largest, probe->m_nPos);
        if (probe->m_nChr != last) {
            last = probe->m_nChr;
            const size_t c = static_cast<size_t>(std::max(0, probe->m_nChr));
            if (c < 4096) {
                if (seen.size() <= c)
                    seen.resize(c + 1, false);
                if (!seen[c]) {
                    seen[c] = true;
                    ++chromosomes;
                }
            }
        }
    }
    for (const std::int32_t end : table.m_ends)
        largest = std::max<std::int64_t>(largest, end);
    if (chromosomes < 3 || largest <= 0)
        return 1.0;
    if (largest < 300)
        return 1.0e6;
    if (largest < 300000)
        return 1.0e3;
    return 1.0;
}

namespace {

// The answer for the probes that matched the text: the run of the first, and
// the stretch around those of them on that run.
SFindResult FoundProbes(const SPlotData& data, const std::string& wanted,
                        const std::vector<int>& matches) {
    SFindResult result;
    const int run = data.RunOfProbe(matches.front());
    if (run < 0) {
        result.message = "\"" + wanted + "\" lies on no chromosome drawn";
        return result;
    }
    const SPlotRun& r = data.runs[static_cast<size_t>(run)];
    double lo = std::numeric_limits<double>::infinity();
    double hi = -lo;
    for (const int i : matches) {
        if (i < r.first || i > r.last)
            continue;
        result.marks.push_back(i);
        lo = std::min(lo, static_cast<double>(data.positions[static_cast<size_t>(i)]));
        double end = static_cast<double>(data.positions[static_cast<size_t>(i)]);
        if (!data.ends.empty())
            end = std::max(end, static_cast<double>(data.ends[static_cast<size_t>(i)]));
        hi = std::max(hi, end);
    }
    // Room on both sides: as much again as the probes span, and at least
    // 250 kb, so that the stretch around them shows too.
    const double room = std::max(hi - lo, 250000.0 / data.bpPerUnit);
    result.found = true;
    result.run = run;
    result.lo = std::max(lo - room, static_cast<double>(r.minPos));
    result.hi = std::min(hi + room, static_cast<double>(r.maxPos));
    if (!(result.lo < result.hi)) {
        result.lo = lo - 0.5;
        result.hi = hi + 0.5;
    }
    return result;
}

} // namespace

SFindResult FindInPlot(const SPlotData& data, const std::string& text) {
    SFindResult result;
    const std::string wanted = TrimmedText(text);
    if (wanted.empty()) {
        result.message = "Type a region (chr7:55.0M-56.0M), a probe ID or a name";
        return result;
    }
    // A probe ID first (IDs are unique in most tables), then the names.
    std::vector<int> matches;
    for (int i = 0; i < data.ProbeCount() && matches.empty(); ++i)
        if (data.ProbeId(i) == wanted)
            matches.push_back(i);
    if (matches.empty())
        for (int i = 0; i < data.ProbeCount(); ++i)
            if (SameTextIgnoringCase(data.ProbeName(i), wanted))
                matches.push_back(i);
    if (!matches.empty())
        return FoundProbes(data, wanted, matches);
    SRegion region;
    std::string error;
    const ChromosomeLookup lookup = [&data](const std::string& name, int* chromosome) {
        return data.FindChromosome(name, chromosome);
    };
    if (!ParseRegion(wanted, &region, &error, lookup)) {
        const bool looksLikeRegion = wanted.find(':') != std::string::npos;
        result.message = looksLikeRegion
                             ? error
                             : "No probe ID or name \"" + wanted +
                                   "\" in this table, and no region (such as chr7:55.0M-56.0M)";
        return result;
    }
    // The table's own chromosome of that name: a number that is the table's
    // by another name (a dog's X, numbered after its autosomes) is none.
    if (!data.FindChromosome(region.chromosomeText, &region.chromosome)) {
        result.message = "No chromosome " + region.chromosomeText + " in this table";
        return result;
    }
    const double lo = region.startBp / data.bpPerUnit;
    const double hi = region.endBp / data.bpPerUnit;
    int first = -1;
    for (size_t r = 0; r < data.runs.size(); ++r) {
        const SPlotRun& run = data.runs[r];
        if (run.chromosome != region.chromosome)
            continue;
        if (first < 0)
            first = static_cast<int>(r);
        if (region.whole ||
            (hi >= static_cast<double>(run.minPos) && lo <= static_cast<double>(run.maxPos))) {
            first = static_cast<int>(r);
            break;
        }
    }
    if (first < 0) {
        result.message = "No chromosome " + region.chromosomeText + " in this table";
        return result;
    }
    result.found = true;
    result.run = first;
    if (region.whole) {
        result.lo = static_cast<double>(data.runs[static_cast<size_t>(first)].minPos);
        result.hi = static_cast<double>(data.runs[static_cast<size_t>(first)].maxPos);
    } else {
        result.lo = lo;
        result.hi = hi;
    }
    return result;
}
