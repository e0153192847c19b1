// The settings of the copy-number calls (see Calls.h): thresholds and the
// sexes of the samples and the reference.
#pragma once

#include <cstdint>

enum class ECopyCall { DeepLoss, Loss, Neutral, Gain, Amplification };
enum class ESex { Female, Male, Auto };
enum class EChromosomeKind { Autosome, X, Y };

// The thresholds of the calls (log2 ratios, after the sex shift), as cnvkit's
// call uses them by default, and the sexes.
struct SCallSettings {
    double deepLoss = -1.1;     // at or below: deep loss (no copy left)
    double loss = -0.25;        // at or below: loss
    double gain = 0.2;          // at or above: gain
    double amplification = 0.7; // at or above: amplification
    ESex sampleSex = ESex::Auto;
    ESex referenceSex = ESex::Female;
};

// The sex of one sample, as the calls take it.
struct SSampleSex {
    ESex sex = ESex::Female;
    bool guessed = false; // from the X and Y means (--sample-sex auto)
    // The means of the sample's measured values on X and on Y and their
    // counts (NaN and 0 without any).
    double xMean = 0.0;
    double yMean = 0.0;
    std::int64_t xValues = 0;
    std::int64_t yValues = 0;
};
