#include "bench/TumourModel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <utility>

namespace {

// Chromosome lengths in Mb (1 .. 22, X, Y) and the share of each taken by
// its short arm (where the centromere lies), roughly as in the human genome.
const double kLengthMb[24] = {249, 242, 198, 190, 181, 171, 159, 145, 138, 134, 135, 133,
                              114, 107, 102, 90,  83,  80,  59,  64,  47,  51,  156, 57};
const double kShortArm[24] = {0.50, 0.39, 0.46, 0.26, 0.27, 0.35, 0.38, 0.31,
                              0.36, 0.30, 0.40, 0.27, 0.14, 0.16, 0.17, 0.40,
                              0.30, 0.23, 0.45, 0.44, 0.26, 0.28, 0.39, 0.18};

constexpr double kMissing = std::numeric_limits<double>::quiet_NaN();

// One copy-number change: delta copies over [first, last] base pairs of a
// chromosome (index into the tables above).
struct SEvent {
    int chromosome;
    double first;
    double last;
    int delta;
};

std::mt19937 SampleRng(std::uint32_t seed, int sample) {
    std::seed_seq seq{seed, static_cast<std::uint32_t>(sample), 0x5eedu};
    return std::mt19937(seq);
}

// The events of one tumour-like sample (see GenerateSample).
std::vector<SEvent> TumourEvents(std::mt19937& rng, int chromosomes, double instability) {
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<SEvent> events;
    double total = 0.0;
    for (int c = 0; c < chromosomes; ++c)
        total += kLengthMb[c];
    auto pickChromosome = [&]() {
        double x = unit(rng) * total;
        for (int c = 0; c < chromosomes; ++c) {
            x -= kLengthMb[c];
            if (x < 0.0)
                return c;
        }
        return chromosomes - 1;
    };
    for (int c = 0; c < chromosomes; ++c) {
        const double len = kLengthMb[c] * 1e6;
        if (unit(rng) < 0.3 * instability)
            events.push_back({c, 0.0, len, unit(rng) < 0.6 ? 1 : -1});
        const double cen = kShortArm[c] * len;
        if (unit(rng) < 0.4 * instability)
            events.push_back({c, 0.0, cen, unit(rng) < 0.5 ? 1 : -1});
        if (unit(rng) < 0.4 * instability)
            events.push_back({c, cen, len, unit(rng) < 0.5 ? 1 : -1});
    }
    const int subArm = static_cast<int>(std::lround(instability * 50.0));
    for (int k = 0; k < subArm; ++k) {
        const int c = pickChromosome();
        const double len = kLengthMb[c] * 1e6;
        const double frac = 0.02 + 0.28 * unit(rng);
        const double first = unit(rng) * (1.0 - frac) * len;
        const double r = unit(rng);
        events.push_back({c, first, first + frac * len, r < 0.45 ? 1 : (r < 0.9 ? -1 : 2)});
    }
    const size_t broad = events.size();
    const int focal = static_cast<int>(std::lround(instability * 110.0));
    for (int k = 0; k < focal; ++k) {
        const double length = std::exp(std::log(0.05e6) + unit(rng) * std::log(3.0 / 0.05));
        int c = 0;
        double first = 0.0;
        if (broad > 0 && unit(rng) < 0.4) {
            // Nested in an earlier event.
            const SEvent& host = events[static_cast<size_t>(unit(rng) * broad) % broad];
            c = host.chromosome;
            first = host.first + unit(rng) * std::max(host.last - host.first - length, 0.0);
        } else {
            c = pickChromosome();
            first = unit(rng) * std::max(kLengthMb[c] * 1e6 - length, 0.0);
        }
        const double r = unit(rng);
        const int delta = r < 0.5 ? 2 + static_cast<int>(unit(rng) * 5.0) : (r < 0.85 ? -1 : -2);
        events.push_back({c, first, first + length, delta});
    }
    return events;
}

// Copy number 2 plus the events covering each position of one chromosome,
// at least 0.
std::vector<int> CopyNumbers(const std::vector<SEvent>& events, int chromosome,
                             const std::vector<int>& positions) {
    std::vector<std::pair<double, int>> changes;
    for (const SEvent& e : events)
        if (e.chromosome == chromosome) {
            changes.push_back({e.first, e.delta});
            changes.push_back({e.last, -e.delta});
        }
    std::sort(changes.begin(), changes.end());
    std::vector<int> cn(positions.size());
    size_t next = 0;
    int copies = 2;
    for (size_t i = 0; i < positions.size(); ++i) {
        while (next < changes.size() && changes[next].first <= positions[i])
            copies += changes[next++].second;
        cn[i] = std::max(copies, 0);
    }
    return cn;
}

// Chromosome number of table index c: 1 .. 22, then 23 (X) and 24 (Y).
int ChromosomeNumber(int c) {
    return c + 1;
}

// Rounds to 4 decimals as "%.4f" writes it and a reader reads it back (the
// float nearest the decimal), without a negative zero.
float RoundedValue(double x) {
    return static_cast<float>(std::round(x * 1e4) / 1e4) + 0.0f;
}

} // namespace

