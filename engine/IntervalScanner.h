// Maximum-scoring interval scan over one profile's valid values.
#pragma once

#include <cstdint>
#include <vector>

// Finds, within a range of consecutive values, the interval whose score
// sum(value - level) / sqrt(length) is largest. One scanner is built per
// profile and sign: sign +1 looks for gains, sign -1 for losses (the values are
// negated once, at construction, and the caller passes the negated level).
class CIntervalScanner {
public:
    // values: count doubles, copied (times sign) and not kept. maxStep: the
    // reach of the look-ahead bound and the longest jump of a query, normally
    // the integer part of sqrt(count) (at least 1). scoreThreshold: the lowest bar a query
    // starts from.
    CIntervalScanner(const double* values, int count, int maxStep, int sign, double scoreThreshold);
    virtual ~CIntervalScanner();

    // Fills prefixSum, lookAhead and sqrtTable from values.
    void Precompute();

    // Searches positions start .. stop-1 against level and returns the best
    // score found (0.0 when no interval scores above 0). Sets begin and end
    // (inclusive) to the best interval; when the range is empty it returns 0.0
    // and leaves them unchanged. The returned score is the exact maximum
    // whenever that maximum exceeds scoreThreshold. Allocates nothing.
    double FindBestInterval(int start, int stop, double level);

    // Mean of values[first .. last] (inclusive), taken from the prefix sums.
    double RangeMean(int first, int last) const;

    int begin = 0;
    int end = 0;
    int count;
    int maxStep;
    std::vector<double> values;
    std::vector<double> prefixSum;
    std::vector<double> lookAhead;
    std::vector<double> sqrtTable;
    double scoreThreshold;
    // Number of candidate intervals scored by all queries so far; a measure of
    // how much the jumps save over scoring every (start, end) pair.
    std::uint64_t evaluated = 0;
};
