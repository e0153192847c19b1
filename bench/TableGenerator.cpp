#include "bench/TableGenerator.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {
// Chromosome lengths in Mb (1 .. 22, then X as 23).
const int kLengthsMb[23] = {249, 242, 198, 190, 181, 171, 159, 145, 138, 134, 135, 133,
                            114, 107, 102, 90,  83,  80,  59,  64,  47,  51,  156};

// The probes' chromosomes and positions: about probes of them spread over the
// 23 chromosomes in proportion to their lengths, evenly spaced with jitter.
void LayOutProbes(int probes, std::mt19937& rng, std::vector<int>* chrOf, std::vector<int>* posOf) {
    int totalMb = 0;
    for (int len : kLengthsMb)
        totalMb += len;
    chrOf->reserve(static_cast<size_t>(probes));
    posOf->reserve(static_cast<size_t>(probes));
    for (int c = 0; c < 23; ++c) {
        const int n = static_cast<int>(static_cast<long long>(probes) * kLengthsMb[c] / totalMb);
        const double spacing = kLengthsMb[c] * 1.0e6 / (n + 1);
        std::uniform_real_distribution<double> jitter(0.0, spacing * 0.8);
        for (int i = 0; i < n; ++i) {
            chrOf->push_back(c + 1);
            posOf->push_back(static_cast<int>(spacing * (i + 1) + jitter(rng)));
        }
    }
}
} // namespace

bool WriteGeneratedTable(const std::string& path, int probes, int samples, std::uint32_t seed,
                         EValueText text) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
        return false;
    std::mt19937 rng(seed);
    std::vector<int> chrOf;
    std::vector<int> posOf;
    LayOutProbes(probes, rng, &chrOf, &posOf);
    const size_t n = chrOf.size();

    // Per sample: noise and a level per probe from a few aberrations.
    std::vector<float> level(static_cast<size_t>(samples) * n, 0.0f);
    std::vector<double> sigma(static_cast<size_t>(samples));
    std::uniform_real_distribution<double> sigmaDist(0.1, 0.3);
    std::uniform_int_distribution<size_t> where(0, n > 0 ? n - 1 : 0);
    std::uniform_real_distribution<double> broad(0.3, 1.0);
    std::uniform_real_distribution<double> focal(1.0, 2.5);
    std::uniform_int_distribution<size_t> focalLen(20, 200);
    std::bernoulli_distribution up(0.5);
    for (int s = 0; s < samples; ++s) {
        sigma[static_cast<size_t>(s)] = sigmaDist(rng);
        float* lv = level.data() + static_cast<size_t>(s) * n;
        for (int k = 0; k < 6 && n > 0; ++k) {
            const size_t start = where(rng);
            const size_t len = n / 40 + where(rng) % (n / 20 + 1);
            const float l = static_cast<float>((up(rng) ? 1 : -1) * broad(rng));
            for (size_t i = start; i < start + len && i < n; ++i)
                lv[i] += l;
        }
        for (int k = 0; k < 10 && n > 0; ++k) {
            const size_t start = where(rng);
            const size_t len = focalLen(rng);
            const float l = static_cast<float>((up(rng) ? 1 : -1) * focal(rng));
            for (size_t i = start; i < start + len && i < n; ++i)
                lv[i] += l;
        }
    }

    std::fprintf(f, "pID\tName\tChr\tPos");
    for (int s = 0; s < samples; ++s)
        std::fprintf(f, "\tSample%d", s + 1);
    std::fputc('\n', f);
    std::normal_distribution<double> gauss(0.0, 1.0);
    std::uniform_int_distribution<int> decimals(4, 6);
    std::uniform_int_distribution<int> percent(0, 99);
    for (size_t i = 0; i < n; ++i) {
        std::fprintf(f, "P%zu\tRP11-%zuK%zu\t%d\t%d", i + 1, (i * 7919) % 999, i % 24 + 1, chrOf[i],
                     posOf[i]);
        for (int s = 0; s < samples; ++s) {
            if (percent(rng) < 2) {
                std::fputs("\tNA", f);
                continue;
            }
            const double v =
                level[static_cast<size_t>(s) * n + i] + sigma[static_cast<size_t>(s)] * gauss(rng);
            if (text == EValueText::ShortAlternating)
                std::fputs((i % 2 == 1) != (v > 0.5) ? "\t1" : "\t0", f);
            else if (text == EValueText::ShortDrawn)
                std::fputs(v > 0.5 ? "\t1" : "\t0", f);
            else
                std::fprintf(f, "\t%.*f", decimals(rng), v);
        }
        std::fputc('\n', f);
    }
    return std::fclose(f) == 0;
}

