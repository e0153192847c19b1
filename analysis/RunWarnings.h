// The warnings of a run's doubtful results: samples whose noise estimate is
// 0 or not finite, runs whose intervals filled the store or whose segments
// were cut. Internal to the run.
#pragma once

#include <compare>
#include <functional>
#include <string>
#include <vector>

#include "analysis/Noise.h"

class CProbeTable;

// A sample, or a chromosome run of one (by its index in the plan).
struct SPlace {
    int sample;
    int run; // 0 for the notes of a sample
    auto operator<=>(const SPlace&) const = default;
};

// Samples and runs whose result is doubtful, by kind.
struct SSegmentNotes {
    std::vector<SPlace> zeroNoise;   // noise estimate 0
    std::vector<SPlace> badNoise;    // noise estimate not finite
    std::vector<SPlace> storeFull;   // more intervals than the store holds
    std::vector<SPlace> segmentsCut; // segments cut at the settings' maxIntervals
};

// One warning per kind of doubtful result, naming how many samples or runs
// and the first few, in table order; one sample or run keeps the wording of
// a single place.
void TellSegmentNotes(const CProbeTable& data, const std::vector<SChromosomeRun>& runs,
                      int maxIntervals, SSegmentNotes& notes,
                      const std::function<void(const std::string&)>& warn);
