// Kernels of the segmentation engine on realistic profiles.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "bench/ProfileGenerator.h"
#include "engine/IntervalScanner.h"
#include "engine/Segmenter.h"

namespace {

constexpr double kThresholdFactor = 8.0;
constexpr double kNoise = 0.2;
constexpr double kMinDiff = 0.1;

// One top-level query of the gain scanner over the whole profile.
void BM_FindBestInterval(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const std::vector<double> v = MakeProfile(n, 42);
    const int maxStep = static_cast<int>(std::sqrt(static_cast<double>(n)));
    CIntervalScanner scanner(v.data(), n, maxStep, +1, kThresholdFactor * kNoise);
    scanner.evaluated = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(scanner.FindBestInterval(0, n, 0.0));
    const double perQuery = static_cast<double>(scanner.evaluated) / state.iterations();
    state.counters["evaluated"] = perQuery;
    state.counters["of_all_pct"] = 100.0 * perQuery / (0.5 * n * (n + 1.0));
    state.counters["ns_per_value"] =
        benchmark::Counter(static_cast<double>(n) * state.iterations(),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_FindBestInterval)->Arg(2000)->Arg(20000)->Arg(150000)->Unit(benchmark::kMicrosecond);

// Building one scanner: prefix sums, look-ahead bounds, square roots.
void BM_ScannerConstruction(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const std::vector<double> v = MakeProfile(n, 42);
    const int maxStep = static_cast<int>(std::sqrt(static_cast<double>(n)));
    for (auto _ : state) {
        CIntervalScanner scanner(v.data(), n, maxStep, +1, kThresholdFactor * kNoise);
        benchmark::DoNotOptimize(scanner.lookAhead.data());
    }
}
BENCHMARK(BM_ScannerConstruction)
    ->Arg(2000)
    ->Arg(20000)
    ->Arg(150000)
    ->Unit(benchmark::kMicrosecond);

// A whole SegmentProfile call, levels included, as the run makes it.
void BM_SegmentProfile(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const std::vector<double> v = MakeProfile(n, 7);
    const double params[3] = {kThresholdFactor, kNoise, kMinDiff};
    const int cap = 2000;
    std::vector<double> out(1 + 3 * cap);
    std::vector<double> levels(static_cast<size_t>(n));
    for (auto _ : state) {
        levels.assign(levels.size(), 0.0);
        SegmentProfile(v.data(), &n, params, out.data(), &cap, levels.data());
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["segments"] = out[0];
    state.counters["ns_per_value"] =
        benchmark::Counter(static_cast<double>(n) * state.iterations(),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_SegmentProfile)->Arg(2000)->Arg(20000)->Arg(150000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
