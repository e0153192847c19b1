// levelmap-gentable PROBES SAMPLES OUTPUT [SEED] [snp|short|cnr|gatk]: writes
// a generated input table; with "snp", one shaped like a SNP array
// (WriteSnpArrayTable); with "short", one whose values are 0, 1 or NA; with
// "cnr" or "gatk", one sample's PROBES bins as cnvkit or GATK writes them
// (WriteBinTable; SAMPLES is ignored).
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/TableGenerator.h"

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(
            stderr, "usage: levelmap-gentable PROBES SAMPLES OUTPUT [SEED] [snp|short|cnr|gatk]\n");
        return 2;
    }
    const int probes = std::atoi(argv[1]);
    const int samples = std::atoi(argv[2]);
    const unsigned seed = argc > 4 ? static_cast<unsigned>(std::strtoul(argv[4], nullptr, 10)) : 1u;
    const std::string kind = argc > 5 ? argv[5] : "";
    const bool written = kind == "snp" ? WriteSnpArrayTable(argv[3], probes, samples, seed)
                         : kind == "cnr" || kind == "gatk"
                             ? WriteBinTable(argv[3], probes, kind == "cnr", seed)
                             : WriteGeneratedTable(argv[3], probes, samples, seed, kind == "short");
    if (probes < 0 || samples < 1 || !written) {
        std::fprintf(stderr, "levelmap-gentable: could not write %s\n", argv[3]);
        return 1;
    }
    return 0;
}
