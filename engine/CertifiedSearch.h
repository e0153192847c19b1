// The engine's default interval search: the choice of the reference scans,
// found by bounds in near-linear time and certified, or left to them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "engine/ExactSums.h"
#include "engine/HugePages.h"
#include "engine/RangeExtremes.h"

class CLookAheadCache;

// How far above the bar H a score that a jump of the reference steps over may
// lie, from the rounding of the jump's root alone (slackC in the proof in
// CertifiedSearch.cpp): phi bounds (A sqrt(n + k))^2 + (S / sqrt n)^2 over the
// jumps in question, floor (>= 2^-150) is the least bar of the scan (its
// threshold, or its best single deviation if larger), H >= floor.
double JumpOvershootBound(double H, double phi, double floor);

// What a search of one range decided.
enum class ECertified {
    Fail,      // no interval passes: the reference's best score is below the
               // threshold (or 0)
    Pass,      // the interval named passes and is the reference's choice
    Undecided, // not proved either way: the range needs the exact scans
};

// The decision for one range. For Pass: gain tells whether the gain scan
// wins (its score above the loss scan's), begin and end the winning interval
// (valid positions, inclusive), as the winning reference scanner sets them.
struct SCertifiedChoice {
    ECertified outcome = ECertified::Undecided;
    bool gain = false;
    int begin = 0;
    int end = 0;
};

// Decides, for a range searched against a level, what the engine makes of the
// two reference scans (CIntervalScanner with sign +1 and -1, built from the
// same values, maxStep and threshold): whether the better of the two scores
// reaches the threshold and, if so, which scan wins and which interval it
// names. These are all that the engine reads of a query; a score's bits never
// reach a file. Every Pass and Fail is proved (the argument is written out in
// CertifiedSearch.cpp); a range that cannot be proved is Undecided, and the
// engine runs the exact scans on it.
//
// How: a best-first branch and bound over blocks of start positions and
// dyadic bands of lengths, with range maxima and minima of t(j) = prefixSum[j]
// - j * level per level, finds the interval of the largest score of either
// sign and bounds every other one. With rigorous bounds on how far the
// reference's computed scores can stray from these (its sum is accumulated
// jump by jump) and on what its jumps can step over, a clear winner is the
// reference's choice without walking any start. Near-ties are settled by
// walking, exactly as the reference does, only the starts of the intervals
// in the tie.
class CCertifiedSearch {
public:
    CCertifiedSearch();
    virtual ~CCertifiedSearch();

    // Starts over on a profile: values (count doubles, the profile's valid
    // values, as the gain scanner holds them), maxStep and scoreThreshold as
    // the scanners have them, lookAhead the look-ahead bounds that the fast
    // scanners share (Reset on values and maxStep). values and lookAhead are
    // read, not copied, while the search is used; the prefix sums are
    // computed here as the scanners compute them (and square roots where
    // needed, as their tables hold them). The memory of earlier profiles is
    // kept.
    void Reset(const double* values, int count, int maxStep, double scoreThreshold,
               CLookAheadCache* lookAhead);

    // Decides the range of valid positions first .. stop-1 (first < stop)
    // against level (the gain scan's level; the loss scan's is -level).
    // Allocates nothing once its working memory has grown to the profile's
    // size, except that the first search of a new level over a large range
    // builds that level's table.
    SCertifiedChoice Decide(int first, int stop, double level);

    // The level of an interval found by the gain scan (gain) or the loss scan,
    // bit for bit as the engine takes it from that scanner: the gain
    // scanner's RangeMean(first, last), or minus the loss scanner's.
    double ItemLevel(int first, int last, bool gain) const;

