// Bins too thinly covered to give a copy ratio. cnvkit leaves out of its
// reference every bin whose depth, centred on the median of the bins of its
// kind (on-target and off-target bins each on their own), lies below 2^-5:
// a thirty-second of the median. A sample's bin that thin gives a ratio of
// noise alone (a female sample's Y reads depths of a few thousandths beside
// a median near 1 and log2 ratios of -9 to -3), so a load of a format with a
// depth column reads such bins as missing, by the same rule applied to the
// sample's own depths, unless the user set a least depth (--min-depth).
#pragma once

#include <cstdint>
#include <string_view>

class CProbeTable;

// The share of its kind's median depth below which a bin counts as without
// coverage: 2^-5.
inline constexpr double kThinBinShare = 1.0 / 32.0;

// True when a bin's gene text marks it as off-target (cnvkit's
// "Antitarget", and "Background" of its older files).
bool IsOffTargetBin(std::string_view gene);

// Reads as missing, in every sample, the measured values of table's bins
// whose depth (m_binDepths) lies below kThinBinShare of the median depth of
// the bins of their kind that have one above 0 (kind: off-target or not, by
// the probe's name, which is the gene column). Returns how many values it
// made missing; 0, changing nothing, when the table has no depths.
std::int64_t DropThinBins(CProbeTable& table);
