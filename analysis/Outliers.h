// Outlier smoothing before segmentation. Bin log2 ratios have heavy tails:
// single values far from all their neighbours, each of which would clear the
// score threshold on its own and become a segment of one bin. Within one
// chromosome run and over measured values only, a value that lies more than
// `limit` noise units beyond the nearest of its `neighbours` measured
// neighbours on each side is pulled back to the median of those neighbours
// plus or minus `pull` noise units, towards its own side. A real step stays a
// step: a value next to it has neighbours of its own level on one side.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "load/formats/InputFormat.h"

// When a run smooths: Auto smooths the other tools' files (cnvkit, GATK,
// QDNAseq, ASCAT, Illumina) and keeps the values of a Levelmap table.
enum class EOutlierMode { Auto, Smooth, Keep };

// The neighbours on each side, and the limit and pull in noise units: the
// defaults of the smoothing published with circular binary segmentation.
inline constexpr int kDefaultOutlierNeighbours = 10;
inline constexpr float kDefaultOutlierLimit = 4.0f;
inline constexpr float kDefaultOutlierPull = 2.0f;
// The most neighbours on each side a run may look at.
inline constexpr int kMostOutlierNeighbours = 100;

struct SOutlierSettings {
    EOutlierMode mode = EOutlierMode::Auto;
    int neighbours = kDefaultOutlierNeighbours; // on each side, 1 to kMostOutlierNeighbours
    float limit = kDefaultOutlierLimit;         // noise units beyond the neighbours, > 0
    float pull = kDefaultOutlierPull;           // noise units from their median, 0 to limit
};

// "auto", "smooth", "keep".
const char* OutlierModeName(EOutlierMode mode);
// The mode of a name as OutlierModeName gives it; false when there is none.
bool ParseOutlierMode(std::string_view name, EOutlierMode* mode);
// Checks the numbers of settings; false with *error set to why not
// ("--outlier-pull: 5 is more than the limit 4"), option names as the
// command line gives them.
bool CheckOutlierSettings(const SOutlierSettings& settings, std::string* error);

// True when a run on a table loaded as format smooths under settings.
bool OutliersApply(const SOutlierSettings& settings, EInputFormat format);

// What a run did about outliers: whether it smoothed, with which settings,
// and how many values it changed in each sample (empty when it did not).
struct SOutlierReport {
    bool applied = false;
    SOutlierSettings settings;
    std::vector<long long> changed;
};

// The settings as one line: "smoothed (10 neighbours, limit 4, pull 2)" or
// "kept".
std::string OutlierSettingsText(const SOutlierReport& report);
// The run's note for the user: "Outliers smoothed (10 neighbours, limit 4,
// pull 2): 37 values changed (S1 12, S2 25)", the first few samples named;
// "Outliers kept (not smoothed)" when the run did not smooth.
std::string OutlierNote(const SOutlierReport& report, const std::vector<std::string>& names);

// The working memory of SmoothOutliers, kept from call to call so that a run
// allocates it once per thread.
struct SOutlierWork {
    std::vector<double> values;
    std::vector<int> index;
};

// Smooths the measured values of one chromosome run of one sample in place:
// values[0..count), missingMark where a value is missing (it is passed over;
// the neighbours of a value are the nearest measured ones). The comparison
// reads the values as they were, so a smoothed value does not change how its
// neighbours are judged. noise: the sample's noise estimate (nothing changes
// when it is not positive and finite). Returns how many values changed.
long long SmoothOutliers(double* values, int count, double missingMark, double noise,
                         const SOutlierSettings& settings, SOutlierWork& work);
