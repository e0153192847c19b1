// levelmap-gentable PROBES SAMPLES OUTPUT [SEED]: writes a generated input table.
#include <cstdio>
#include <cstdlib>

#include "bench/TableGenerator.h"

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: levelmap-gentable PROBES SAMPLES OUTPUT [SEED]\n");
        return 2;
    }
    const int probes = std::atoi(argv[1]);
    const int samples = std::atoi(argv[2]);
    const unsigned seed = argc > 4 ? static_cast<unsigned>(std::strtoul(argv[4], nullptr, 10)) : 1u;
    if (probes < 0 || samples < 1 || !WriteGeneratedTable(argv[3], probes, samples, seed)) {
        std::fprintf(stderr, "levelmap-gentable: could not write %s\n", argv[3]);
        return 1;
    }
    return 0;
}
