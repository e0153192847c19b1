// Seeded generator of realistic copy-number profiles for the benchmarks.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

// A profile of n values: Gaussian noise of the given sigma, a few broad gains
// and losses (0.3 to 1.0 over long stretches) and focal ones (20 to 200 values
// at 1.0 to 2.5). The same seed gives the same profile.
inline std::vector<double> MakeProfile(int n, std::uint32_t seed, double sigma = 0.2) {
    std::mt19937 rng(seed);
    std::normal_distribution<double> noise(0.0, sigma);
    std::vector<double> v(static_cast<size_t>(n), 0.0);
    auto addSegment = [&](int len, double level) {
        if (len >= n)
            len = n;
        std::uniform_int_distribution<int> start(0, n - len);
        const int s = start(rng);
        for (int i = s; i < s + len; ++i)
            v[static_cast<size_t>(i)] += level;
    };
    std::uniform_real_distribution<double> broadLevel(0.3, 1.0);
    std::uniform_real_distribution<double> focalLevel(1.0, 2.5);
    std::uniform_int_distribution<int> focalLength(20, 200);
    std::bernoulli_distribution gain(0.5);
    const int broad = 2 + n / 50000;
    for (int k = 0; k < broad; ++k)
        addSegment(n / 8 + static_cast<int>(rng() % static_cast<unsigned>(n / 4 + 1)),
                   (gain(rng) ? 1 : -1) * broadLevel(rng));
    const int focal = 2 + n / 20000;
    for (int k = 0; k < focal; ++k)
        addSegment(focalLength(rng), (gain(rng) ? 1 : -1) * focalLevel(rng));
    for (double& x : v)
        x += noise(rng);
    return v;
}