    // Ranges decided by the bounds alone, after walking the starts of a
    // near-tie, and left undecided.
    std::uint64_t certified = 0;
    std::uint64_t resolved = 0;
    std::uint64_t undecided = 0;
    // Cells of the bound search taken from its queue, and starts walked.
    std::uint64_t cellsPopped = 0;
    std::uint64_t startsWalked = 0;
    // Why searches gave up: over the cell budget, more near-tied intervals
    // than are walked, a walk whose jump depends on the unknown bar.
    std::uint64_t overBudget = 0;
    std::uint64_t tooManyTied = 0;
    std::uint64_t walksAmbiguous = 0;
    // A search that takes more cells than cellBudgetBase plus
    // cellBudgetPerValue per value of its range gives up (Undecided): the
    // exact scans are then the cheaper way. Tests lower them.
    double cellBudgetPerValue = 8.0;
    double cellBudgetBase = 4096.0;

private:
    // Range minima and maxima of t over one level: t(p) = fl(prefixSum[p] -
    // fl(p * level)) for p >= 0, exactly as the scans compute it, and t(-1) =
    // level. Positions base .. stop-1 in blocks of kBlock, each with its
    // minimum and maximum; the whole superblocks of kSuper blocks in a sparse
    // table, whose entry (c, k) holds the minimum and maximum over
    // superblocks k .. k + 2^c - 1 (cut at the end). About 2 bytes a
    // position, so that the tables of long profiles stay small.
    struct SLevelTable {
        std::uint64_t levelBits;
        int first; // the range first .. stop-1 it was built for
        int stop;
        int base; // first - 1
        int blocks;
        int supers;      // whole superblocks
        int superLevels; // levels of their sparse table
        size_t offset;   // of block 0 in m_pool; the sparse table follows
        size_t size;     // entries of blocks and sparse table
    };
    struct SMinMax {
        double lo;
        double hi;
    };
    // A set of intervals: starts i0 .. i1-1, lengths a .. b (every start has
    // room for length a). ub holds the upper bounds of the computed scores of
    // the gain and loss scans over them (-infinity once a side is ruled out),
    // key the larger.
    struct SCell {
        double key;
        double ub[2];
        int i0;
        int i1;
        int a;
        int b;
    };
    // A single interval that may still matter: side 0 gain, 1 loss; its
    // model score's enclosure [mLo, mHi] and its computed score's [lo, hi];
    // eps1 the allowance of the computed score; absE |e| and T the largest |t|
    // over it (for the error bounds).
    struct SCandidate {
        int side;
        int i;
        int j;
        double mLo;
        double mHi;
        double lo;
        double hi;
        double eps1;
        double absE;
        double T;
        double exact; // after a walk: the reference's score, when evaluated
        bool walked;
    };

    const SLevelTable* TableFor(int first, int stop, double level);
    bool BuildTable(int first, int stop, double level);
    double T(int p) const;
    SMinMax RangeMinMax(const SLevelTable& table, int lo, int hi) const;
    bool Bound(const SLevelTable& table, SCell& cell) const;
    void Push(const SCell& cell);
    void Evaluate(const SLevelTable& table, int i, int j, const bool alive[2]);
    void Consider(const SCandidate& c);
    double Margin(const SCandidate& c) const;
    double WalkSlack(const SCandidate& c, double H) const;
    bool Search(const SLevelTable& table, int first, int stop, int startStop, unsigned sides,
                bool singles);
    bool SurelyEvaluated(const SCandidate& w, double U) const;
    SCertifiedChoice Resolve(const SLevelTable& table, int first, int stop);
    bool WalkStart(int side, int b, int lastEnd, int stop, double Hlo, double Hhi,
                   double& walkedMax);
    double KnownScoreBound(const SCandidate& x) const;
    double LossPrefixSum(int k) const;

    const double* m_pValues = nullptr;
    const double* m_pPrefixSum = nullptr; // m_prefixSum.data()
    TWorkBuffer<double> m_prefixSum;
    int m_nCount = 0;
    int m_nMaxStep = 1;
    double m_threshold = 0.0;
    CLookAheadCache* m_pLookAhead = nullptr;
    // Over the whole profile: the largest |value|, and whether every value
    // and prefix sum is finite and of moderate size.
    double m_maxAbsValue = 0.0;
    bool m_bModerate = false;
    // Whether a query's sums are exact (a side with no deviation above 0
    // then has no score above 0).
    CExactSums m_exactSums;
    // The best single deviation of a range and where it is first reached.
    CRangeExtremes m_extremes;

    std::vector<SLevelTable> m_tables; // nested ranges, innermost last
    TWorkBuffer<SMinMax> m_pool;

    // The query in progress.
    double m_level = 0.0;
    int m_nStop = 0;
    double m_epsE = 0.0;    // |e_i + t(i-1)| <= m_epsE (see the proof)
    double m_cellErr = 0.0; // a cell's score allowance per sqrt(length)
    double m_walkRho = 0.0; // the look-ahead part of the walk slack
    double m_aBound = 0.0;  // |A| of any jump of the query
    double m_prefixMag = 0.0;
    double m_levelMag = 0.0;   // stop * |level|
    double m_bar = 0.0;        // cells and candidates below it are ruled out
    double m_barFloor[2] = {}; // the least bar of each side (see the proof)
    int m_nSingleAt[2] = {};   // the first single interval of the best score
                               // of each side (Lemma 7)
    double m_ruledOut[2] = {}; // the largest upper bound of a ruled-out one
    std::vector<SCell> m_heap;
    std::vector<SCandidate> m_near; // candidates at or above the bar
    int m_nBest = -1;               // index into m_near of the best, or -1
    // The candidates of a near-tie while their starts are walked, and the
    // starts of one side walked so far with the last end of each.
    std::vector<SCandidate> m_contenders;
    std::vector<std::pair<int, int>> m_walked;
};
