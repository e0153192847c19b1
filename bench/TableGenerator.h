// Seeded generator of realistic input tables for the benchmarks.
#pragma once

#include <cstdint>
#include <string>

// How WriteGeneratedTable writes the values.
enum class EValueText {
    Decimals, // with 4 to 6 decimals
    // 0, 1 or NA: 0 and 1 alternate from probe to probe, the other way
    // round where the sample's value is above 0.5 (the file's size is what
    // such a table is about)
    ShortAlternating,
    // 0, 1 or NA: 1 where the sample's value is above 0.5. Most neighbours
    // are equal, so the noise estimate is 0, and every deviation counts.
    ShortDrawn,
};

// Writes an input table of about probes probes and samples samples to path:
// 23 chromosomes with probe counts in proportion to the human chromosomes,
// positions rising within each, per-sample noise sigma from 0.1 to 0.3, broad
// and focal gains and losses, values as text says and about 2% NA. The same
// seed gives the same file. False when the file cannot be written.
bool WriteGeneratedTable(const std::string& path, int probes, int samples, std::uint32_t seed,
                         EValueText text = EValueText::Decimals);

// Writes a table shaped like a SNP array: about probes probes over 23
// chromosomes sized like the human ones (the largest about 8 % of all),
// Gaussian noise of sigma 0.2 in every sample, per sample a few broad gains
// and losses, focal ones and amplicons nested inside a broad gain, and about
// 1 % NA. The same seed gives the same file. False when it cannot be written.
bool WriteSnpArrayTable(const std::string& path, int probes, int samples, std::uint32_t seed);

// Writes one sample's bins of a sequencing run, as cnvkit (cnvkit true:
// chromosome start end gene depth log2 weight, starts counted from 0) or GATK
// writes them (@HD, @SQ and @RG lines, then CONTIG START END LOG2_COPY_RATIO,
// 1-based): about bins bins of equal width over 23 chromosomes sized like
// the human ones, log2 ratios with Gaussian noise of sigma 0.15 around a few
// gains and losses, with 6 decimals. The same seed gives the same file. False
// when it cannot be written.
bool WriteBinTable(const std::string& path, int bins, bool cnvkit, std::uint32_t seed);

// Writes a synthetic whole genome of one tumour sample as cnvkit bin ratios
// (.cnr) to path, and its true breakpoints to path + ".truth" (chromosome and
// the 1-based start of the first measured bin of each new level): 10 kb bins
// over 22 autosomes and a male X (one copy), purity 0.7, log2 ratios with
// t-distributed noise of 5 degrees of freedom, arm-level gains and losses,
// interstitial and focal events, homozygous deletions, and bins without
// coverage (cnvkit's -20, centred) in the centromere gaps and here and
// there. The same seed gives the same files. False when one cannot be
// written.
bool WriteSyntheticGenome(const std::string& path, std::uint32_t seed);
