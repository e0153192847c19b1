// Recursive segmentation of one profile into nested maximum-scoring intervals.
#pragma once

#include <memory>
#include <vector>

#include "engine/CertifiedSearch.h"
#include "engine/FastIntervalScanner.h"
#include "engine/IntervalScanner.h"

// The value that marks a missing measurement in a profile (exact equality).
inline constexpr double kMissingValue = -1000.0;

// Which interval search the engine runs. Both give identical segments: Fast
// decides each range by certified bounds (CCertifiedSearch) and runs the fast
// scans, which skip start positions that provably cannot matter, only on the
// ranges it cannot prove; Reference scans every start of every range (kept to
// check results against).
enum class EScanKernel { Fast, Reference };

// A found interval ("item") or a segment of the step function. begin and end
// are inclusive profile positions; depth is the nesting depth of an item (0
// for the whole profile); level is an item's mean or a segment's level.
struct CInterval {
    int begin;
    int end;
    int depth;
    double level;
};

// What one segmentation call produced, and whether anything was cut short.
struct SSegmentReport {
    int segmentCount = 0;
    // An interval that passed the threshold was dropped because the item
    // store already held maxIntervals items.
    bool storeFull = false;
    // The step function had more segments than maxIntervals; only the first
    // maxIntervals were kept, so the segments no longer cover the profile.
    bool segmentsCut = false;
};

// The state of one segmentation call: the compacted profile, the parameters,
// the two scanners and the store of found intervals.
class CSegmenter {
public:
    // values: valueCount doubles, kMissingValue where missing; read, not
    // copied, until the segmenter is destroyed or given another profile.
    CSegmenter(const double* values, int valueCount);
    // A segmenter without a profile yet (see SetProfile).
    CSegmenter();
    virtual ~CSegmenter();

    // Takes the next profile (as the constructor does), keeping the memory of
    // the earlier ones: a run that segments many profiles on one thread
    // allocates its working arrays once.
    void SetProfile(const double* values, int valueCount);

    // Searches the profile and flattens the found intervals into at most
    // maxIntervals segments, written to segments (room for maxIntervals).
    // Returns the number of segments written.
    int Run(double thresholdFactor, double noise, double minDiffValue, CInterval* segments,
            int maxIntervals, EScanKernel kernel = EScanKernel::Fast);
    // The same, with segments resized to the segments found (at most
    // maxIntervals). The item store and segments grow with use, so a large
    // maxIntervals costs memory and time only for the intervals found.
    int Run(double thresholdFactor, double noise, double minDiffValue,
            std::vector<CInterval>& segments, int maxIntervals,
            EScanKernel kernel = EScanKernel::Fast);

    // Searches valid positions first .. stop-1 against level and stores, in
    // pre-order, the intervals found and those nested in them.
    void FindIntervals(int first, int stop, double level, int depth);

    // Appends the segments of parent's range to segments, consuming the items
    // from cursor on that are nested in parent. Returns the segment count.
    int Flatten(CInterval parent, int& cursor, CInterval* segments, int& segmentCount);
    // The same, appending to segments (segmentCount is its size).
    int Flatten(CInterval parent, int& cursor, std::vector<CInterval>& segments);

    // Mean of the non-missing profile values at positions first .. last
    // (inclusive); 0.0 when last < first or none is valid.
    double MeanOfRange(int first, int last) const;

    // Sets levels[p] to the level of the segment covering p, for the count
    // segments of the last Run.
    void FillLevels(const CInterval* segments, double* levels) const;

    const double* values;
    std::vector<double> validValues;
    std::vector<int> indexMap;
    int valueCount;
    int validCount = 0;
    double scoreThreshold = 0.0;
    double minDiff = 0.0;
    std::vector<CInterval> items;
    int count = 0;
    int capacity = 0;
    std::unique_ptr<CIntervalScanner> gainScanner;
    std::unique_ptr<CIntervalScanner> lossScanner;
    // The fast kernel: its search, which decides most ranges by itself, and
    // the fast scanners it leaves the other ranges to (used instead of the
    // two above when Run is asked for EScanKernel::Fast; set up for a
    // profile only when a range first needs them).
    CCertifiedSearch certifiedSearch;
    std::unique_ptr<CFastIntervalScanner> fastGainScanner;
    std::unique_ptr<CFastIntervalScanner> fastLossScanner;
    // The look-ahead bounds that the two fast scanners and the certified
    // search's walks share.
    CLookAheadCache lookAheadCache;
    bool storeFull = false;
    bool segmentsCut = false;

private:
    void Search(int first, int stop, double level, int depth);
    bool ScanRange(int first, int stop, double level, bool* isGain, int* b, int* e);
    double ItemLevel(int b, int e, bool isGain);
    void PrepareFastScanners();
    void AppendSegment(std::vector<CInterval>& segments, int first, int last, int parentDepth);
    int segmentLimit = 0;
    // The fast kernel runs: its scanners are set up for this profile once a
    // range needs them.
    bool m_bFastKernel = false;
    bool m_bFastScannersReady = false;
    int m_nMaxStep = 1;
};

// What a segmentation is asked: an interval counts when its score reaches
// thresholdFactor * noise; a nested one is kept when its level differs from
// its parent's by at least minDiff.
struct SSegmentParams {
    double thresholdFactor = 0.0;
    double noise = 0.0;
    double minDiff = 0.0;
};

// Segments one profile.
//   values: *valueCount doubles, kMissingValue where a value is missing.
//   params: the threshold factor, the noise and minDiff (SSegmentParams).
//   out: room for 1 + 3 * *maxIntervals doubles; receives the segment count K,
//     then begin, end (whole numbers) and level of each segment.
//   maxIntervals: the most intervals stored and segments made; only the
//     found ones take memory.
//   levels: *valueCount doubles, or null; unless null or levels[0] == -1.0 on
//     entry, receives the level of the segment covering each position.
void SegmentProfile(const double* values, const int* valueCount, const SSegmentParams& params, double* out,
                    const int* maxIntervals, double* levels);

// The same as SegmentProfile, with counts by value, reporting whether the
// item store filled up or the segments were cut at maxIntervals.
// kernel chooses the interval scan; the result does not depend on it.
SSegmentReport SegmentProfileReport(const double* values, int valueCount, const SSegmentParams& params,
                                    double* out, int maxIntervals, double* levels,
                                    EScanKernel kernel = EScanKernel::Fast);

// The same, on a segmenter kept from call to call (one per thread), so that
// its working memory is reused; the result is that of the call above.
SSegmentReport SegmentProfileReport(CSegmenter& segmenter, const double* values, int valueCount,
                                    const SSegmentParams& params, double* out, int maxIntervals,
                                    double* levels, EScanKernel kernel = EScanKernel::Fast);

// The same, with the segments as records instead of a result array:
// segments is resized to the K segments (its memory kept from call to call).
// Nothing is sized by maxIntervals, so a large cap costs only what is found.
SSegmentReport SegmentProfileReport(CSegmenter& segmenter, const double* values, int valueCount,
                                    const SSegmentParams& params, std::vector<CInterval>& segments,
                                    int maxIntervals, double* levels,
                                    EScanKernel kernel = EScanKernel::Fast);
