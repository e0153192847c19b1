// A faster maximum-scoring interval scan that gives the engine exactly what
// CIntervalScanner gives it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/ExactSums.h"
#include "engine/HugePages.h"
#include "engine/LookAheadCache.h"

// Contract: whenever CIntervalScanner built from the same arguments returns a
// score >= scoreThreshold for a query, this scanner returns the same score bit
// for bit and sets the same begin and end; whenever the reference score is
// below scoreThreshold, so is this one's.
//
// How: every start position that the reference scans is scanned here with the
// same jumps and the same roundings. A start is skipped, or its scan ended
// early, only when a rigorous upper bound on every score that the reference
// would still compute from it stays strictly below the current bar H, so
// those scores could neither raise H nor be the final result (the argument
// is written out above CannotReachBar in the source).
class CFastIntervalScanner {
public:
    // The same arguments as CIntervalScanner; keeps its own look-ahead bounds.
    CFastIntervalScanner(const double* values, int count, int maxStep, int sign,
                         double scoreThreshold);
    // The same, with the look-ahead bounds of a cache that was Reset on values
    // (as given, whatever the sign) and maxStep, so that a gain and a loss
    // scanner share one pass. The cache must outlive the scanner's queries.
    CFastIntervalScanner(const double* values, int count, int maxStep, int sign,
                         double scoreThreshold, CLookAheadCache* sharedLookAhead);
    virtual ~CFastIntervalScanner();

    // Starts over on a new profile as the constructor above would, keeping
    // the memory of the earlier ones (a run segments many profiles in turn).
    void Reset(const double* values, int count, int maxStep, int sign, double scoreThreshold,
               CLookAheadCache* sharedLookAhead);

    // Searches positions start .. stop-1 against level, as
    // CIntervalScanner::FindBestInterval does (see the contract above).
    // Allocates nothing, except that the first query of a new level over a
    // large range builds that level's table of range maxima.
    double FindBestInterval(int start, int stop, double level);

    // Mean of values[first .. last] (inclusive), taken from the prefix sums.
    double RangeMean(int first, int last) const;

    // The look-ahead bound of position i of this scanner's values (filled
    // when not yet).
    double LookAhead(int i);

    int begin = 0;
    int end = 0;
    int count;
    int maxStep;
    std::vector<double> values;
    std::vector<double> prefixSum;
    std::vector<double> sqrtTable;
    double scoreThreshold;
    // Candidate intervals scored by all queries so far, as in CIntervalScanner.
    std::uint64_t evaluated = 0;
    // Start positions passed over, and scans of a start ended early, because
    // their bound stayed below the bar.
    std::uint64_t skippedStarts = 0;
    std::uint64_t endedEarly = 0;
    // Blocks of start positions whose wide bands were cleared at once.
    std::uint64_t farBlocks = 0;
    // Ranges shorter than this are scanned start by start without a level
    // table (which would cost about what it saves). Tests lower it to 1.
    int minTableRange = 64;
    // A scanned start first checks whether its longer intervals can still
    // reach the bar at this length, then each time the length has grown by a
    // quarter. Shorter scans are not checked: few of them would end early,
    // and those would save few jumps. Tests lower it.
    int firstCheckLength = 1024;

private:
    // Range maxima of t(j) = prefixSum[j] - j * level (computed exactly as the
    // scan computes it) over positions first .. stop-1, for one level, as
    // upper bounds: single-precision numbers rounded upwards, to halve the
    // memory. Band c holds, at every position x that is a multiple of its
    // stride s (1 for c <= 5, 2^(c-5) above), the maximum over
    // [x, x + 2^c + s - 2] (relative to first, cut at the table's end): the
    // wider bands are thinned out, and a lookup rounds its position down to
    // the stride, which the longer window makes up for. maxAbs bounds |t| and
    // every entry's magnitude.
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
    bool BlockCannotReachBar(const SLevelTable& table, int first, int last, int stop, double level,
                             double H, double marginScale) const;
    const SLevelTable* TableFor(int start, int stop, double level);
    bool BuildTable(int start, int stop, double level);
    float RangeBound(const SLevelTable& table, int lo, int hi) const;
    bool LengthsBelowBar(const SLevelTable& table, int first, int last, int a, int b, int stop,
                         double E, double G, double H) const;
    bool BandBelowBar(const SLevelTable& table, int first, int last, int a, int b, int stop,
                      double E, double G, double H) const;
    bool CannotReachBar(const SLevelTable& table, int i, int firstLength, int stop, double level,
                        double H, double marginScale) const;
    bool StartCannotReachBar(const SLevelTable& table, int i, int stop, double level,
                             double marginScale, int bands) const;
    void SetBars(const SLevelTable& table, double H);

    // For the bands of a start position: m_bar[c] is a little below
    // H * sqrt(2^c) for the bar H = m_barH, so that B < m_bar[c] proves
    // fl(B / sqrt(2^c)) < H without a division.
    double m_bar[32] = {};
    double m_barH = 0.0;

    // Whether a query's sums are exact (a side with no deviation above 0
    // then has no score above 0).
    CExactSums m_exactSums;

    // The look-ahead bounds: those of m_pLookAhead on the side of m_nSign.
    CLookAheadCache* m_pLookAhead = nullptr;
    std::unique_ptr<CLookAheadCache> m_pOwnLookAhead;
    int m_nSign = 1;

    std::vector<SLevelTable> m_tables; // nested ranges, innermost last
    // The bands of all tables in m_tables; not zero-filled (every float is
    // written before it is read).
    std::unique_ptr<float[]> m_pool;
    size_t m_poolSize = 0;
    size_t m_poolLimit = 0; // the most floats m_pool may hold
};
