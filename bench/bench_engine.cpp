// Kernels of the segmentation engine on realistic profiles: the fast and the
// reference interval search, the look-ahead bounds, whole profiles, and the
// engine's share of whole tables at sequencing scale (the Row/ benchmarks:
// every sample and chromosome run of a generated table segmented on one
// thread, as levelmap-cli does with --jobs 1, without reading or writing).
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "analysis/Noise.h"
#include "bench/ProfileGenerator.h"
#include "bench/TumourModel.h"
#include "engine/FastIntervalScanner.h"
#include "engine/IntervalScanner.h"
#include "engine/Segmenter.h"

namespace {

constexpr double kThresholdFactor = 8.0;
constexpr double kNoise = 0.2;
constexpr double kMinDiff = 0.1;

// Gaussian noise of sigma kNoise; with wideGain, a gain of 0.5 over the
// middle third (the kind of profile where the bar rises early).
std::vector<double> NoiseProfile(int n, bool wideGain) {
    std::mt19937 rng(42);
    std::normal_distribution<double> noise(0.0, kNoise);
    std::vector<double> v(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        v[static_cast<size_t>(i)] =
            noise(rng) + (wideGain && i >= n / 3 && i < 2 * n / 3 ? 0.5 : 0.0);
    return v;
}

// One top-level query (whole profile, level 0) of the gain scanner. The fast
// scanner builds its level table on the first query; later ones reuse it, as
// the left and right parts of a search do.
template <class TScanner> void FindBestInterval(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const std::vector<double> v = NoiseProfile(n, state.range(1) != 0);
    const int maxStep = static_cast<int>(std::sqrt(static_cast<double>(n)));
    TScanner scanner(v.data(), n, maxStep, +1, kThresholdFactor * kNoise);
    scanner.FindBestInterval(0, n, 0.0);
    scanner.evaluated = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(scanner.FindBestInterval(0, n, 0.0));
    const double perQuery = static_cast<double>(scanner.evaluated) / state.iterations();
    state.counters["evaluated"] = perQuery;
    state.counters["of_all_pct"] = 100.0 * perQuery / (0.5 * n * (n + 1.0));
}
void BM_FindBestInterval_Fast(benchmark::State& state) {
    FindBestInterval<CFastIntervalScanner>(state);
}
void BM_FindBestInterval_Reference(benchmark::State& state) {
    FindBestInterval<CIntervalScanner>(state);
}
// Arguments: values, then 0 for pure noise or 1 for noise with a wide gain.
#define LEVELMAP_QUERY_ARGS                                                                        \
    ArgNames({"n", "gain"})->ArgsProduct({{20000, 150000}, {0, 1}})->Unit(benchmark::kMillisecond)
BENCHMARK(BM_FindBestInterval_Fast)->LEVELMAP_QUERY_ARGS;
BENCHMARK(BM_FindBestInterval_Reference)->LEVELMAP_QUERY_ARGS;

// The look-ahead bounds of the gain and the loss scanner: the reference
// Precompute once per sign, and the one-pass fill.
void BM_LookAhead_Fast(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const std::vector<double> v = NoiseProfile(n, false);
    const int maxStep = static_cast<int>(std::sqrt(static_cast<double>(n)));
    std::vector<double> gain(static_cast<size_t>(n)), loss(static_cast<size_t>(n));
    for (auto _ : state) {
        FillLookAheads(v.data(), n, maxStep, gain.data(), loss.data());
        benchmark::DoNotOptimize(loss.data());
    }
}
void BM_LookAhead_Reference(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const std::vector<double> v = NoiseProfile(n, false);
    const int maxStep = static_cast<int>(std::sqrt(static_cast<double>(n)));
    CIntervalScanner gain(v.data(), n, maxStep, +1, 1.6);
    CIntervalScanner loss(v.data(), n, maxStep, -1, 1.6);
    for (auto _ : state) {
        gain.Precompute();
        loss.Precompute();
        benchmark::DoNotOptimize(loss.lookAhead.data());
    }
}
BENCHMARK(BM_LookAhead_Fast)->Arg(20000)->Arg(150000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LookAhead_Reference)->Arg(20000)->Arg(150000)->Unit(benchmark::kMillisecond);

// A whole SegmentProfile call, levels included, as the run makes it, on a
// profile with broad and focal aberrations.
void SegmentWhole(benchmark::State& state, EScanKernel kernel) {
    const int n = static_cast<int>(state.range(0));
    const std::vector<double> v = MakeProfile(n, 7);
    const SSegmentParams params{kThresholdFactor, kNoise, kMinDiff};
    const int cap = 2000;
    std::vector<double> out(1 + 3 * cap);
    std::vector<double> levels(static_cast<size_t>(n));
    for (auto _ : state) {
        levels.assign(levels.size(), 0.0);
        SegmentProfileReport(v.data(), n, params, out.data(), cap, levels.data(), kernel);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["segments"] = out[0];
    state.counters["ns_per_value"] =
        benchmark::Counter(static_cast<double>(n) * state.iterations(),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
void BM_SegmentProfile_Fast(benchmark::State& state) {
    SegmentWhole(state, EScanKernel::Fast);
}
void BM_SegmentProfile_Reference(benchmark::State& state) {
    SegmentWhole(state, EScanKernel::Reference);
}
BENCHMARK(BM_SegmentProfile_Fast)->Arg(20000)->Arg(150000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SegmentProfile_Reference)->Arg(20000)->Arg(150000)->Unit(benchmark::kMillisecond);

// The profiles of a generated table (TumourModel.h): per sample, its noise
// estimate as a run makes it and one profile per chromosome run.
struct SModelTable {
    EProfileKind kind;
    int probes;
    int samples;
    std::vector<float> noise;
    std::vector<std::vector<std::vector<double>>> runs; // [sample][run]
};

// The table of the last row asked for (kept while the rows of one table run).
const SModelTable& ModelTable(EProfileKind kind, int probes, int samples) {
    static std::unique_ptr<SModelTable> last;
    if (last && last->kind == kind && last->probes == probes && last->samples == samples)
        return *last;
    last.reset();
    auto t = std::make_unique<SModelTable>();
    t->kind = kind;
    t->probes = probes;
    t->samples = samples;
    const std::vector<SChromosomeLayout> layout = ChromosomeLayout(kind, probes, 2026);
    for (int s = 0; s < samples; ++s) {
        const std::vector<float> v = GenerateSample(kind, layout, 2026, s);
        std::vector<std::vector<double>> runs;
        // The noise from the differences of each measured value and the last
        // measured one before it on its chromosome, as CProbeTable::
        // EstimateNoise takes them.
        std::vector<float> diffs;
        size_t k = 0;
        for (const SChromosomeLayout& chr : layout) {
            std::vector<double> profile(chr.positions.size());
            const float* previous = nullptr;
            for (size_t i = 0; i < profile.size(); ++i, ++k) {
                profile[i] = std::isnan(v[k]) ? kMissingValue : static_cast<double>(v[k]);
                if (std::isnan(v[k]))
                    continue;
                if (previous != nullptr)
                    diffs.push_back(v[k] - *previous);
                previous = &v[k];
            }
            runs.push_back(std::move(profile));
        }
        t->noise.push_back(NoiseOfSortedDifferences(std::move(diffs)));
        t->runs.push_back(std::move(runs));
    }
    last = std::move(t);
    return *last;
}

// One row: every run of every sample of the table, with the default
// parameters (threshold 8, minDiff 0.1) and the run's cap of 2000 intervals.
void SegmentTable(benchmark::State& state, EProfileKind kind, int probes, int samples,
                  EScanKernel kernel) {
    const SModelTable& table = ModelTable(kind, probes, samples);
    const int cap = 2000;
    std::vector<double> out(1 + 3 * cap);
    std::vector<double> levels;
    CSegmenter segmenter;
    double segments = 0;
    // Ranges the certified search decided by bounds, after walking a tie, or
    // left to the exact scans.
    double certified = 0;
    double resolved = 0;
    double undecided = 0;
    for (auto _ : state) {
        segments = certified = resolved = undecided = 0;
        for (int s = 0; s < samples; ++s) {
            const SSegmentParams params{kThresholdFactor, table.noise[static_cast<size_t>(s)],
                                      kMinDiff};
            for (const std::vector<double>& run : table.runs[static_cast<size_t>(s)]) {
                const int n = static_cast<int>(run.size());
                levels.assign(run.size(), 0.0);
                SegmentProfileReport(segmenter, run.data(), n, params, out.data(), cap,
                                     levels.data(), kernel);
                segments += out[0];
                certified += static_cast<double>(segmenter.certifiedSearch.certified);
                resolved += static_cast<double>(segmenter.certifiedSearch.resolved);
                undecided += static_cast<double>(segmenter.certifiedSearch.undecided);
            }
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["segments"] = segments;
    if (kernel == EScanKernel::Fast) {
        state.counters["certified"] = certified;
        state.counters["resolved"] = resolved;
        state.counters["undecided"] = undecided;
    }
}

// The rows of the table: name, kind, probes, samples. Each runs as one
// command, e.g. bench_engine --benchmark_filter=Row/tumour/1800000x4/ (both
// kernels) or Row/tumour/1800000x4/fast.
struct SRow {
    const char* name;
    EProfileKind kind;
    int probes;
    int samples;
};
const SRow kRows[] = {
    {"tumour", EProfileKind::Tumour, 1800000, 4},     {"tumour", EProfileKind::Tumour, 1000000, 10},
    {"bins", EProfileKind::Bins, 1000000, 1},         {"bins", EProfileKind::Bins, 3000000, 1},
    {"bins", EProfileKind::Bins, 10000000, 1},        {"onerun", EProfileKind::OneRun, 1000000, 1},
    {"onerun", EProfileKind::OneRun, 3000000, 1},     {"ramp", EProfileKind::Ramp, 1000000, 1},
    {"walk", EProfileKind::Walk, 1000000, 1},         {"stairs", EProfileKind::Stairs, 1000000, 1},
    {"plateaus", EProfileKind::Plateaus, 1000000, 1},
};

void RegisterRows() {
    for (const SRow& row : kRows)
        for (const EScanKernel kernel : {EScanKernel::Fast, EScanKernel::Reference}) {
            const std::string name = std::string("Row/") + row.name + "/" +
                                     std::to_string(row.probes) + "x" +
                                     std::to_string(row.samples) + "/" +
                                     (kernel == EScanKernel::Fast ? "fast" : "reference");
            benchmark::RegisterBenchmark(name.c_str(), SegmentTable, row.kind, row.probes,
                                         row.samples, kernel)
                ->Unit(benchmark::kSecond)
                ->Iterations(1);
        }
}

} // namespace

int main(int argc, char** argv) {
    RegisterRows();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
