/*
 * Builds, for one profile and sign, the tables that a maximum-scoring interval query reads: prefix
 * sums, a look-ahead bound per position, and square roots by length. A query first finds the best
 * single value to set its starting bar H. From each start it then walks the end forward in jumps
 * chosen by JumpStep, so that the ends it skips score at most H. Each score found above H raises
 * H, which lengthens later jumps.
 */
#include "engine/IntervalScanner.h"

#include "engine/JumpStep.h"

#include <algorithm>
#include <cmath>

namespace {
// The single-precision number nearest 0.01, widened: the floor of every
// look-ahead bound.
constexpr double kLookAheadFloor = static_cast<double>(0.01f);
} // namespace

CIntervalScanner::CIntervalScanner(const double* source, int valueCount, int step, int sign,
                                   double threshold)
    : count(valueCount), maxStep(step < 1 ? 1 : step), scoreThreshold(threshold) {
    // A negative count is treated as an empty profile.
    const int n = count > 0 ? count : 0;
    values.resize(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        values[static_cast<size_t>(i)] = sign * source[i];
    Precompute();
}

CIntervalScanner::~CIntervalScanner() = default;

void CIntervalScanner::Precompute() {
    const int n = count > 0 ? count : 0;
    prefixSum.resize(static_cast<size_t>(n));
    lookAhead.resize(static_cast<size_t>(n));
    sqrtTable.resize(static_cast<size_t>(n) + 1);

    double s = 0.0;
    for (int i = 0; i < n; ++i) {
        s = s + values[static_cast<size_t>(i)];
        prefixSum[static_cast<size_t>(i)] = s;
    }

    const double* v = values.data();
    for (int i = 0; i < n; ++i) {
        // The floor keeps every bound at 0.01 or more, including at the last position, where no
        // value follows.
        double best = kLookAheadFloor;
        double total = 0.0;
        for (int k = 1; k <= maxStep && i + k < n; ++k) {
            total = total + v[i + k];
            const double mean = total / k;
            if (mean > best)
                best = mean;
        }
        lookAhead[static_cast<size_t>(i)] = best;
    }

    // Indexed by interval length, so lengths up to n need n+1 entries.
    for (int k = 0; k <= n; ++k)
        sqrtTable[static_cast<size_t>(k)] = std::sqrt(static_cast<double>(k));
}

double CIntervalScanner::FindBestInterval(int start, int stop, double level) {
    if (start >= stop)
        return 0.0;

    const double* v = values.data();
    const double* ps = prefixSum.data();
    const double* la = lookAhead.data();
    const double* sq = sqrtTable.data();

    double best1 = -100.0;
    for (int i = start; i < stop; ++i) {
        const double dev = v[i] - level;
        if (dev > best1) {
            best1 = dev;
            begin = i;
            end = i;
        }
    }

    // For example, with a best single deviation of 2.5 and a threshold of 3.0, H starts at 3.0; it
    // only rises afterwards.
    double H = best1 > scoreThreshold ? best1 : scoreThreshold;
    double result = 0.0;
    std::uint64_t scored = 0;

    for (int i = start; i < stop; ++i) {
        int j = i;
        int n = 1;
        double S = v[i] - level;
        double A = la[i] - level;
        double r = S / sq[1];
        ++scored;
        if (r > result) {
            result = r;
            begin = i;
            end = i;
        }
        for (;;) {
            // Every extension shorter than the step scores at most H.
            const int step = JumpStep(S, A, H, n, maxStep);
            // S holds the deviation sum of i..j; removing t(j) and adding t(j+step) adds the
            // deviations of j+1..j+step, so each new sum costs two table reads.
            S = S - (ps[j] - j * level);
            j = j + step;
            n = n + step;
            if (j >= stop)
                break;
            S = S + (ps[j] - j * level);
            r = S / sq[n];
            ++scored;
            if (r > result) {
                result = r;
                begin = i;
                end = j;
            }
            if (r > H)
                H = r;
            A = la[j] - level;
        }
    }
    evaluated += scored;
    return result;
}

// The first == 0 case avoids reading prefixSum[-1].
double CIntervalScanner::RangeMean(int first, int last) const {
    if (first == 0)
        return prefixSum[static_cast<size_t>(last)] / (last + 1);
    return (prefixSum[static_cast<size_t>(last)] - prefixSum[static_cast<size_t>(first - 1)]) /
           (last - first + 1);
}