bool WriteSnpArrayTable(const std::string& path, int probes, int samples, std::uint32_t seed) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
        return false;
    std::mt19937 rng(seed);
    std::vector<int> chrOf;
    std::vector<int> posOf;
    LayOutProbes(probes, rng, &chrOf, &posOf);
    const size_t n = chrOf.size();
    const double sigma = 0.2;

    std::vector<float> level(static_cast<size_t>(samples) * n, 0.0f);
    std::uniform_int_distribution<size_t> where(0, n > 0 ? n - 1 : 0);
    std::uniform_real_distribution<double> broad(0.3, 0.8);
    std::uniform_real_distribution<double> focal(0.8, 2.0);
    std::uniform_real_distribution<double> amplicon(1.0, 2.5);
    std::uniform_int_distribution<size_t> focalLen(20, 200);
    std::uniform_int_distribution<size_t> ampliconLen(10, 100);
    std::bernoulli_distribution up(0.5);
    auto add = [&](float* lv, size_t start, size_t len, double l) {
        for (size_t i = start; i < start + len && i < n; ++i)
            lv[i] += static_cast<float>(l);
    };
    for (int s = 0; s < samples && n > 0; ++s) {
        float* lv = level.data() + static_cast<size_t>(s) * n;
        // Broad gains and losses of 1 % to 4 % of the genome (arm-sized);
        // the first is a gain that holds the nested amplicons.
        for (int k = 0; k < 3; ++k) {
            const size_t start = where(rng);
            const size_t len = n / 100 + where(rng) % (n / 33 + 1);
            const bool gain = k == 0 || up(rng);
            add(lv, start, len, (gain ? 1 : -1) * broad(rng));
            if (k == 0)
                for (int a = 0; a < 2; ++a) {
                    const size_t alen = ampliconLen(rng);
                    add(lv, start + where(rng) % (len > alen ? len - alen : 1), alen,
                        amplicon(rng));
                }
        }
        for (int k = 0; k < 4; ++k)
            add(lv, where(rng), focalLen(rng), (up(rng) ? 1 : -1) * focal(rng));
    }

    std::fprintf(f, "pID\tName\tChr\tPos");
    for (int s = 0; s < samples; ++s)
        std::fprintf(f, "\tSample%d", s + 1);
    std::fputc('\n', f);
    std::normal_distribution<double> gauss(0.0, 1.0);
    std::uniform_int_distribution<int> permille(0, 999);
    for (size_t i = 0; i < n; ++i) {
        std::fprintf(f, "SNP_A-%zu\trs%zu\t%d\t%d", 1000000 + i, (i * 7919) % 9999991, chrOf[i],
                     posOf[i]);
        for (int s = 0; s < samples; ++s) {
            if (permille(rng) < 10) {
                std::fputs("\tNA", f);
                continue;
            }
            const double v = level[static_cast<size_t>(s) * n + i] + sigma * gauss(rng);
            std::fprintf(f, "\t%.4f", v);
        }
        std::fputc('\n', f);
    }
    return std::fclose(f) == 0;
}

