#include "bindings/common/BindingAdapter.h"

#include <atomic>
#include <chrono>
#include <future>
#include <limits>
#include <stdexcept>

#include "analysis/Parameters.h"
#include "data/LevelTable.h"
#include "data/ProbeTable.h"
#include "load/LoadWarnings.h"

namespace binding {

void SetParameter(EParameter which, const std::string& name, std::string_view text,
                  SRunSettings& settings) {
    std::string why;
    const bool read = which == EParameter::Threshold
                          ? ReadThresholdText(text, &settings.threshold, &why)
                          : ReadMinDiffText(text, &settings.minDiff, &why);
    if (!read)
        throw std::invalid_argument(name + ": " + why);
}

void SetParameter(EParameter which, const std::string& name, double value, SRunSettings& settings) {
    SetParameter(which, name, ParameterText(value), settings);
}

template <typename T>
std::shared_ptr<CProbeTable>
MakeTable(const T* values, std::ptrdiff_t probeStride, std::ptrdiff_t sampleStride,
          std::int64_t probes, const SChromosomes& chromosomes, const std::int32_t* positions,
          const std::int32_t* ends, std::vector<std::string> sampleNames, SLoadReport* report) {
    if (probes < 0 || probes > std::numeric_limits<int>::max() ||
        sampleNames.size() > static_cast<size_t>(std::numeric_limits<int>::max()))
        throw std::invalid_argument("the table has more probes or samples than Levelmap takes "
                                    "(at most 2147483647 of each)");
    if ((chromosomes.numbers == nullptr || !chromosomes.texts.empty()) &&
        chromosomes.texts.size() != static_cast<size_t>(probes))
        throw std::invalid_argument("the chromosomes do not fit the probes");
    SProbeArrays<T> arrays;
    arrays.values = values;
    arrays.probeStride = probeStride;
    arrays.sampleStride = sampleStride;
    arrays.chromosomes = chromosomes.numbers;
    arrays.chromosomeTexts = chromosomes.texts.empty() ? nullptr : chromosomes.texts.data();
    arrays.positions = positions;
    arrays.ends = ends;
    arrays.probes = static_cast<int>(probes);
    arrays.sampleNames = std::move(sampleNames);
    auto table = std::make_shared<CProbeTable>();
    FillProbeTable(*table, arrays, report);
    return table;
}

template std::shared_ptr<CProbeTable> MakeTable<float>(const float*, std::ptrdiff_t, std::ptrdiff_t,
                                                       std::int64_t, const SChromosomes&,
                                                       const std::int32_t*, const std::int32_t*,
                                                       std::vector<std::string>, SLoadReport*);
template std::shared_ptr<CProbeTable>
MakeTable<double>(const double*, std::ptrdiff_t, std::ptrdiff_t, std::int64_t, const SChromosomes&,
                  const std::int32_t*, const std::int32_t*, std::vector<std::string>, SLoadReport*);

SSegmentColumns SegmentColumns(const CProbeTable& table, const SKeptRun& kept) {
    SSegmentColumns c;
    const size_t n = kept.segments.size();
    for (auto* v :
         {&c.sample, &c.chromosome, &c.start, &c.end, &c.first, &c.last, &c.measured, &c.probes})
        v->resize(n);
    c.level.resize(n);
    c.mean.resize(n);
    c.chromosomeName.resize(n);
    for (size_t i = 0; i < n; ++i) {
        const SRunSegment& g = kept.segments[i];
        const CProbe& first = *table.m_probes[static_cast<size_t>(g.first)];
        c.sample[i] = g.sample;
        c.chromosome[i] = first.m_nChr;
        c.start[i] = first.m_nPos;
        c.end[i] = table.EndPosition(static_cast<size_t>(g.last));
        c.first[i] = g.first;
        c.last[i] = g.last;
        c.measured[i] = g.measured;
        c.probes[i] = g.last - g.first + 1;
        c.level[i] = g.level;
        c.mean[i] = g.mean;
        c.chromosomeName[i] = i > 0 && c.chromosome[i - 1] == c.chromosome[i]
                                  ? c.chromosomeName[i - 1]
                                  : table.ChromosomeName(c.chromosome[i]);
    }
    return c;
}

template <typename T>
void CopyLevels(const SKeptRun& kept, T* out, std::ptrdiff_t probeStride,
                std::ptrdiff_t sampleStride) {
    const CLevelTable& levels = *kept.levels;
    const std::ptrdiff_t probes = levels.Probes().m_nProbes;
    for (int s = 0; s < levels.Probes().m_nSamples; ++s) {
        const float* column = levels.SampleLevels(s);
        T* to = out + s * sampleStride;
        for (std::ptrdiff_t p = 0; p < probes; ++p)
            to[p * probeStride] = column[p];
    }
}

template void CopyLevels<float>(const SKeptRun&, float*, std::ptrdiff_t, std::ptrdiff_t);
template void CopyLevels<double>(const SKeptRun&, double*, std::ptrdiff_t, std::ptrdiff_t);

std::vector<std::string> RunWarnings(const SLoadReport& report, const SKeptRun& kept) {
    std::vector<std::string> warnings = LoadWarningTexts(report);
    warnings.insert(warnings.end(), kept.warnings.begin(), kept.warnings.end());
    return warnings;
}

SKeptRun RunInterruptibly(std::shared_ptr<const CProbeTable> table, const SRunSettings& settings,
                          int jobs, const SOutputPaths& paths, const std::string& inputFile,
                          const std::function<bool()>& interrupted, bool* wasInterrupted) {
    *wasInterrupted = false;
    std::atomic<bool> stop{false};
    std::future<SKeptRun> running = std::async(std::launch::async, [&] {
        return RunAndKeep(std::move(table), settings, jobs, paths, inputFile, &stop);
    });
    while (running.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready) {
        if (!*wasInterrupted && interrupted()) {
            *wasInterrupted = true;
            stop.store(true);
        }
    }
    return running.get();
}

} // namespace binding
