// Copy-number calls of a run's segments: one place that every file printing
// a call reads (the summary, the VCF, BED, gene and cnvkit files).
//
// A segment is called from its mean (the mean of its measured values, a log2
// ratio against the reference) after the shift its chromosome's expected
// ratio asks for, and from its level (the step function's level):
//   - a segment whose level is 0 on an autosome, or on X or Y where sample
//     and reference are expected alike, is neutral: the step function found
//     no change there;
//   - otherwise its shifted mean m = mean - expected is compared with the
//     thresholds: m <= deepLoss is a deep loss, m <= loss a loss,
//     m >= amplification an amplification, m >= gain a gain, and neutral
//     between loss and gain.
// A segment without a measured value is neutral.
//
// The expected ratio: 0 on the autosomes; on X and Y the log2 of the sample's
// copies over the reference's (a female has two X and no Y, a male one X and
// one Y). A male sample against a female reference expects -1 on X (its one
// X reads as half), a female sample against a male reference +1; on Y a
// male sample against a female reference expects -1 too, as the reference
// counts Y as one copy, like X of a male. A female sample has no Y: its Y
// segments are neutral. The sample's sex is given or guessed from the means
// of its X and Y values.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "analysis/CalculateRun.h"
#include "analysis/Noise.h"
#include "analysis/CallSettings.h"
#include "analysis/Summary.h"
#include "data/ProbeTable.h"

// False, with *why set, when the thresholds are not in increasing order
// (deepLoss < loss < 0 < gain < amplification) or not finite.
bool CheckCallSettings(const SCallSettings& settings, std::string* why);

// "deep_loss", "loss", "neutral", "gain", "amplification".
const char* CallName(ECopyCall call);
// "female", "male", "auto".
const char* SexName(ESex sex);

// X when the chromosome's name is X after an optional "chr" (any case), Y
// likewise; every other chromosome is an autosome.
EChromosomeKind ChromosomeKind(const std::string& name);

class CCaller {
public:
    // The calls of segments (a run's, in table order) of the table data,
    // whose chromosome runs are runs.
    CCaller(const SCallSettings& settings, const CProbeTable& data,
            const std::vector<SChromosomeRun>& runs, const std::vector<SRunSegment>& segments);

    const SCallSettings& Settings() const { return m_settings; }
    // The sex of sample (0-based).
    const SSampleSex& Sex(int sample) const { return m_sexes[static_cast<size_t>(sample)]; }
    // The kind of the chromosome of run (an index into runs).
    EChromosomeKind Kind(int run) const { return m_kinds[static_cast<size_t>(run)]; }

    // The log2 ratio a sample with no change has on the segment's chromosome.
    double Expected(const SRunSegment& segment) const;
    // The copies a sample with no change has there (2 on autosomes).
    int ExpectedCopies(const SRunSegment& segment) const;
    // The segment's call.
    ECopyCall Call(const SRunSegment& segment) const;
    // The segment's copy number: the expected copies for a neutral segment,
    // 0 for a deep loss, one fewer for a loss (at least 0), one more for a
    // gain, and for an amplification the copies its mean gives, at least two
    // more.
    int CopyNumber(const SRunSegment& segment) const;

private:
    SCallSettings m_settings;
    std::vector<EChromosomeKind> m_kinds;
    std::vector<SSampleSex> m_sexes;
};

// Adds to each run summary (one per sample, in sample order) the sex its
// calls take and how many of its segments are called each way.
void AddCallsToSummaries(const CCaller& caller, const std::vector<SRunSegment>& segments,
                         std::vector<SSampleSummary>& summaries);
