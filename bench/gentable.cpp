// levelmap-gentable PROBES SAMPLES OUTPUT [SEED] [snp|short]: writes a
// generated input table; with "snp", one shaped like a SNP array
// (WriteSnpArrayTable); with "short", one whose values are 0, 1 or NA.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/TableGenerator.h"

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: levelmap-gentable PROBES SAMPLES OUTPUT [SEED] [snp|short]\n");
        return 2;
    }
    const int probes = std::atoi(argv[1]);
    const int samples = std::atoi(argv[2]);
    const unsigned seed = argc > 4 ? static_cast<unsigned>(std::strtoul(argv[4], nullptr, 10)) : 1u;
    const bool snp = argc > 5 && std::string(argv[5]) == "snp";
    const bool shortValues = argc > 5 && std::string(argv[5]) == "short";
    if (probes < 0 || samples < 1 ||
        !(snp ? WriteSnpArrayTable(argv[3], probes, samples, seed)
              : WriteGeneratedTable(argv[3], probes, samples, seed, shortValues))) {
        std::fprintf(stderr, "levelmap-gentable: could not write %s\n", argv[3]);
        return 1;
    }
    return 0;
}