bool WriteBinTable(const std::string& path, int bins, bool cnvkit, std::uint32_t seed) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
        return false;
    std::mt19937 rng(seed);
    long long genome = 0;
    for (int len : kLengthsMb)
        genome += len * 1000000LL;
    const long long width = std::max(1LL, genome / std::max(bins, 1));
    if (cnvkit) {
        std::fprintf(f, "chromosome\tstart\tend\tgene\tdepth\tlog2\tweight\n");
    } else {
        std::fprintf(f, "@HD\tVN:1.6\n");
        for (int c = 0; c < 23; ++c)
            std::fprintf(f, "@SQ\tSN:chr%s\tLN:%lld\n",
                         c == 22 ? "X" : std::to_string(c + 1).c_str(), kLengthsMb[c] * 1000000LL);
        std::fprintf(f, "@RG\tID:GATKCopyNumber\tSM:Sample1\n");
        std::fprintf(f, "CONTIG\tSTART\tEND\tLOG2_COPY_RATIO\n");
    }
    std::normal_distribution<double> gauss(0.0, 0.15);
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    long long index = 0;
    for (int c = 0; c < 23; ++c) {
        const std::string chr = c == 22 ? "chrX" : "chr" + std::to_string(c + 1);
        const long long length = kLengthsMb[c] * 1000000LL;
        // A gain or a loss over a stretch of some chromosomes.
        const double shift = c % 5 == 1 ? 0.58 : c % 7 == 3 ? -1.0 : 0.0;
        const long long from = length / 4;
        const long long to = from + length / 3;
        for (long long start = 0; start + width <= length; start += width, ++index) {
            const double log2 = (start >= from && start < to ? shift : 0.0) + gauss(rng);
            if (cnvkit)
                std::fprintf(f, "%s\t%lld\t%lld\tG%lld\t%.3f\t%.6f\t%.4f\n", chr.c_str(), start,
                             start + width, index / 20, 20.0 + 10.0 * uniform(rng), log2,
                             0.5 + 0.5 * uniform(rng));
            else
                std::fprintf(f, "%s\t%lld\t%lld\t%.6f\n", chr.c_str(), start + 1, start + width,
                             log2);
        }
    }
    return std::fclose(f) == 0;
}

namespace {

// A chromosome of the synthetic genome: its name, length and centromere
// (the gap, in Mb from the start; the acrocentric ones have no p arm to
// speak of: their gap starts at 0).
struct SGenomeChromosome {
    const char* name;
    int lengthMb;
    int gapFromMb;
    int gapToMb;
};
constexpr SGenomeChromosome kGenome[] = {
    {"chr1", 249, 121, 143}, {"chr2", 243, 90, 96},  {"chr3", 198, 87, 94},  {"chr4", 191, 48, 53},
    {"chr5", 181, 46, 51},   {"chr6", 171, 58, 63},  {"chr7", 159, 58, 62},  {"chr8", 146, 43, 48},
    {"chr9", 141, 47, 71},   {"chr10", 136, 39, 43}, {"chr11", 135, 51, 56}, {"chr12", 134, 33, 38},
    {"chr13", 115, 0, 19},   {"chr14", 107, 0, 19},  {"chr15", 103, 0, 20},  {"chr16", 90, 35, 47},
    {"chr17", 81, 22, 26},   {"chr18", 78, 15, 19},  {"chr19", 59, 24, 28},  {"chr20", 63, 26, 30},
    {"chr21", 48, 0, 15},    {"chr22", 51, 0, 17},   {"chrX", 155, 58, 62},
};

} // namespace