bool ProfileKindByName(const std::string& name, EProfileKind* kind) {
    static const std::pair<const char*, EProfileKind> kNames[] = {
        {"tumour", EProfileKind::Tumour},    {"bins", EProfileKind::Bins},
        {"onerun", EProfileKind::OneRun},    {"ramp", EProfileKind::Ramp},
        {"walk", EProfileKind::Walk},        {"stairs", EProfileKind::Stairs},
        {"plateaus", EProfileKind::Plateaus}};
    for (const auto& [n, k] : kNames)
        if (name == n) {
            *kind = k;
            return true;
        }
    return false;
}

std::vector<SChromosomeLayout> ChromosomeLayout(EProfileKind kind, int probes, std::uint32_t seed) {
    std::vector<SChromosomeLayout> layout;
    if (probes <= 0)
        return layout;
    if (kind == EProfileKind::Tumour || kind == EProfileKind::Bins) {
        const int chromosomes = kind == EProfileKind::Tumour ? 23 : 24;
        double total = 0.0;
        for (int c = 0; c < chromosomes; ++c)
            total += kLengthMb[c];
        std::mt19937 rng(seed);
        const double width = total * 1e6 / probes; // of a bin
        for (int c = 0; c < chromosomes; ++c) {
            SChromosomeLayout chr;
            chr.chromosome = ChromosomeNumber(c);
            const double len = kLengthMb[c] * 1e6;
            if (kind == EProfileKind::Bins) {
                const int n = static_cast<int>(len / width);
                chr.positions.resize(static_cast<size_t>(n));
                for (int i = 0; i < n; ++i)
                    chr.positions[static_cast<size_t>(i)] = static_cast<int>(i * width) + 1;
            } else {
                const int n = static_cast<int>(static_cast<double>(probes) * kLengthMb[c] / total);
                const double spacing = len / (n + 1);
                std::uniform_real_distribution<double> jitter(0.0, spacing * 0.8);
                chr.positions.resize(static_cast<size_t>(n));
                for (int i = 0; i < n; ++i)
                    chr.positions[static_cast<size_t>(i)] =
                        static_cast<int>(spacing * (i + 1) + jitter(rng));
            }
            layout.push_back(std::move(chr));
        }
        return layout;
    }
    SChromosomeLayout chr;
    chr.chromosome = 1;
    chr.positions.resize(static_cast<size_t>(probes));
    for (int i = 0; i < probes; ++i)
        chr.positions[static_cast<size_t>(i)] = 50 * i + 1;
    layout.push_back(std::move(chr));
    return layout;
}

