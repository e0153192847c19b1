// The warnings of a run's doubtful results.
#include "analysis/RunWarnings.h"

#include <algorithm>

#include "data/NumberFormat.h"
#include "data/ProbeTable.h"

// One warning per kind of doubtful result, naming how many samples or runs
// and the first few, in table order; one sample or run keeps the wording of
// a single place.
void TellSegmentNotes(const CProbeTable& data, const std::vector<SChromosomeRun>& runs,
                      int maxIntervals, SSegmentNotes& notes,
                      const std::function<void(const std::string&)>& warn) {
    constexpr size_t kNamed = 3;
    auto sample = [&](const SPlace& p) {
        return "Sample " + FormatIntText(p.sample + 1) + " (" +
               data.m_sampleNames[static_cast<size_t>(p.sample)] + ")";
    };
    // A run by its sample's number and name and its chromosome.
    auto run = [&](const SPlace& p) {
        return "Sample " + FormatIntText(p.sample + 1) + " (" +
               data.m_sampleNames[static_cast<size_t>(p.sample)] + ") Chr " +
               FormatIntText(runs[static_cast<size_t>(p.run)].chromosome);
    };
    // "A, B, C and 4997 more", in table order.
    auto first = [&](std::vector<SPlace>& places, auto name) {
        std::sort(places.begin(), places.end());
        std::string text;
        for (size_t i = 0; i < places.size() && i < kNamed; ++i)
            text += (i > 0 ? ", " : "") + name(places[i]);
        if (places.size() > kNamed)
            text += " and " + std::to_string(places.size() - kNamed) + " more";
        return text;
    };
    const std::string cap = FormatIntText(maxIntervals);
    // What to try: dense noisy profiles (fine sequencing bins) give many
    // intervals of single outlying values.
    const std::string option = " (--max-intervals sets the limit; for noisy bins try --outliers "
                               "smooth or a higher --threshold)";
    const auto count = [](const std::vector<SPlace>& v) { return std::to_string(v.size()); };
    if (notes.zeroNoise.size() == 1)
        warn(sample(notes.zeroNoise[0]) + ": the noise estimate is 0; every deviation counts");
    else if (!notes.zeroNoise.empty())
        warn(count(notes.zeroNoise) +
             " samples have a noise estimate of 0; every deviation counts in them: " +
             first(notes.zeroNoise, sample));
    if (notes.badNoise.size() == 1)
        warn(sample(notes.badNoise[0]) +
             ": the noise estimate is not finite; the sample was not segmented and its levels "
             "are 0");
    else if (!notes.badNoise.empty())
        warn(count(notes.badNoise) +
             " samples have a noise estimate that is not finite; they were not segmented and "
             "their levels are 0: " +
             first(notes.badNoise, sample));
    if (notes.storeFull.size() == 1)
        warn(run(notes.storeFull[0]) + ": more than " + cap +
             " intervals were found; only the first " + cap + " were kept" + option);
    else if (!notes.storeFull.empty())
        warn("In " + count(notes.storeFull) + " chromosome runs more than " + cap +
             " intervals were found and only the first " + cap + " were kept" + option + ": " +
             first(notes.storeFull, run));
    if (notes.segmentsCut.size() == 1)
        warn(run(notes.segmentsCut[0]) + ": the step function had more than " + cap +
             " segments; it was cut at " + cap + " and the rest left at 0" + option);
    else if (!notes.segmentsCut.empty())
        warn("In " + count(notes.segmentsCut) +
             " chromosome runs the step function had more than " + cap +
             " segments; each was cut at " + cap + " and the rest left at 0" + option + ": " +
             first(notes.segmentsCut, run));
}