bool WriteSyntheticGenome(const std::string& path, std::uint32_t seed) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    std::FILE* truth = std::fopen((path + ".truth").c_str(), "wb");
    if (f == nullptr || truth == nullptr) {
        if (f != nullptr)
            std::fclose(f);
        if (truth != nullptr)
            std::fclose(truth);
        return false;
    }
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    std::student_t_distribution<double> noise(5.0);
    constexpr int kWidth = 10000;
    constexpr double kPurity = 0.7;
    constexpr double kScale = 0.12;
    // The log2 ratio of copies in the tumour cells (2 in the normal ones).
    const auto ratio = [&](double copies) {
        return std::log2((kPurity * copies + (1.0 - kPurity) * 2.0) / 2.0);
    };
    // The whole genome's bins: chromosome, copy number and whether measured.
    struct SBin {
        int chr;
        double copies;
        bool measured;
    };
    std::vector<SBin> bins;
    std::vector<size_t> firstBin;
    for (int c = 0; c < 23; ++c) {
        firstBin.push_back(bins.size());
        const SGenomeChromosome& g = kGenome[c];
        const int n = g.lengthMb * 1000000 / kWidth;
        // A male sample: one X.
        const double base = c == 22 ? 1.0 : 2.0;
        for (int i = 0; i < n; ++i) {
            const int mb = i * kWidth / 1000000;
            bins.push_back({c, base, !(mb >= g.gapFromMb && mb < g.gapToMb)});
        }
    }
    firstBin.push_back(bins.size());
    const auto binsOf = [&](int c) { return static_cast<int>(firstBin[c + 1] - firstBin[c]); };
    const auto set = [&](int c, int from, int to, double copies) {
        for (int i = from; i < to; ++i)
            bins[firstBin[c] + static_cast<size_t>(i)].copies = copies;
    };
    std::uniform_int_distribution<int> anyChr(0, 22);
    // Arm-level events: a whole arm gained or lost on 12 chromosomes.
    for (int e = 0; e < 12; ++e) {
        const int c = anyChr(rng);
        const SGenomeChromosome& g = kGenome[c];
        const int gapFrom = g.gapFromMb * 1000000 / kWidth;
        const int gapTo = g.gapToMb * 1000000 / kWidth;
        const bool pArm = gapFrom > 0 && uniform(rng) < 0.5;
        const double copies =
            c == 22 ? (uniform(rng) < 0.5 ? 2.0 : 0.0) : (uniform(rng) < 0.5 ? 3.0 : 1.0);
        if (pArm)
            set(c, 0, gapFrom, copies);
        else
            set(c, gapTo, binsOf(c), copies);
    }
    // Interstitial events of 1 to 20 Mb, and focal ones of 10 to 60 bins:
    // amplifications and single-copy losses.
    for (int e = 0; e < 30; ++e) {
        const int c = anyChr(rng);
        const bool focal = e >= 12;
        const int length = focal ? 10 + static_cast<int>(uniform(rng) * 50)
                                 : 100 + static_cast<int>(uniform(rng) * 1900);
        const int from = static_cast<int>(uniform(rng) * (binsOf(c) - length));
        const bool gain = uniform(rng) < 0.5;
        set(c, from, from + length, gain ? (focal ? 8.0 : 3.0) : (c == 22 ? 0.0 : 1.0));
    }
    // Homozygous deletions of 5 to 30 bins.
    for (int e = 0; e < 5; ++e) {
        const int c = anyChr(rng);
        const int length = 5 + static_cast<int>(uniform(rng) * 25);
        const int from = static_cast<int>(uniform(rng) * (binsOf(c) - length));
        set(c, from, from + length, 0.0);
    }
    // A few scattered bins without coverage, besides the gaps.
    for (SBin& b : bins)
        if (uniform(rng) < 0.002)
            b.measured = false;

    std::fprintf(f, "chromosome\tstart\tend\tgene\tlog2\tdepth\tweight\n");
    std::fprintf(truth, "chromosome\tposition\n");
    // cnvkit's mark of no coverage, as a centred file shows it.
    const double noCoverage = -20.0 + 0.49;
    for (int c = 0; c < 23; ++c) {
        double lastCopies = -1.0;
        for (int i = 0; i < binsOf(c); ++i) {
            const SBin& b = bins[firstBin[c] + static_cast<size_t>(i)];
            const long long start = static_cast<long long>(i) * kWidth;
            const double level = ratio(b.copies);
            const double log2 = b.measured ? level + kScale * noise(rng) : noCoverage;
            const double depth =
                b.measured ? 60.0 * std::exp2(level) * (0.8 + 0.4 * uniform(rng)) : 0.0;
            std::fprintf(f, "%s\t%lld\t%lld\t-\t%.6f\t%.3f\t%.4f\n", kGenome[c].name, start,
                         start + kWidth, log2, depth, 0.6 + 0.4 * uniform(rng));
            // A true breakpoint: the first measured bin of a new level (its
            // 1-based start).
            if (b.measured) {
                if (lastCopies >= 0.0 && b.copies != lastCopies)
                    std::fprintf(truth, "%s\t%lld\n", kGenome[c].name, start + 1);
                lastCopies = b.copies;
            }
        }
    }
    const bool ok = std::fclose(truth) == 0;
    return std::fclose(f) == 0 && ok;
}
