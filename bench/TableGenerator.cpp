#include "bench/TableGenerator.h"

#include <algorithm>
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
