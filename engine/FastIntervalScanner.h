// A faster maximum-scoring interval scan that gives the engine exactly what
// CIntervalScanner gives it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Fills the look-ahead bounds of the gain scanner (values as given) and, when
// loss is not null, of the loss scanner (values negated) in one pass. Each
// entry is bit for bit what CIntervalScanner::Precompute computes: the largest
// of total/k over k = 1 .. maxStep (total the left-to-right sum of the k values
// after the position), never below the floor 0.01f.
void FillLookAheads(const double* values, int count, int maxStep, double* gain, double* loss);

// Contract: whenever CIntervalScanner built from the same arguments returns a
// score >= scoreThreshold for a query, this scanner returns the same score bit
// for bit and sets the same begin and end; whenever the reference score is
// below scoreThreshold, so is this one's.
//
// How: every start position that the reference scans is scanned here with the
// same jumps and the same roundings. A start is skipped only when a rigorous
// upper bound on every score that the reference would compute from it stays
// strictly below the current bar H, so the skipped start could neither raise
// H nor produce the final result (see FindBestInterval in the source).
class CFastIntervalScanner {
public:
    // The same arguments as CIntervalScanner; computes its own look-ahead.
    CFastIntervalScanner(const double* values, int count, int maxStep, int sign,
                         double scoreThreshold);
    // The same, with look-ahead bounds already filled by FillLookAheads for
    // this sign (moved in), so that a gain and a loss scanner share one pass.
    CFastIntervalScanner(const double* values, int count, int maxStep, int sign,
                         double scoreThreshold, std::vector<double>&& lookAheadBounds);
    virtual ~CFastIntervalScanner();

    // Searches positions start .. stop-1 against level, as
    // CIntervalScanner::FindBestInterval does (see the contract above).
    // Allocates nothing, except that the first query of a new level over a
    // large range builds that level's table of range maxima.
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
    // Candidate intervals scored by all queries so far, as in CIntervalScanner.
    std::uint64_t evaluated = 0;
    // Start positions passed over, and scans of a start ended early, because
    // their bound stayed below the bar.
    std::uint64_t skippedStarts = 0;
    std::uint64_t endedEarly = 0;
    // Ranges shorter than this are scanned start by start without a level
    // table (which would cost about what it saves). Tests lower it to 1.
    int minTableRange = 64;

private:
    // Range maxima of t(j) = prefixSum[j] - j * level (computed exactly as the
    // scan computes it) over positions first .. stop-1, for one level. Entry x
    // of band c bounds t over [first + x, first + x + 2^c - 1] from above; the
    // entries are single-precision numbers rounded upwards, to halve the
    // memory. maxAbs bounds |t| and every entry's magnitude.
    struct SLevelTable {
        std::uint64_t levelBits;
        int first;
        int stop;
        int bands;
        double maxAbs;
        size_t offset;         // of band 0 in m_pool
        size_t size;           // floats of all bands
        size_t bandOffset[32]; // of each band, from offset
    };

    void Init(const double* source, int sign);
    const SLevelTable* TableFor(int start, int stop, double level);
    bool BuildTable(int start, int stop, double level);
    bool CannotReachBar(const SLevelTable& table, int i, int firstLength, int stop, double level,
                        double H, double marginScale) const;

    std::vector<SLevelTable> m_tables; // nested ranges, innermost last
    std::vector<float> m_pool;         // the bands of all tables in m_tables
    size_t m_poolLimit = 0;            // the most floats m_pool may hold
};
