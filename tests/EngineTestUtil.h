// Helpers shared by the engine tests: bit patterns, noisy profiles, and the
// comparison of the fast kernel with the reference over a whole profile.
#pragma once

#include "engine/Segmenter.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

inline std::uint64_t Bits(double x) {
    return std::bit_cast<std::uint64_t>(x);
}

// The maxStep the engine passes for n values.
inline int MaxStep(int n) {
    return static_cast<int>(std::sqrt(static_cast<double>(n)));
}

// n values of Gaussian noise of the given sigma, times scale.
inline std::vector<double> Noise(std::mt19937& rng, int n, double sigma, double scale = 1.0) {
    std::normal_distribution<double> d(0.0, sigma);
    std::vector<double> v(static_cast<size_t>(n));
    for (double& x : v)
        x = d(rng) * scale;
    return v;
}

// Adds delta to v[first .. last] (cut at the end).
inline void AddStep(std::vector<double>& v, int first, int last, double delta) {
    for (int i = first; i <= last && i < static_cast<int>(v.size()); ++i)
        v[static_cast<size_t>(i)] += delta;
}

// The q-th of a series of random queries over v as a recursion makes them:
// a range [*a, *b) and a level, 0 for a part, the range's own mean
// (mean(a, b - 1)) for an inside, or half a value times sign for a level of
// its own. False for an empty range.
template <class TMean>
bool RandomQuery(std::mt19937& rng, const std::vector<double>& v, int q, double sign,
                 const TMean& mean, int* a, int* b, double* level) {
    const int n = static_cast<int>(v.size());
    std::uniform_int_distribution<int> pos(0, n);
    *a = pos(rng);
    *b = pos(rng);
    if (*a > *b)
        std::swap(*a, *b);
    if (*a == *b)
        return false;
    *level = 0.0;
    if (q % 3 == 1)
        *level = mean(*a, *b - 1);
    else if (q % 3 == 2)
        *level = v[static_cast<size_t>(pos(rng) % n)] * sign / 2.0;
    return true;
}

// Segments a profile with both kernels (parameters factor, noise, minDiff,
// cap intervals) and requires identical results, bit for bit.
inline void ExpectSameSegments(const std::vector<double>& v, double factor, double noise,
                               double minDiff, const std::string& what, int cap = 2000) {
    const int n = static_cast<int>(v.size());
    const SSegmentParams params{factor, noise, minDiff};
    std::vector<double> outRef(1 + 3 * static_cast<size_t>(cap)), outFast(outRef.size());
    std::vector<double> levRef(v.size(), 0.0), levFast(v.size(), 0.0);
    const SSegmentReport a = SegmentProfileReport(v.data(), n, params, outRef.data(), cap,
                                                  levRef.data(), EScanKernel::Reference);
    const SSegmentReport b = SegmentProfileReport(v.data(), n, params, outFast.data(), cap,
                                                  levFast.data(), EScanKernel::Fast);
    ASSERT_EQ(a.segmentCount, b.segmentCount) << what;
    EXPECT_EQ(a.storeFull, b.storeFull) << what;
    EXPECT_EQ(a.segmentsCut, b.segmentsCut) << what;
    for (int i = 0; i < 1 + 3 * a.segmentCount; ++i)
        ASSERT_EQ(Bits(outRef[static_cast<size_t>(i)]), Bits(outFast[static_cast<size_t>(i)]))
            << what << " result entry " << i;
    for (size_t i = 0; i < v.size(); ++i)
        ASSERT_EQ(Bits(levRef[i]), Bits(levFast[i])) << what << " level " << i;
}
