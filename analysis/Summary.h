// A per-sample summary of a run's result: the noise estimate, the score
// threshold it gives, and how much of the genome the step function calls
// gained or lost. Written as "STEM.summary.txt" and printed by levelmap-cli.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "analysis/Outliers.h"
#include "analysis/RunSegment.h"

class CLevelTable;
class CProbeTable;
class CTableWriter;

struct SSampleSummary {
    int sample = 0;            // 1-based column number
    std::string name;          // the sample's name
    float noise = 0.0f;        // the noise estimate
    double scoreThreshold = 0; // threshold * noise, as the engine computes it
    int gainSegments = 0;      // segments of the step function with level > 0
    int lossSegments = 0;      // ... with level < 0
    double gainProbeFraction = 0, lossProbeFraction = 0;       // share of all probes
    double gainPositionFraction = 0, lossPositionFraction = 0; // share of the covered positions
                                                               // (sum over chromosome runs of last
                                                               // end - first pos + 1)
    // The values were smoothed before the segmentation (Outliers.h), and how
    // many of the sample's values that changed.
    bool smoothed = false;
    long long smoothedValues = 0;
    std::string outliers = "kept"; // OutlierSettingsText of the run
    // The calls of the sample's segments (Calls.h) where the summary is a
    // run's (called); a summary of a step file read back has none.
    bool called = false;
    std::string sex = {};    // "female" or "male", as the calls take it
    bool sexGuessed = false; // from the X and Y means, not given
    double xMean = 0.0;      // the means of the measured values on X and Y
    double yMean = 0.0;      // (NaN without any)
    int deepLossCalls = 0, lossCalls = 0, gainCalls = 0, amplificationCalls = 0;
};

// Sets the smoothing fields of summaries (one per sample) from a run's report.
void AddOutlierCounts(std::vector<SSampleSummary>& summaries, const SOutlierReport& report);

// Summaries of every sample. levels: the levels of a step file read back (or
// of a run), for the probes of the loaded table levels.Probes(); threshold:
// the user's threshold factor. A segment is a maximal stretch of equal level
// within one chromosome run; its positions span from its first probe's Pos
// to its last probe's end (its Pos where the table has no ends), both
// included. noise: the samples' noise estimates when they are known already
// (one per sample, as CProbeTable::EstimateNoise gives them); null to
// estimate them.
std::vector<SSampleSummary> SummarizeSamples(const CLevelTable& levels, float threshold,
                                             const std::vector<float>* noise = nullptr);

// The same summaries from a run's segments on data (CCalculateRun::m_segments,
// in table order) and the noise estimates it used, without walking the
// levels: each segment stands for its level as the run's level table holds
// it (a float), neighbouring segments of one chromosome run at one such
// level are one segment there, and the probes no segment covers (a run cut
// short) are at level 0. Equal to SummarizeSamples of the run's levels.
std::vector<SSampleSummary> SummarizeSegments(const CProbeTable& data,
                                              const std::vector<SRunSegment>& segments,
                                              float threshold, const std::vector<float>& noise);

// The numbers of a sample's summary in the order the summary file gives
// them after the sample and its name, each with the key the bindings name
// its column by and how the file writes it ("%f" of a float or a double, or
// "%d"); value gives it as a double, which holds each exactly.
enum class ESummaryNumber { Float, Double, Int };
struct SSummaryNumber {
    const char* key;
    ESummaryNumber kind;
    double (*value)(const SSampleSummary&);
};
extern const std::array<SSummaryNumber, 8> kSummaryNumbers;

// The summary file's header line (tab-delimited, no line feed).
extern const char* const kSummaryHeader;
// The columns that follow it when the run smoothed its values: the smoothing
// applied and how many of the sample's values it changed.
extern const char* const kSummarySmoothingColumns;
// The columns that follow it where the summaries carry calls (a run's):
// Sex, SexFrom ("given" or "guessed"), XMean and YMean ("NA" without values)
// and the counts of the segments called DeepLoss, Loss, Gain and
// Amplification.
extern const char* const kSummaryCallColumns;

// Writes the summary file's header and one line per sample to writer, which
// the caller opened and commits: nothing is published here. The numbers are
// "%d" and "%f". False when a write failed.
bool WriteSummaryFile(CTableWriter& writer, const std::vector<SSampleSummary>& summaries);

// The same into the file at path, published only when complete. False when
// it cannot be created, written or published; *reason (when given) says why.
bool WriteSummaryFile(const std::string& path, const std::vector<SSampleSummary>& summaries,
                      std::string* reason = nullptr);

// A readable table of the summaries for a terminal: aligned columns, the
// fractions as percentages, one line per sample, each ended by a line feed.
std::string FormatSummaryTable(const std::vector<SSampleSummary>& summaries);
