// Seeded profiles of the benchmarks at sequencing scale: tumour-like samples
// (a genome binned or probed at any resolution, with whole-chromosome, arm,
// sub-arm and focal copy-number changes, nested, at a per-sample purity), a
// single chromosome run with a handful of breakpoints, and profiles made to be
// hard for an interval search (a slow ramp, a random walk of small steps,
// stairs, nested plateaus).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// What a generated table or profile looks like.
enum class EProfileKind {
    Tumour,   // 23 chromosomes (1 .. 22, X), probes in proportion to their lengths
    Bins,     // 24 chromosomes (1 .. 22, X, Y) in bins of equal genomic width
    OneRun,   // one chromosome run with a fixed handful of breakpoints
    Ramp,     // one run: a slow ramp from -1 to 1
    Walk,     // one run: a random walk of small steps
    Stairs,   // one run: 50 stairs from -1 to 1
    Plateaus, // one run: four stacks of six nested plateaus
};

// The kind named name ("tumour", "bins", "onerun", "ramp", "walk", "stairs",
// "plateaus"); false when there is none of that name.
bool ProfileKindByName(const std::string& name, EProfileKind* kind);

// One chromosome of a layout: its number, its probes and their positions
// (rising, in base pairs).
struct SChromosomeLayout {
    int chromosome = 0;
    std::vector<int> positions;
};

// The chromosomes of a table of about probes probes of the given kind, in
// table order. Tumour spreads the probes over 23 chromosomes in proportion to
// their lengths, evenly spaced with jitter; Bins cuts 24 chromosomes into bins
// of one width (3.1 Gb / probes: 1M bins are 3.1 kb, 10M bins 310 bp); the
// one-run kinds give chromosome 1 with exactly probes probes.
std::vector<SChromosomeLayout> ChromosomeLayout(EProfileKind kind, int probes, std::uint32_t seed);

// The values of one sample over a layout, chromosome after chromosome in table
// order: log ratios with Gaussian noise, about 1 % missing (NaN), centred on
// their median and rounded to 4 decimals (as a table written with "%.4f" and
// read back holds them). The same kind, layout, seed and sample give the same
// values.
//
// Tumour and Bins: per sample a purity of 0.5 to 0.95, a noise sigma of 0.1 to
// 0.3 and an instability that sets how many events it has (50 to 400 segments
// a sample): whole-chromosome and arm gains and losses, sub-arm events of 2 %
// to 30 % of a chromosome and focal amplifications and deletions of 50 kb to
// 3 Mb, four in ten of them nested inside an earlier event. Events are placed
// in genomic coordinates, so the same seed gives the same genome at every
// resolution. The log ratio of copy number c is log2((p c + 2 (1 - p)) / 2).
// OneRun: sigma 0.2, purity 0.7, a gain and a loss over a quarter and a third
// of the run, each with a focal event nested in it, and one more focal gain.
// The adversarial kinds: sigma 0.2 over their shape (the walk adds steps of
// sigma 0.005 to a noise of sigma 0.1).
std::vector<float> GenerateSample(EProfileKind kind, const std::vector<SChromosomeLayout>& layout,
                                  std::uint32_t seed, int sample);

// Writes a table of the kind: about probes probes, samples samples, columns
// pID, Name, Chr, Pos and one per sample, values with 4 decimals and NA where
// missing. False when the file cannot be written.
bool WriteModelTable(const std::string& path, EProfileKind kind, int probes, int samples,
                     std::uint32_t seed);
