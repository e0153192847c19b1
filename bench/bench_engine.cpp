// Kernels of the segmentation engine on realistic profiles: the fast and the
// reference interval search, the look-ahead bounds, and whole profiles.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "bench/ProfileGenerator.h"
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
    const double params[3] = {kThresholdFactor, kNoise, kMinDiff};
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

} // namespace

BENCHMARK_MAIN();