std::vector<float> GenerateSample(EProfileKind kind, const std::vector<SChromosomeLayout>& layout,
                                  std::uint32_t seed, int sample) {
    std::mt19937 rng = SampleRng(seed, sample);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::normal_distribution<double> gauss(0.0, 1.0);
    size_t total = 0;
    for (const SChromosomeLayout& chr : layout)
        total += chr.positions.size();
    std::vector<double> v;
    v.reserve(total);

    if (kind == EProfileKind::Tumour || kind == EProfileKind::Bins) {
        const double purity = 0.5 + 0.45 * unit(rng);
        const double sigma = 0.1 + 0.2 * unit(rng);
        const double instability = 0.15 + 0.85 * unit(rng);
        const int chromosomes = static_cast<int>(layout.size());
        const std::vector<SEvent> events = TumourEvents(rng, chromosomes, instability);
        for (int c = 0; c < chromosomes; ++c) {
            const std::vector<int>& pos = layout[static_cast<size_t>(c)].positions;
            const std::vector<int> cn = CopyNumbers(events, c, pos);
            for (size_t i = 0; i < pos.size(); ++i) {
                const double ratio = (purity * cn[i] + 2.0 * (1.0 - purity)) / 2.0;
                v.push_back(std::log2(ratio) + sigma * gauss(rng));
            }
        }
    } else {
        const double n = static_cast<double>(total);
        double walk = 0.0;
        for (size_t k = 0; k < total; ++k) {
            const double x = static_cast<double>(k) / n; // 0 .. 1 along the run
            double level = 0.0;
            double sigma = 0.2;
            switch (kind) {
            case EProfileKind::OneRun: {
                // log2 ratios at purity 0.7 of copy numbers 3, 6, 1, 0 and 4.
                auto lr = [](int cn) { return std::log2((0.7 * cn + 0.6) / 2.0); };
                if (x >= 0.10 && x < 0.35)
                    level = lr(x >= 0.20 && x < 0.2006 ? 6 : 3);
                else if (x >= 0.50 && x < 0.83)
                    level = lr(x >= 0.62 && x < 0.6212 ? 0 : 1);
                else if (x >= 0.90 && x < 0.9015)
                    level = lr(4);
                break;
            }
            case EProfileKind::Ramp:
                level = -1.0 + 2.0 * x;
                break;
            case EProfileKind::Walk:
                walk += 0.005 * gauss(rng);
                level = walk;
                sigma = 0.1;
                break;
            case EProfileKind::Stairs:
                level = -1.0 + 2.0 * std::floor(x * 50.0) / 49.0;
                break;
            case EProfileKind::Plateaus: {
                // Stack s spans [s/4, (s+1)/4); plateau k of it covers the
                // middle 1 - k/7 of the stack, each 0.2 above (or below) the
                // one it is nested in.
                const int s = std::min(static_cast<int>(x * 4.0), 3);
                const double y = x * 4.0 - s; // 0 .. 1 within the stack
                int depth = 0;
                for (int p = 1; p <= 6; ++p) {
                    const double half = (1.0 - p / 7.0) / 2.0;
                    if (std::fabs(y - 0.5) < half)
                        depth = p;
                }
                level = (s % 2 == 0 ? 0.2 : -0.2) * depth;
                break;
            }
            default:
                break;
            }
            v.push_back(level + sigma * gauss(rng));
        }
    }

    // About 1 % missing; the rest centred on their median.
    std::vector<double> valid;
    valid.reserve(v.size());
    for (double& x : v) {
        if (unit(rng) < 0.01)
            x = kMissing;
        else
            valid.push_back(x);
    }
    double median = 0.0;
    if (!valid.empty()) {
        const size_t mid = valid.size() / 2;
        std::nth_element(valid.begin(), valid.begin() + static_cast<std::ptrdiff_t>(mid),
                         valid.end());
        median = valid[mid];
    }
    std::vector<float> out(v.size());
    for (size_t k = 0; k < v.size(); ++k)
        out[k] = std::isnan(v[k]) ? std::numeric_limits<float>::quiet_NaN()
                                  : RoundedValue(v[k] - median);
    return out;
}

namespace {
// Appends "%.4f" of a value rounded to 4 decimals (see RoundedValue).
char* AppendValue(char* p, float value) {
    long long k = std::llround(static_cast<double>(value) * 1e4);
    if (k < 0) {
        *p++ = '-';
        k = -k;
    }
    char digits[24];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + k % 10);
        k /= 10;
    } while (k > 0 || n < 5);
    while (n > 4)
        *p++ = digits[--n];
    *p++ = '.';
    while (n > 0)
        *p++ = digits[--n];
    return p;
}
} // namespace

bool WriteModelTable(const std::string& path, EProfileKind kind, int probes, int samples,
                     std::uint32_t seed) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
        return false;
    const std::vector<SChromosomeLayout> layout = ChromosomeLayout(kind, probes, seed);
    std::vector<std::vector<float>> values;
    for (int s = 0; s < samples; ++s)
        values.push_back(GenerateSample(kind, layout, seed, s));
    std::fprintf(f, "pID\tName\tChr\tPos");
    for (int s = 0; s < samples; ++s)
        std::fprintf(f, "\tSample%d", s + 1);
    std::fputc('\n', f);
    std::vector<char> line(static_cast<size_t>(64 + 24 * samples));
    size_t row = 0;
    for (const SChromosomeLayout& chr : layout) {
        for (const int pos : chr.positions) {
            char* p = line.data();
            p += std::snprintf(p, 64, "P%zu\tB%zu\t%d\t%d", row + 1, row + 1, chr.chromosome, pos);
            for (int s = 0; s < samples; ++s) {
                const float x = values[static_cast<size_t>(s)][row];
                *p++ = '\t';
                if (std::isnan(x)) {
                    *p++ = 'N';
                    *p++ = 'A';
                } else {
                    p = AppendValue(p, x);
                }
            }
            *p++ = '\n';
            std::fwrite(line.data(), 1, static_cast<size_t>(p - line.data()), f);
            ++row;
        }
    }
    const bool ok = std::ferror(f) == 0;
    return std::fclose(f) == 0 && ok;
}
